// Bridge to the embedded interpreter: the only place (with pyref.cpp) that sees pybind11.
#include "core/interpreter.h"

#include "core/headerbinding.h"
#include "core/scriptlog.h"

#include "core/pybridge.h"

#include <pybind11/embed.h>

#include <QDateTime>

#include <cstdio>

namespace py = pybind11;
using namespace tarvo::bridge;

namespace tarvo {

namespace {

Interpreter* g_instance = nullptr;

py::dict dictOf(const Namespace& ns) {
    if (!ns.valid()) throw std::logic_error("namespace not initialised");
    return py::reinterpret_borrow<py::dict>(ns.dict().get());
}

void startPython() {
    PyConfig config;
    PyConfig_InitIsolatedConfig(&config);
    // Isolated enough that a pandas.py in the working folder or the pyenv shim cannot get in,
    // but with Debian's site-packages and a sys.executable that child processes can run.
    config.isolated = 0;
    config.use_environment = 0;
    config.user_site_directory = 0;
    config.safe_path = 1;
    config.buffered_stdio = 0;  // keeps print() in order with our own console lines
    config.install_signal_handlers = 0;
    // Compiled modules are never written beside the modules: an installed program's folders
    // are not its to change (Debian's packages bring theirs already compiled).
    config.write_bytecode = 0;
    PyStatus status =
        PyConfig_SetBytesString(&config, &config.program_name, TARVO_PYTHON_EXECUTABLE);
    if (!PyStatus_Exception(status))
        status = PyConfig_SetBytesString(&config, &config.stdio_encoding, "utf-8");
    if (PyStatus_Exception(status)) {
        PyConfig_Clear(&config);
        throw std::runtime_error(std::string("Python could not start: ") +
                                 (status.err_msg != nullptr ? status.err_msg : "unknown error"));
    }
    // pybind11 clears the config. No program folder on sys.path: with no argv it would put ''
    // first, the working folder, where a pandas.py would shadow pandas.
    try {
        py::initialize_interpreter(&config, 0, nullptr, /*add_program_dir_to_path=*/false);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string("Python could not start: ") + e.what());
    }
}

// Stand-ins for the header's heavy names. Each one imports its library on first use and then
// forwards everything to the real object, so generated lines, replay and the script file use
// the same names whether or not the library has been loaded yet.
constexpr const char* kLazyHeaderSource = R"py(
import ast, importlib, importlib.util, sys

_UNSET = object()

class LazyName:
    __slots__ = ('_tarvo_label', '_tarvo_load', '_tarvo_target')

    def __init__(self, label, load):
        object.__setattr__(self, '_tarvo_label', label)
        object.__setattr__(self, '_tarvo_load', load)
        object.__setattr__(self, '_tarvo_target', _UNSET)

    def _tarvo_resolve(self):
        target = object.__getattribute__(self, '_tarvo_target')
        if target is _UNSET:
            target = object.__getattribute__(self, '_tarvo_load')()
            object.__setattr__(self, '_tarvo_target', target)
        return target

    def __getattr__(self, name):
        return getattr(self._tarvo_resolve(), name)
    def __setattr__(self, name, value):
        setattr(self._tarvo_resolve(), name, value)
    def __delattr__(self, name):
        delattr(self._tarvo_resolve(), name)
    def __call__(self, *args, **kwargs):
        return self._tarvo_resolve()(*args, **kwargs)
    def __dir__(self):
        return dir(self._tarvo_resolve())
    def __repr__(self):
        return repr(self._tarvo_resolve())
    def __str__(self):
        return str(self._tarvo_resolve())
    def __eq__(self, other):
        return self._tarvo_resolve() == other
    def __hash__(self):
        return hash(self._tarvo_resolve())
    # Classes from the header: isinstance, issubclass and subclassing see the real class.
    def __instancecheck__(self, obj):
        return isinstance(obj, self._tarvo_resolve())
    def __subclasscheck__(self, cls):
        return issubclass(cls, self._tarvo_resolve())
    def __mro_entries__(self, bases):
        return (self._tarvo_resolve(),)
    def __reduce_ex__(self, protocol):
        return self._tarvo_resolve().__reduce_ex__(protocol)


def resolved(value):
    """The real object behind a stand-in (loading it), or the value itself."""
    if type(value) is LazyName:
        return value._tarvo_resolve()
    return value


def is_pending(value):
    return type(value) is LazyName and object.__getattribute__(value, '_tarvo_target') is _UNSET


def _require(module):
    top = module.split('.')[0]
    if top in sys.modules:
        return
    if importlib.util.find_spec(top) is None:
        raise ModuleNotFoundError(f"No module named '{top}'", name=top)


def _module_loader(module, bound):
    def load():
        importlib.import_module(module)
        return sys.modules[bound]
    return load


def _attribute_loader(module, name):
    def load():
        owner = importlib.import_module(module)
        try:
            return getattr(owner, name)
        except AttributeError:
            # "from package import submodule"
            return importlib.import_module(module + '.' + name)
    return load


def bind(line, namespace):
    tree = ast.parse(line)
    for node in tree.body:
        if isinstance(node, ast.Import):
            for alias in node.names:
                if alias.name in sys.modules:
                    exec(compile(ast.Module([ast.copy_location(ast.Import([alias]), node)], []), '<header>', 'exec'), namespace)
                    continue
                _require(alias.name)
                bound = alias.name if alias.asname else alias.name.split('.')[0]
                name = alias.asname or bound
                namespace[name] = LazyName(name, _module_loader(alias.name, bound))
        elif isinstance(node, ast.ImportFrom) and node.level == 0 and node.module in sys.modules:
            exec(compile(ast.Module([node], []), '<header>', 'exec'), namespace)
        elif isinstance(node, ast.ImportFrom) and node.level == 0:
            _require(node.module)
            for alias in node.names:
                name = alias.asname or alias.name
                namespace[name] = LazyName(name, _attribute_loader(node.module, alias.name))
        else:
            exec(compile(ast.Module([node], []), '<header>', 'exec'), namespace)
)py";

py::module_ lazyHeaderModule() {
    py::module_ sys = py::module_::import("sys");
    py::dict modules = sys.attr("modules");
    if (modules.contains("tarvo_lazy")) return modules["tarvo_lazy"].cast<py::module_>();
    py::module_ types = py::module_::import("types");
    py::module_ module = types.attr("ModuleType")("tarvo_lazy").cast<py::module_>();
    py::exec(kLazyHeaderSource, module.attr("__dict__"));
    modules["tarvo_lazy"] = module;
    return module;
}

}  // namespace

PyError bridge::toError(py::error_already_set& e) {
    // Some exceptions (SyntaxError among them) arrive unnormalised: value is still a tuple.
    e.restore();
    PyObject* rawType = nullptr;
    PyObject* rawValue = nullptr;
    PyObject* rawTrace = nullptr;
    PyErr_Fetch(&rawType, &rawValue, &rawTrace);
    PyErr_NormalizeException(&rawType, &rawValue, &rawTrace);
    auto type = py::reinterpret_steal<py::object>(rawType);
    auto value = py::reinterpret_steal<py::object>(rawValue);
    auto trace = py::reinterpret_steal<py::object>(rawTrace);

    QString typeName = QStringLiteral("Error");
    QString message;
    QString traceback;
    try {
        if (type) typeName = qstr(py::str(type.attr("__name__")));
        if (value) message = qstr(py::str(value));
        py::object tb = py::module_::import("traceback");
        py::list lines(tb.attr("format_exception")(type, value, trace ? trace : py::none()));
        for (const auto& l : lines) traceback += qstr(py::str(l));
    } catch (py::error_already_set&) {
        PyErr_Clear();  // the report stays as far as it got
    }
    return {typeName, message, traceback};
}

PyError::PyError(QString type, QString message, QString traceback)
    : std::runtime_error(utf8(type + QStringLiteral(": ") + message)),
      type_(std::move(type)),
      message_(std::move(message)),
      traceback_(std::move(traceback)) {}

QString PyError::text() const { return type_ + QStringLiteral(": ") + message_; }

struct Interpreter::Impl {
    Namespace base;
};

Interpreter::Interpreter(const InterpreterOptions& options) : d(std::make_unique<Impl>()) {
    if (g_instance != nullptr || Py_IsInitialized() != 0) {
        throw std::logic_error("the interpreter is already running");
    }
    startPython();
    g_instance = this;
    try {
        py::module_ sys = py::module_::import("sys");
        py::list path = sys.attr("path");
        // Appended, so a real package of the same name wins over our stand-in.
        for (const auto& p : options.extraPaths) path.append(utf8(p));
        if (!options.blockedModules.isEmpty()) {
            py::list names;
            for (const auto& m : options.blockedModules) names.append(utf8(m));
            py::dict scope;
            scope["names"] = names;
            py::exec(R"py(
import sys, importlib.abc
class _Blocked(importlib.abc.MetaPathFinder):
    def __init__(self, names):
        self.names = set(names)
    def find_spec(self, name, path=None, target=None):
        if name.split('.')[0] in self.names:
            raise ModuleNotFoundError(f"No module named '{name}'", name=name)
        return None
sys.meta_path.insert(0, _Blocked(names))
)py",
                     scope);
        }
        d->base = Namespace(toRef(py::dict()));
        py::dict base = dictOf(d->base);
        base["__builtins__"] = py::module_::import("builtins");
        base["__name__"] = "__main__";
    } catch (py::error_already_set& e) {
        throw toError(e);
    }
}

Interpreter::~Interpreter() {
    d->base = Namespace();
    g_instance = nullptr;
    // Also drops pybind11's own bookkeeping, so a later interpreter in the process starts clean.
    try {
        py::finalize_interpreter();
    } catch (const std::exception& e) {
        // Nothing is left to run Python for; the process is ending or starts anew.
        std::fprintf(stderr, "Python did not shut down cleanly: %s\n", e.what());
    }
}

Interpreter& Interpreter::instance() {
    if (g_instance == nullptr) throw std::logic_error("no interpreter is running");
    return *g_instance;
}

bool Interpreter::running() { return g_instance != nullptr; }

void Interpreter::loadDataLibraries() {
    try {
        py::dict setup;
        py::exec(R"py(
import warnings
warnings.filterwarnings('ignore')
import pandas as pd
pd.options.display.float_format = '{:,.2f}'.format
# Debian's xlrd 1.2 reads .xls fine although pandas asks for 2.0; and a plain integer array
# needs no per-value missing check when it becomes Int64 (the imports do that on every table).
def _compat():
    try:
        import xlrd
        import pandas.compat._optional as optional
        if tuple(int(p) for p in xlrd.__version__.split('.')[:2]) < (2, 0):
            optional.VERSIONS['xlrd'] = xlrd.__version__
    except ImportError:
        pass
    import numpy
    import pandas.core.arrays.numeric as numeric
    original = getattr(numeric, '_coerce_to_data_and_mask', None)
    if original is None or getattr(original, '_tarvo', False):
        return
    code = getattr(original, '__code__', None)
    if code is None or code.co_varnames[:code.co_argcount] != _COERCE_PARAMETERS:
        return  # another pandas: left alone (a test says so loudly)
    def coerce(values, mask, dtype, copy, dtype_cls, default_dtype):
        # A plain integer array holds no missing value: its mask is all False, which pandas
        # would otherwise find out by looking at every value as an object.
        if (mask is None and isinstance(values, numpy.ndarray) and values.ndim == 1
                and values.dtype.kind in 'iu'):
            mask = numpy.zeros(values.shape, dtype=bool)
        return original(values, mask, dtype, copy, dtype_cls, default_dtype)
    coerce._tarvo = True
    coerce._tarvo_original = original
    numeric._coerce_to_data_and_mask = coerce
_COERCE_PARAMETERS = ('values', 'mask', 'dtype', 'copy', 'dtype_cls', 'default_dtype')
_compat()
)py",
                 setup);
    } catch (py::error_already_set& e) {
        throw toError(e);
    }
    // The header's own lines, so the base namespace holds exactly what the script imports.
    const QStringList header = ScriptLog::header(QDateTime::currentDateTime());
    for (qsizetype i = 1; i < 10 && i < header.size(); ++i) bindHeaderLine(header[i], d->base);
}

QString Interpreter::loadModellingEnvironment() {
    const QStringList header = ScriptLog::header(QDateTime::currentDateTime());
    QString firstError;
    for (qsizetype i = 10; i < header.size(); ++i) {
        try {
            bindHeaderLine(header[i], d->base);
        } catch (const PyError& e) {
            if (firstError.isEmpty()) firstError = e.message();
        }
    }
    return firstError;
}

// dask, scikit-learn, matplotlib and the like take seconds together to import, and most
// sessions never touch them: the header binds them as stand-ins.
void bindHeaderLine(const QString& line, const Namespace& ns) {
    try {
        py::module_ lazy = lazyHeaderModule();
        lazy.attr("bind")(utf8(line), dictOf(ns));
    } catch (py::error_already_set& e) {
        throw toError(e);
    }
}

Namespace Interpreter::freshNamespace() const {
    try {
        // dict(d) would hand back the same object for a dict; copy() makes a new one.
        py::object copy = dictOf(d->base).attr("copy")();
        return Namespace(toRef(copy));
    } catch (py::error_already_set& e) {
        throw toError(e);
    }
}

const Namespace& Interpreter::baseNamespace() const { return d->base; }

void Interpreter::exec(const QString& code, const Namespace& ns) const {
    // Compiled and run straight from the UTF-8 bytes: pybind11's exec round-trips the text
    // through a Python str and prefixes a coding line, which Run pays for every entry of a log
    // (and which moved a syntax error's line number down by one).
    try {
        py::dict globals = dictOf(ns);
        if (!globals.contains("__builtins__"))
            globals["__builtins__"] = py::module_::import("builtins");
        const std::string source = utf8(code);
        // The text is UTF-8 whatever a coding comment in it says, as for exec() of a str.
        PyCompilerFlags flags{PyCF_IGNORE_COOKIE, PY_MINOR_VERSION};
        py::object compiled = py::reinterpret_steal<py::object>(
            Py_CompileStringExFlags(source.c_str(), "<string>", Py_file_input, &flags, -1));
        if (!compiled) throw py::error_already_set();
        py::object done = py::reinterpret_steal<py::object>(
            PyEval_EvalCode(compiled.ptr(), globals.ptr(), globals.ptr()));
        if (!done) throw py::error_already_set();
    } catch (py::error_already_set& e) {
        throw toError(e);
    }
}

PyRef Interpreter::eval(const QString& expr, const Namespace& ns) const {
    try {
        return toRef(py::eval(utf8(expr), dictOf(ns)));
    } catch (py::error_already_set& e) {
        throw toError(e);
    }
}

PyRef Interpreter::get(const Namespace& ns, const QString& name) const {
    py::dict dict = dictOf(ns);
    PyObject* item = PyDict_GetItemString(dict.ptr(), utf8(name).c_str());
    return item != nullptr ? PyRef::borrow(item) : PyRef();
}

void Interpreter::set(const Namespace& ns, const QString& name, const PyRef& value) const {
    try {
        dictOf(ns)[py::str(utf8(name))] = value ? fromRef(value) : py::none();
    } catch (py::error_already_set& e) {
        throw toError(e);
    }
}

QString Interpreter::str(const PyRef& obj) const {
    try {
        return qstr(py::str(fromRef(obj)));
    } catch (py::error_already_set& e) {
        throw toError(e);
    }
}

QString Interpreter::repr(const PyRef& obj) const {
    try {
        return qstr(py::repr(fromRef(obj)));
    } catch (py::error_already_set& e) {
        throw toError(e);
    }
}

bool Interpreter::isDataFrame(const PyRef& obj) const {
    if (!obj) return false;
    try {
        py::object pd = py::module_::import("pandas");
        return py::isinstance(fromRef(obj), pd.attr("DataFrame"));
    } catch (py::error_already_set& e) {
        throw toError(e);
    }
}

}  // namespace tarvo
