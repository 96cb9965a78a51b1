// The history window, its PDF button and the record view, driven through the assembled
// workbench: the tree menu's "History" and the toolbar's "Show" as a user triggers them.
#include "support/testengine.h"
#include "support/testworkbench.h"
#include "support/widgets.h"
#include "core/console.h"
#include "core/interpreter.h"
#include "core/settings.h"
#include "core/workspace.h"
#include "output/historyfixture.h"
#include "view/gridmodel.h"
#include "view/gridview.h"
#include "view/recordview.h"
#include "window/historywindow.h"
#include "window/mainwindow.h"
#include "window/tablegrid.h"
#include "workbench.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <memory>

using namespace tarvo;
using tarvo::testing::uiOf;

// Triggers History and Show as window commands on an assembled workbench and inspects the windows
// they open. init() opens the workbench first, fills the workspace from the shared history project
// and then adds a tree node for each record, so select() can find the tables. Windows opened by a
// command are found again as visible children of the main window through open(). Console lines are
// collected by a tap set at the end of init(), so a test sees just what it caused. The last two
// tests build a RecordView directly to check its layout.
class TestHistoryController : public QObject {
    Q_OBJECT

    std::unique_ptr<Interpreter> py;
    std::unique_ptr<Workspace> ws;
    std::unique_ptr<Workbench> bench;
    QStringList console;

    MainWindow& win() { return bench->window(); }
    // The branch depends on the kind of the table, so it is looked up from the record rather than
    // passed in.
    void select(const QString& corto) {
        const QString branch = branchForKind(ws->tablas.dframe(corto).tipo);
        win().expandir_y_seleccionar_rama(branch, corto);
    }
    // Visible children of the main window of one type. The visibility check leaves out a window
    // that was closed but not yet deleted.
    template <typename T>
    QList<T*> open() const {
        QList<T*> out;
        for (T* w : bench->window().findChildren<T*>())
            if (w->isVisible()) out << w;
        return out;
    }
    // The label texts of one history block in order. Labels without text, such as icons, and
    // separator lines drawn with the box character U+2500 are skipped.
    static QStringList texts(QWidget* block) {
        QStringList out;
        for (QLabel* l : block->findChildren<QLabel*>())
            if (!l->text().isEmpty() && !l->text().startsWith(QChar(0x2500))) out << l->text();
        return out;
    }
    // Screenshots for a person to look at, when asked for.
    static void shot(QWidget* w, const QString& name) {
        // Without the variable nothing is saved, so a normal run leaves no images behind.
        const QString dir = qEnvironmentVariable("TARVO_SHOT_DIR");
        if (!dir.isEmpty()) w->grab().save(QDir(dir).filePath(name));
    }

private Q_SLOTS:
    void initTestCase() {
        py = testing::startTestEngine();
    }
    void init() {
        ws = std::make_unique<Workspace>();
        bench = testing::openWorkbench(*ws);
        QVERIFY(bench);
        testing::historyProject(*ws);
        // The project is filled in behind the window's back, so the tree has to be given its nodes
        // here.
        for (const auto& t : ws->tablas.records())
            win().insertNode({branchForKind(t->tipo), t->corto, -1, t->color});
        // Lines from starting up are dropped before the tap is set.
        // historyWithoutSelectionOnlyTellsTheConsole() depends on this when it counts exactly one
        // line.
        console.clear();
        console::setTap([this](const QString& l) { console << l; });
    }
    void cleanup() {
        // The tap comes off first, so nothing printed while the workbench closes reaches the list.
        console::setTap({});
        bench.reset();
        // The tables are emptied while the interpreter still runs, after the workbench that shows
        // them is gone.
        ws->tablas.clear();
        ws.reset();
    }

    void historyWindowListsEachEntry_data() {
        QTest::addColumn<QString>("table");
        // One inner list per block, holding its label texts from top to bottom.
        QTest::addColumn<QList<QStringList>>("entries");
        const QString sep;
        // The history goes back through both sources of the merge. Ancestors come first: the two
        // imported tables, the merge, then the group by itself with its created columns. A column
        // without a condition keeps an empty place between the bars.
        QTest::newRow("group by of a merge")
            << QStringLiteral("4. ventas_gby_2")
            << QList<QStringList>{
                   {QStringLiteral("📌 Result Table: 1. ventas"),
                    QStringLiteral("🛠️ Step: # file_path: /data/ventas.csv"),
                    QStringLiteral("📊 Registros: 10")},
                   {QStringLiteral("📌 Result Table: 2. clientes"),
                    QStringLiteral("🛠️ Step: # file_path: /data/clientes.csv"),
                    QStringLiteral("📊 Registros: 3")},
                   {QStringLiteral("📌 Result Table: 3. ventas_merge_1"),
                    QStringLiteral("🛠️ Step: Merge"), QStringLiteral("🔹 Source 1: 1. ventas"),
                    QStringLiteral("🔸 Column / Conditions: ['id']"), QStringLiteral("🔁 Join: inner"),
                    QStringLiteral("🔹 Source 2: 2. clientes"),
                    QStringLiteral("🔸 Column / Conditions: ['id']"),
                    QStringLiteral("📊 Registros: 3")},
                   {QStringLiteral("📌 Result Table: 4. ventas_gby_2"),
                    QStringLiteral("🛠️ Step: Group by"),
                    QStringLiteral("🔹 Source 1: 3. ventas_merge_1"),
                    QStringLiteral("🔸 Column / Conditions: ['region']"),
                    QStringLiteral("📊 Registros: 2"),
                    QStringLiteral("➕ Created Columns & Conditions:"),
                    QStringLiteral("• Table: 4. ventas_gby_2 | Field: doble | Condition:  | Value: df['n'] * 2"),
                    QStringLiteral("• Table: 4. ventas_gby_2 | Field: alto | Condition: df['n'] > 1 | Value: 'si'")}};
        // Twice: from its name and as the table itself.
        const QStringList ventas = {QStringLiteral("📌 Result Table: 1. ventas"),
                                    QStringLiteral("🛠️ Step: # file_path: /data/ventas.csv"),
                                    QStringLiteral("📊 Registros: 10")};
        QTest::newRow("imported table") << QStringLiteral("1. ventas") << QList<QStringList>{ventas, ventas};
        // No rows: no count line.
        QTest::newRow("empty extract")
            << QStringLiteral("5. ventas_ext_3")
            << QList<QStringList>{ventas,
                                  {QStringLiteral("📌 Result Table: 5. ventas_ext_3"),
                                   QStringLiteral("🛠️ Step: Extract"),
                                   QStringLiteral("🔹 Source 1: 1. ventas"),
                                   QStringLiteral("🔸 Column / Conditions: df['id'] > 99")}};
    }
    void historyWindowListsEachEntry() {
        QFETCH(QString, table);
        QFETCH(QList<QStringList>, entries);
        select(table);
        // Works on the table selected in the tree, which is why select() has to come first.
        win().command(Command::History)->trigger();
        const QList<HistoryWindow*> windows = open<HistoryWindow>();
        QCOMPARE(windows.size(), 1);
        HistoryWindow* h = windows.first();
        QVERIFY(QTest::qWaitForWindowExposed(h));
        QCOMPARE(h->windowTitle(), QStringLiteral("History of Transformations"));
        // The window keeps the name of the table it was opened for.
        QCOMPARE(h->table(), table);
        const QList<QWidget*> blocks = h->entries();
        QCOMPARE(blocks.size(), entries.size());
        for (int i = 0; i < blocks.size(); ++i) {
            QCOMPARE(texts(blocks[i]), entries[i]);
            // The background as painted, alternating from the light grey.
            const QColor expected(i % 2 == 0 ? QStringLiteral("#f9f9f9") : QStringLiteral("#ffffff"));
            // Grabbing the block shows the colour as drawn, whatever way it was set. The point
            // near the top right corner lies away from the label texts.
            const QImage image = blocks[i]->grab().toImage();
            QCOMPARE(image.pixelColor(image.width() - 3, 2).name(), expected.name());
        }
        // The merge's and the group by's name parts show their sources' icons.
        if (table == QStringLiteral("4. ventas_gby_2"))
            QCOMPARE(blocks[3]->findChildren<QLabel*>(QStringLiteral("sourceIcon")).size(), 2);
        // Blanks in the table name become underscores, giving history_4._ventas_gby_2.png.
        shot(h, QStringLiteral("history_") + QString(table).replace(u' ', u'_') + QStringLiteral(".png"));
    }

    void generatePdfWritesIntoTheWorkingFolder() {
        QTemporaryDir dir;
        const QString before = QDir::currentPath();
        // The report is written to the current directory under a bare file name, so the test moves
        // into a temporary folder to keep it out of the real one.
        QVERIFY(QDir::setCurrent(dir.path()));
        select(QStringLiteral("4. ventas_gby_2"));
        win().command(Command::History)->trigger();
        // value(0) gives null when no window opened, which the next check reports, where first()
        // on an empty list would not be allowed.
        HistoryWindow* h = open<HistoryWindow>().value(0);
        QVERIFY(h);
        QCOMPARE(h->pdfButton()->text(), QStringLiteral("Generate PDF"));
        QTest::mouseClick(h->pdfButton(), Qt::LeftButton);
        const QString file = dir.filePath(QStringLiteral("4. ventas_gby_2_history.pdf"));
        QVERIFY(QFile::exists(file));
        QVERIFY(console.contains(QStringLiteral("✅ PDF generado: 4. ventas_gby_2_history.pdf")));
        QVERIFY(h->isVisible());  // the window stays
        // The main status line tells the outcome too, naming the file and its folder.
        QCOMPARE(uiOf(win()).label6->text(), QStringLiteral("✅ PDF report saved: 4. ventas_gby_2_history.pdf in the folder ") +
                                           QDir::toNativeSeparators(QDir::currentPath()));
        QCOMPARE(uiOf(win()).label6->palette().color(QPalette::WindowText), QColor(Qt::black));
        const QString shots = qEnvironmentVariable("TARVO_SHOT_DIR");
        if (!shots.isEmpty()) QFile::copy(file, QDir(shots).filePath(QStringLiteral("history.pdf")));

        // A report that cannot be written (its name taken by a folder) is a red status line.
        QVERIFY(QFile::remove(file));
        // Makes a folder with the report's own name and another folder inside it, so no file can
        // be opened under that name.
        QVERIFY(QDir().mkpath(file + QStringLiteral("/inside")));
        QTest::mouseClick(h->pdfButton(), Qt::LeftButton);
        QVERIFY(uiOf(win()).label6->text().startsWith(QStringLiteral("❌ Error al generar PDF 4. ventas_gby_2_history.pdf: ")));
        QCOMPARE(uiOf(win()).label6->palette().color(QPalette::WindowText), QColor(Qt::red));
        // Back to the old directory before the temporary folder is removed at the end of the
        // function, as some systems refuse to delete the current directory.
        QDir::setCurrent(before);
    }

    void historyWithoutSelectionOnlyTellsTheConsole() {
        // No table is selected now, so the command has nothing to look up: no window opens and a
        // single error line is printed.
        uiOf(win()).tv->clearSelection();
        win().command(Command::History)->trigger();
        QVERIFY(open<HistoryWindow>().isEmpty());
        QCOMPARE(console.size(), 1);
        QVERIFY(console.first().startsWith(QStringLiteral("❌ ")));
    }

    void showOpensTheSelectedRow() {
        select(QStringLiteral("1. ventas"));
        GridView* sheet = bench->grid().sheet;
        QVERIFY(sheet);
        const GridModel* model = sheet->gridModel();
        // One cell is enough to name the row. The record view still shows all three fields.
        sheet->selectionModel()->select(model->index(0, 1), QItemSelectionModel::ClearAndSelect);
        win().command(Command::Show)->trigger();
        const QList<RecordView*> views = open<RecordView>();
        QCOMPARE(views.size(), 1);
        RecordView* v = views.first();
        QVERIFY(QTest::qWaitForWindowExposed(v));
        QCOMPARE(v->windowTitle(), QStringLiteral("Record Details"));
        QStringList labels, values;
        for (QLabel* l : v->labels()) labels << l->text();
        for (QPlainTextEdit* b : v->boxes()) values << b->toPlainText();
        QCOMPARE(labels, (QStringList{QStringLiteral("id"), QStringLiteral("importe"), QStringLiteral("nota")}));
        // As the grid shows them, not as stored.
        QCOMPARE(values, (QStringList{model->cellText(0, 0), model->cellText(0, 1), model->cellText(0, 2)}));
        // The stored number 1234.5 must not appear in its raw form, which proves that the grid's
        // formatting was used.
        QVERIFY(values[1] != QStringLiteral("1234.5"));
        // A line break inside a value is kept in the box.
        QCOMPARE(values[2], QStringLiteral("a\nb"));
        // The box stores its height in lines as a property. A value without a break gets 1 and
        // "a\nb" gets 3, by the rule tested in boxHeightFollowsLineBreaks().
        QCOMPARE(v->boxes()[0]->property("lines").toInt(), 1);
        QCOMPARE(v->boxes()[2]->property("lines").toInt(), 3);
        for (QPlainTextEdit* b : v->boxes()) QVERIFY(b->isReadOnly());
        shot(v, QStringLiteral("record_view.png"));

        // Several may be open at once.
        win().command(Command::Show)->trigger();
        QCOMPARE(open<RecordView>().size(), 2);
    }

    void showWithoutRowWarns() {
        select(QStringLiteral("2. clientes"));
        // The sheet is there, so the warning comes from the missing row selection and not from a
        // missing grid.
        QVERIFY(bench->grid().sheet);
        win().command(Command::Show)->trigger();
        QVERIFY(open<RecordView>().isEmpty());
        // The command has returned while its message box is still open, so the box can be found
        // and read like any other window.
        const QList<QMessageBox*> boxes = open<QMessageBox>();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first()->windowTitle(), QStringLiteral("Attention"));
        QCOMPARE(boxes.first()->text(), QStringLiteral("No row selected."));
        // Closed so that the lookup further down finds the error box and not this one.
        boxes.first()->close();

        // No table selected: the lookup fails and says why.
        uiOf(win()).tv->clearSelection();
        win().command(Command::Show)->trigger();
        QMessageBox* error = open<QMessageBox>().value(0);
        QVERIFY(error);
        QCOMPARE(error->windowTitle(), QStringLiteral("Error"));
        QVERIFY(error->text().startsWith(QStringLiteral("Couldn't get selected record.\n")));
        QVERIFY(open<RecordView>().isEmpty());
    }

    // The height is twice the number of breaks plus one, at most six. Two breaks give 5, three
    // would give 7 and are held at 6. Scrolling starts when the real lines outnumber the box: four
    // lines fit in six, eight do not.
    void boxHeightFollowsLineBreaks_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("one line") << QStringLiteral("plain") << 1 << false;
        QTest::newRow("one break") << QStringLiteral("a\nb") << 3 << false;
        QTest::newRow("two breaks") << QStringLiteral("a\nb\nc") << 5 << false;
        QTest::newRow("three breaks") << QStringLiteral("a\nb\nc\nd") << 6 << false;
        QTest::newRow("eight lines") << QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8") << 6 << true;
    }
    void boxHeightFollowsLineBreaks() {
        QFETCH(QString, value);
        QFETCH(int, lines);
        QFETCH(bool, scrolls);
        // The first field is a one-line box that serves as the measure for the second. The view is
        // given the main window as its parent, which owns it.
        auto* v = new RecordView({QStringLiteral("plain"), QStringLiteral("f")},
                                 {QStringLiteral("x"), value}, &win());
        v->show();
        QVERIFY(QTest::qWaitForWindowExposed(v));
        QPlainTextEdit* one = v->boxes()[0];
        QPlainTextEdit* box = v->boxes()[1];
        QCOMPARE(box->property("lines").toInt(), lines);
        const int lineHeight = QFontMetrics(box->font()).lineSpacing();
        // Comparing with the one-line box cancels out frame and margins. Three lines must be
        // higher by exactly two line heights.
        QCOMPARE(box->height() - one->height(), (lines - 1) * lineHeight);
        // Every line of the box is in sight unless there are more than six.
        QCOMPARE(box->verticalScrollBar()->maximum() > 0, scrolls);
        v->close();
    }

    void fortyFieldsScrollWithTheWindow() {
        QStringList labels, values;
        // Two more values than labels, to check what is put in place of the missing names.
        for (int i = 0; i < 40; ++i) values << QStringLiteral("v%1").arg(i);
        for (int i = 0; i < 38; ++i) labels << QStringLiteral("f%1").arg(i);
        auto* v = new RecordView(labels, values, &win());
        v->show();
        QVERIFY(QTest::qWaitForWindowExposed(v));
        QCOMPARE(v->boxes().size(), 40);
        // A missing label becomes "Column" and the position counted from one, so the last value,
        // index 39, is Column 40.
        QCOMPARE(v->labels().last()->text(), QStringLiteral("Column 40"));
        // Forty boxes do not fit in the window, so the canvas has to have somewhere to scroll.
        QVERIFY(v->canvas()->verticalScrollBar()->maximum() > 0);
        // The content takes the canvas's width.
        QCOMPARE(v->canvas()->widget()->width(), v->canvas()->viewport()->width());
        v->close();
    }
};

QTEST_MAIN(TestHistoryController)
#include "tst_historycontroller.moc"
