// The exports in the assembled workbench: "To Excel" from the toolbar and the tree menu toggles
// the export mark and writes the workbook, "To CSV..." and "To TXT..." write their files, and
// a failure shows red on the status line.
#include "support/testengine.h"
#include "support/testworkbench.h"
#include "support/widgets.h"
#include "core/interpreter.h"
#include "core/settings.h"
#include "core/workspace.h"
#include "operations/opfixtures.h"
#include "window/mainwindow.h"
#include "workbench.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <memory>

using namespace tarvo;
using tarvo::testing::uiOf;

// Drives an assembled workbench through its command actions and checks what each export leaves on
// the status label, in the table tree, in the log and on disk. The interpreter and the temporary
// directory last for the whole run, while every test gets a new workspace and workbench holding
// one registered table, already selected in the tree. Tests therefore start from an empty export
// mark list, but files written by an earlier test stay in the directory.
class TestExportController : public QObject {
    Q_OBJECT

    std::unique_ptr<Interpreter> py;
    // Members are destroyed in reverse order of declaration, so the interpreter, declared above,
    // outlives both the workspace and the workbench.
    std::unique_ptr<Workspace> ws;
    std::unique_ptr<Workbench> bench;
    QTemporaryDir dir;
    QString corto;

    MainWindow& w() { return bench->window(); }
    QTreeWidgetItem* node() const
    {
        QTreeWidgetItem* tables = bench->window().nodeById(QStringLiteral("I001"));
        return tables->childCount() > 0 ? tables->child(0) : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        py = testing::startTestEngine();
        QVERIFY(dir.isValid());
        // Exports name their files without a folder, as the logged to_excel call shows, so the
        // working directory decides that they land in the temporary one.
        QVERIFY(QDir::setCurrent(dir.path()));
    }
    void init()
    {
        ws = std::make_unique<Workspace>();
        bench = testing::openWorkbench(*ws, {1400, 800});
        QVERIFY(bench);
        corto = testing::registerTable(*ws, QStringLiteral("ventas"), testing::ventasLine()).corto;
        w().insertNode({QStringLiteral("I001"), corto, -1, 1});
        // The exports act on the tree selection, so the new row has to be selected here.
        w().expandir_y_seleccionar_rama(QStringLiteral("I001"), corto);
    }
    void cleanup()
    {
        // The workbench was opened on *ws, so it must go before the workspace does.
        bench.reset();
        ws->tablas.clear();
        ws.reset();
    }

    void toExcelTogglesTheExportMark()
    {
        const QString file = QDir(dir.path()).filePath(corto + QStringLiteral(".xlsx"));
        // Removing any leftover makes the later existence check prove that this export wrote the
        // file.
        QFile::remove(file);
        uiOf(w()).entryp->setText(QStringLiteral("demo"));
        w().command(Command::ToExcel)->trigger();
        QCOMPARE(uiOf(w()).label6->text(),
                 QStringLiteral("✅ Excel '1. ventas.xlsx' was created successfully and is ready to open."));
        QCOMPARE(uiOf(w()).label6->palette().color(QPalette::WindowText), QColor(Qt::black));
        QVERIFY(QFileInfo::exists(file));
        // The mark is stored as the table's key with "like" appended: "1. ventas" becomes "1.
        // ventaslike".
        QCOMPARE(ws->session_state.xyzfavoritos, QStringList{QStringLiteral("1. ventaslike")});
        QVERIFY(node()->font(0).bold());
        // QIcon has no equality operator, so both icons are rendered at 12x12 and compared as
        // images.
        QCOMPARE(node()->icon(0).pixmap(12, 12).toImage(),
                 QIcon(w().icons().ico(1000)).pixmap(12, 12).toImage());
        QCOMPARE(ws->log.entries().back().text, QStringLiteral("ventas.to_excel('1. ventas.xlsx',sheet_name='1. ventas')"));

        // The tree menu's entry is the same export: the second one takes the mark away.
        w().command(Command::TableToExcel)->trigger();
        QVERIFY(ws->session_state.xyzfavoritos.isEmpty());
        QVERIFY(!node()->font(0).bold());
        QCOMPARE(node()->icon(0).pixmap(12, 12).toImage(), QIcon(w().icons().ico(1)).pixmap(12, 12).toImage());
    }

    void textExports_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("status");
        // The command travels as an int to fit its column and is cast back in textExports().
        QTest::newRow("csv") << int(Command::ToCsv) << "1. ventas.csv" << "To CSV: 1. ventas";
        QTest::newRow("txt") << int(Command::ToTxt) << "1. ventas.txt" << "To TXT: 1. ventas";
    }
    void textExports()
    {
        QFETCH(int, command);
        QFETCH(QString, file);
        QFETCH(QString, status);
        w().command(static_cast<Command>(command))->trigger();
        QCOMPARE(uiOf(w()).label6->text(), status);
        QVERIFY(QFileInfo::exists(QDir(dir.path()).filePath(file)));
    }

    void withoutSelectionTheFailureIsRed()
    {
        // Undoes the selection made in init(), leaving the export without a table.
        uiOf(w()).tv->clearSelection();
        w().command(Command::ToCsv)->trigger();
        QCOMPARE(uiOf(w()).label6->palette().color(QPalette::WindowText), QColor(Qt::red));
        QVERIFY(!uiOf(w()).label6->text().isEmpty());
        // The failed export still logs its "# toCSV" line last.
        QCOMPARE(ws->log.entries().back().text, QStringLiteral("# toCSV"));
    }
};

QTEST_MAIN(TestExportController)
#include "tst_exportcontroller.moc"
