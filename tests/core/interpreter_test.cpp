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
