// Start-up without the modelling libraries: a warning line, and the window still opens; the
// heavy libraries wait for first use.
#include "core/console.h"
#include "window/mainwindow.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/workspace.h"

#include <QTest>

using namespace tarvo;

class TestStartup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void withoutModellingLibraries() {
        QStringList lines;
        console::setTap([&lines](const QString& l) { lines << l; });
        InterpreterOptions options;
        options.extraPaths << QStringLiteral(TARVO_SOURCE_DIR "/python");
        options.blockedModules << QStringLiteral("sklearn");
        QStringList held;
        auto interpreter = startEngine(options, &held);
        QVERIFY(interpreter);
        // The banner up to the loading line now; "Welcome" and the environment lines wait for
        // the window, in their order.
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.last(), QStringLiteral("⏳ Loading data analysis libraries...0"));
        QCOMPARE(held, (QStringList{QStringLiteral("🗨️  Welcome, enjoy your data analysis!"),
                                    QStringLiteral("🔧 Loading Tarvo Machine Learning Environment..."),
                                    QStringLiteral("⚠️ Error loading ML environment: No module named 'sklearn'")}));
        // What is installed is still there for generated code.
        QVERIFY(interpreter->get(interpreter->baseNamespace(), QStringLiteral("plt")));
        QVERIFY(!interpreter->get(interpreter->baseNamespace(), QStringLiteral("KMeans")));
        console::setTap({});

        {
            Workspace ws;
            MainWindow window(ws, InstallationSettings::load(), QStringLiteral(TARVO_SOURCE_DIR "/img"));
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QCOMPARE(ws.log.size(), std::size_t{26});
        }
        // Up to the shown window nothing heavy was loaded; the names load on first use.
        auto& py = *interpreter;
        const Namespace ns = py.freshNamespace();
        py.exec(QStringLiteral("import sys"), ns);
        QCOMPARE(py.str(py.eval(QStringLiteral("sorted(m for m in ('matplotlib', 'seaborn', 'scipy', "
                                               "'joblib', 'dask', 'pdfminer') if m in sys.modules)"),
                                ns)),
                 QStringLiteral("[]"));
        QCOMPARE(py.str(py.eval(QStringLiteral("(plt.__name__, dd.__name__, 'matplotlib.pyplot' in sys.modules)"), ns)),
                 QStringLiteral("('matplotlib.pyplot', 'dask.dataframe', True)"));
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
