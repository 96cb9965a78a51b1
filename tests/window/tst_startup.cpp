// Start-up without the modelling libraries: a warning line, and the window still opens.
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
        auto interpreter = startEngine(options);
        QVERIFY(interpreter);
        QVERIFY(lines.contains(QStringLiteral("🔧 Loading Tarvo Machine Learning Environment...")));
        QVERIFY(lines.contains(
            QStringLiteral("⚠️ Error loading ML environment: No module named 'sklearn'")));
        QVERIFY(!lines.contains(QStringLiteral("✅ Tarvo Machine Learning Environment Ready.")));
        // What did import is still there for generated code.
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
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
