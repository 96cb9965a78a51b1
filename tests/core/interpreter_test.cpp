#include "core/interpreter.h"

#include <gtest/gtest.h>

using tarvo::Interpreter;
using tarvo::PyError;

TEST(Interpreter, FreshNamespacesHoldTheHeaderAndStayApart) {
    auto& py = Interpreter::instance();
    auto a = py.freshNamespace();
    auto b = py.freshNamespace();
    py.exec(QStringLiteral("df = pd.DataFrame({'x': np.arange(3)})\nn = len(df)"), a);
    EXPECT_EQ(py.str(py.eval(QStringLiteral("n"), a)), QStringLiteral("3"));
    EXPECT_FALSE(py.get(b, QStringLiteral("df")));
    EXPECT_TRUE(py.isDataFrame(py.get(a, QStringLiteral("df"))));
    // The base namespace is not written through a fresh one.
    EXPECT_FALSE(py.get(py.baseNamespace(), QStringLiteral("df")));
    for (const char* name : {"pd", "np", "dd", "timedelta", "extract_text", "parse", "pdfplumber"}) {
        EXPECT_TRUE(py.get(b, QString::fromLatin1(name))) << name;
    }
}

TEST(Interpreter, ComprehensionsSeeNamesOfTheNamespace) {
    auto& py = Interpreter::instance();
    auto ns = py.freshNamespace();
    py.exec(QStringLiteral("k = 2\nv = [i * k for i in range(3)]"), ns);
    EXPECT_EQ(py.str(py.get(ns, QStringLiteral("v"))), QStringLiteral("[0, 2, 4]"));
}

TEST(Interpreter, PythonErrorsArriveWithTypeMessageAndTraceback) {
    auto& py = Interpreter::instance();
    auto ns = py.freshNamespace();
    struct Case {
        const char* code;
        const char* type;
        const char* message;
    };
    const Case cases[] = {
        {"1/0", "ZeroDivisionError", "division by zero"},
        {"undefined_name + 1", "NameError", "name 'undefined_name' is not defined"},
        {"pd.DataFrame({'a': [1]})['b']", "KeyError", "'b'"},
        {"def broken(:\n  pass", "SyntaxError", ""},
    };
    for (const auto& c : cases) {
        try {
            py.exec(QString::fromUtf8(c.code), ns);
            ADD_FAILURE() << "no error for " << c.code;
        } catch (const PyError& e) {
            EXPECT_EQ(e.type(), QString::fromLatin1(c.type)) << c.code;
            if (*c.message != 0) EXPECT_EQ(e.message(), QString::fromUtf8(c.message)) << c.code;
            EXPECT_TRUE(e.traceback().contains(QString::fromLatin1(c.type))) << c.code;
        }
    }
    // The interpreter is usable after an error.
    EXPECT_EQ(py.str(py.eval(QStringLiteral("1 + 1"), ns)), QStringLiteral("2"));
}

// Code is UTF-8 text as written: a coding comment in it changes nothing, and a syntax error
// names the line the user wrote.
TEST(Interpreter, CodeIsReadAsWrittenWhateverItsFirstLines) {
    auto& py = Interpreter::instance();
    auto ns = py.freshNamespace();
    py.exec(QStringLiteral("# -*- coding: latin-1 -*-\ncity = 'Jaén'"), ns);
    EXPECT_EQ(py.str(py.get(ns, QStringLiteral("city"))), QStringLiteral("Jaén"));
    try {
        py.exec(QStringLiteral("x = 1\ny = (2"), ns);
        ADD_FAILURE() << "no error";
    } catch (const PyError& e) {
        EXPECT_EQ(e.type(), QStringLiteral("SyntaxError"));
        EXPECT_TRUE(e.message().contains(QStringLiteral("line 2"))) << qPrintable(e.message());
    }
}

TEST(Interpreter, WorkingFolderCannotShadowPandas) {
    auto& py = Interpreter::instance();
    auto ns = py.freshNamespace();
    py.exec(QStringLiteral("import sys"), ns);
    EXPECT_EQ(py.str(py.eval(QStringLiteral("'' in sys.path"), ns)), QStringLiteral("False"));
    EXPECT_EQ(py.str(py.eval(QStringLiteral("sys.executable.startswith('/usr/bin/python3')"), ns)),
              QStringLiteral("True"));
}

TEST(Interpreter, StartsIsolatedFromTheEnvironmentAndUserSite) {
    auto& py = Interpreter::instance();
    auto ns = py.freshNamespace();
    py.exec(QStringLiteral("import os, sys"), ns);
    // PYTHONPATH, PYTHONHOME and the like are not read; the user's site folder is not searched;
    // neither the working folder nor the program's folder leads sys.path.
    EXPECT_EQ(py.str(py.eval(QStringLiteral("(sys.flags.ignore_environment, sys.flags.no_user_site,"
                                            " sys.flags.isolated, sys.flags.safe_path)"),
                             ns)),
              QStringLiteral("(1, 1, 0, True)"));
    EXPECT_EQ(py.str(py.eval(QStringLiteral("os.getcwd() in sys.path"), ns)),
              QStringLiteral("False"));
    EXPECT_EQ(py.str(py.eval(QStringLiteral("sys.path[0].startswith('/usr/lib/python3')"), ns)),
              QStringLiteral("True"));
}

// The engine carries two small patches to pandas 1.5.3 internals (see
// Interpreter::loadDataLibraries). When pandas changes, they are skipped without a word at
// start-up; this test is where that shows.
TEST(Interpreter, PandasPatchesStillFitThisPandas) {
    auto& py = Interpreter::instance();
    auto ns = py.freshNamespace();
    py.exec(QStringLiteral(R"(
import inspect
import pandas.compat._optional as optional
import pandas.core.arrays.numeric as numeric
problems = []
if pd.__version__ != '1.5.3':
    problems.append(f'pandas is {pd.__version__}, the patches were written for 1.5.3: check that '
                    'numeric._coerce_to_data_and_mask and compat._optional.VERSIONS still have '
                    'the shape the patches expect, then update this test')
patched = getattr(numeric, '_coerce_to_data_and_mask', None)
if patched is None:
    problems.append('pandas.core.arrays.numeric._coerce_to_data_and_mask is gone: the Int64 fast '
                    'path no longer applies')
elif not getattr(patched, '_tarvo', False):
    problems.append('_coerce_to_data_and_mask was not patched: its parameters are now '
                    f'{inspect.signature(patched)}, the patch expects (values, mask, dtype, copy, '
                    'dtype_cls, default_dtype)')
else:
    # pandas must still call it through the module, or the patch is dead code.
    calls = []
    def spy(*args):
        calls.append(args)
        return patched(*args)
    numeric._coerce_to_data_and_mask = spy
    try:
        plain = pd.array(np.array([5, -2, 0]), dtype='Int64')
        gappy = pd.Series([1.0, None, 3.0]).astype('Int64')
    finally:
        numeric._coerce_to_data_and_mask = patched
    if not calls:
        problems.append('pd.array(..., dtype="Int64") no longer goes through '
                        '_coerce_to_data_and_mask: the fast path is never used')
    if plain.tolist() != [5, -2, 0] or plain.isna().any():
        problems.append(f'a plain integer array became {plain.tolist()!r} through the fast path')
    if gappy.isna().tolist() != [False, True, False]:
        problems.append(f'missing values were lost in the Int64 coercion: {gappy.tolist()!r}')
if not isinstance(getattr(optional, 'VERSIONS', None), dict) or 'xlrd' not in optional.VERSIONS:
    problems.append('pandas.compat._optional.VERSIONS has no xlrd entry: the .xls reader lift '
                    'no longer applies')
else:
    try:
        import xlrd
    except ImportError:
        xlrd = None
    if xlrd is not None:
        try:
            optional.import_optional_dependency('xlrd')
        except ImportError as e:
            problems.append(f'pandas refuses the installed xlrd {xlrd.__version__}: {e}')
)"),
            ns);
    const QString problems = py.str(py.eval(QStringLiteral("'\\n'.join(problems)"), ns));
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

// The header's heavy names are stand-ins until first use: binding imports nothing, a missing
// library still fails at binding, and once loaded the name behaves as the real module or class
// (calls, attributes, isinstance, subclassing) in every namespace that holds it.
TEST(Interpreter, HeavyHeaderNamesLoadOnFirstUse) {
    auto& py = Interpreter::instance();
    auto ns = py.freshNamespace();
    py.exec(QStringLiteral(R"(
import os, sys, tempfile, tarvo_lazy
folder = tempfile.mkdtemp()
with open(os.path.join(folder, 'tarvo_probe_lib.py'), 'w') as f:
    f.write('class Thing:\n    def __init__(self, n=1):\n        self.n = n\n'
            'def twice(x):\n    return 2 * x\n')
sys.path.append(folder)
scope = {}
tarvo_lazy.bind('import tarvo_probe_lib as probe', scope)
tarvo_lazy.bind('from tarvo_probe_lib import Thing, twice', scope)
loaded_early = 'tarvo_probe_lib' in sys.modules
pending = all(tarvo_lazy.is_pending(scope[n]) for n in ('probe', 'Thing', 'twice'))
exec('t = Thing(3)\nclass Sub(Thing): pass\ns = Sub()\nr = twice(21)', scope)
checks = (scope['t'].n == 3, isinstance(scope['t'], scope['Thing']), isinstance(scope['s'], scope['Thing']),
          issubclass(scope['Sub'], scope['Thing']), scope['r'] == 42,
          scope['probe'].Thing is tarvo_lazy.resolved(scope['Thing']), repr(scope['probe']).startswith("<module 'tarvo_probe_lib'"))
try:
    tarvo_lazy.bind('from tarvo_no_such_lib import x', {})
    missing = 'bound'
except ModuleNotFoundError as e:
    missing = str(e)
sys.path.remove(folder)
)"),
            ns);
    EXPECT_EQ(py.str(py.eval(QStringLiteral("loaded_early"), ns)), QStringLiteral("False"));
    EXPECT_EQ(py.str(py.eval(QStringLiteral("pending"), ns)), QStringLiteral("True"));
    EXPECT_EQ(py.str(py.eval(QStringLiteral("checks"), ns)),
              QStringLiteral("(True, True, True, True, True, True, True)"));
    EXPECT_EQ(py.str(py.eval(QStringLiteral("missing"), ns)),
              QStringLiteral("No module named 'tarvo_no_such_lib'"));

    // A header name from the engine's own start-up, in a fresh namespace: the real library.
    auto fresh = py.freshNamespace();
    py.exec(QStringLiteral("part = dd.from_pandas(pd.DataFrame({'x': [1, 2, 3]}), npartitions=1)\n"
                           "total = int(part['x'].sum().compute())\n"
                           "real = isinstance(part, dd.DataFrame)"),
            fresh);
    EXPECT_EQ(py.str(py.eval(QStringLiteral("(total, real)"), fresh)), QStringLiteral("(6, True)"));
}
