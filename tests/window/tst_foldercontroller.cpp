// The folder import in the real window: "Folder Upload..." (button and menu entry) and the
// quick-access entries, a cancelled folder dialog, and the batch entries.
#include "support/testengine.h"
#include "support/widgets.h"
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <QTreeWidget>
#include <memory>

#include "core/interpreter.h"
#include "core/workspace.h"
#include "window/importcontroller.h"
#include "window/mainwindow.h"

using namespace tarvo;
using tarvo::testing::uiOf;

// Imports a small folder tree through each entry point of the real window and reads the tables
// back from tree branch I001. init() writes Data/a.csv and Data/Jan/b.txt into a temporary folder
// and replaces the folder dialog by a hook that counts its calls and returns `choice`. A test sets
// `choice` before it clicks, or leaves it empty for a cancelled dialog. The batch test also fixes
// the clock, because the time becomes part of the table's name.
class TestFolderImport : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Interpreter> py;
    std::unique_ptr<Workspace> ws;
    std::unique_ptr<MainWindow> w;
    std::unique_ptr<ImportController> fi;
    std::unique_ptr<QTemporaryDir> dir;
    // The working directory belongs to the whole process, so the one found at the start is put
    // back after each test.
    QString savedCwd, choice;
    int dialogs = 0;

    // Creates the folders on the way, so "Data/Jan/b.txt" makes both Data and Jan. The name is
    // relative to the temporary folder.
    void write(const QString& name, const QByteArray& bytes) {
        const QString path = dir->filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Lists the direct children of the tables branch from top to bottom, so a comparison also
    // checks their order.
    QStringList tableNodes() const {
        QStringList out;
        QTreeWidgetItem* tables = w->nodeById(QStringLiteral("I001"));
        for (int i = 0; i < tables->childCount(); ++i) out << tables->child(i)->text(0);
        return out;
    }
    // Finds a quick-access button by its "batch" property, not by its text. Gives null for an
    // unknown key.
    QPushButton* quick(const QString& key) const {
        for (QPushButton* b : uiOf(w).quickAccess)
            if (b->property("batch").toString() == key) return b;
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() {
        py = testing::startTestEngine();
        savedCwd = QDir::currentPath();
    }
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        ws = std::make_unique<Workspace>();
        w = std::make_unique<MainWindow>(*ws, InstallationSettings{},
                                         QStringLiteral(TARVO_SOURCE_DIR "/img"));
        fi = std::make_unique<ImportController>(*ws, *w);
        dialogs = 0;
        choice.clear();
        // Reads `choice` when the dialog would open, so a test may set it after init().
        fi->chooseFolder = [this] {
            ++dialogs;
            return choice;
        };
        write("Data/a.csv", "uno\ndos\n");
        write("Data/Jan/b.txt", "tres\n");
    }
    void cleanup() {
        // The controller goes before the window and the workspace it was built on.
        fi.reset();
        w.reset();
        ws.reset();
        dir.reset();
        QDir::setCurrent(savedCwd);
    }
    // Runs after the last cleanup(), when the workspaces and their tables are gone, so no Python
    // object outlives the interpreter.
    void cleanupTestCase() { py.reset(); }

    void entryPointsImportTheTree_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("button") << "button";
        QTest::newRow("menu") << "menu";
        QTest::newRow("quick access") << "quick";
    }
    void entryPointsImportTheTree() {
        QFETCH(QString, how);
        choice = dir->filePath("Data");
        if (how == "button") uiOf(w).btnBF->click();
        if (how == "menu") w->command(Command::FolderUpload)->trigger();
        // The quick-access button has to lead to the same import as the button and the menu.
        if (how == "quick") quick("cargar_recursiva")->click();
        QCOMPARE(dialogs, 1);
        // A name is the path from the chosen folder without separators and extension:
        // Data/Jan/b.txt becomes DataJanb. The file in the subfolder is numbered before the one
        // directly in Data.
        QCOMPARE(tableNodes(), (QStringList{"1. DataJanb", "2. Dataa"}));
        // The table imported last ends up selected.
        QCOMPARE(uiOf(w).tv->currentItem()->text(0), QStringLiteral("2. Dataa"));
        QVERIFY(!w->statusFailed());
    }

    void cancelledDialog() {
        // `choice` is still empty from init(), which stands for a cancelled dialog.
        uiOf(w).btnBF->click();
        QCOMPARE(dialogs, 1);
        QVERIFY(tableNodes().isEmpty());
        // The start page stays: intro and quick access, no empty field overview; the tree shows.
        QVERIFY(!uiOf(w).grid_intro->isHidden());
        QVERIFY(!uiOf(w).dashboard_frame->isHidden());
        QVERIFY(!uiOf(w).bottom->isHidden());
        QVERIFY(uiOf(w).grid_frame->isHidden());
        QVERIFY(uiOf(w).table_frame->isHidden());
        QVERIFY(!uiOf(w).tv->isHidden());
        QVERIFY(uiOf(w).settings_frame->isHidden());
        quick("cargar_recursiva")->click();  // no choice: nothing else happens
        QCOMPARE(dialogs, 2);
        QVERIFY(tableNodes().isEmpty());
    }

    void batchEntriesRegisterOneTable_data() {
        QTest::addColumn<QString>("key");
        // An empty node means that nothing is registered, and the status text is checked instead.
        // The csv case has a node and does not use its status.
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("status");
        QTest::newRow("csv") << "cargar_csv" << "1. combinedcsv1432" << "";
        QTest::newRow("xlsx, none there") << "cargar_xlsx" << ""
                                          << "❌ No se encontró ningún archivo Excel válido.";
        QTest::newRow("pdf, none there") << "cargar_pdf" << "" << "❌ No se encontraron archivos PDF.";
        QTest::newRow("messages, none there") << "mensajes" << "" << "No .msg files found in the folder.";
    }
    void batchEntriesRegisterOneTable() {
        QFETCH(QString, key);
        QFETCH(QString, node);
        QFETCH(QString, status);
        // A fixed time makes the name predictable: 14:32 gives the ending 1432 in combinedcsv1432.
        // It also keeps both clicks in the same minute.
        fi->clock = [] { return QTime(14, 32); };
        choice = dir->filePath("Data");
        quick(key)->click();
        QCOMPARE(dialogs, 1);
        // The folder holds no file of the wanted kind. The batch then leaves its message in the
        // status line and adds no node.
        if (node.isEmpty()) {
            QCOMPARE(uiOf(w).label6->text(), status);
            QVERIFY(tableNodes().isEmpty());
            return;
        }
        QCOMPARE(tableNodes(), QStringList{node});
        QCOMPARE(uiOf(w).tv->currentItem()->text(0), node);
        QVERIFY(!w->statusFailed());
        // Again in the same minute: the table is replaced, not added.
        quick(key)->click();
        QCOMPARE(tableNodes(), QStringList{node});
    }
};

QTEST_MAIN(TestFolderImport)
#include "tst_foldercontroller.moc"
