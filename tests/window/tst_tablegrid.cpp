// The table grid in the real window: paging, status texts, legend, the two displays' abilities.
#include "support/testengine.h"
#include "support/widgets.h"
#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "window/codeview.h"
#include "core/interpreter.h"
#include "window/mainwindow.h"
#include "window/settingspanel.h"
#include "window/hintentry.h"
#include "core/settings.h"
#include "core/workspace.h"
#include "core/colours.h"
#include "view/gridfixtures.h"
#include "view/gridmodel.h"
#include "view/gridview.h"
#include "window/tablegrid.h"

using namespace tarvo;
using tarvo::testing::uiOf;
using tarvo::testing::addTable;
using tarvo::testing::frame;

// A TableGrid on a real MainWindow, rebuilt for each test. mostrardatos2() is the plain display of
// a whole table, mostrardatos() the explicit display of given rows such as a filter result, and
// mostrardatos3() draws the current table again after a change of page size or filter. Tests read
// the results from the labels and from the grid's model.
class TestTableGrid : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Interpreter> py;
    std::unique_ptr<Workspace> ws;
    std::unique_ptr<MainWindow> w;
    // Works on *ws and *w and on widgets taken from the window, so it is destroyed first.
    std::unique_ptr<TableGrid> grid;

    QString records() const { return uiOf(w).label8->text(); }
    QString status() const { return uiOf(w).label6->text(); }
    // Null until a table has been shown. The grid widget can be replaced by a later display, so
    // the model is looked up on each call and not kept. cell() and background() use it unchecked
    // and need a grid on show.
    GridModel* model() const { return grid->sheet ? grid->sheet->gridModel() : nullptr; }
    QString cell(int r, int c) const { return model()->cellText(r, c); }
    QColor background(int r, int c) const {
        return model()->data(model()->index(r, c), Qt::BackgroundRole).value<QColor>();
    }
    // The texts of the legend slots in use, in slot order. isHidden() also works while the window
    // itself is not shown, where isVisible() would be false for all of them.
    QStringList legend() const {
        QStringList out;
        for (QLabel* l : uiOf(w).tagTexts)
            if (!l->isHidden()) out << l->text();
        return out;
    }
    // Changes the text but draws nothing: QComboBox emits activated() only for a user's choice. A
    // display call must follow. The box takes free text, which the "abc" cases need.
    void setPageSize(const QString& text) { uiOf(w).combopag->setCurrentText(text); }
    // A table of `rows` rows whose column "n" holds the row number.
    void addNumbers(const QString& corto, qint64 rows,
                    const QString& index = QStringLiteral("None")) {
        // `index` is pasted into the Python code as an expression: "None" gives labels from 0,
        // "range(1000, 1005)" gives labels that differ from the row positions. Because n counts
        // from 0, the value of a cell tells which row of the table it came from.
        addTable(ws->tablas, corto, scriptNameOf(corto), 1,
                 frame(QStringLiteral("df = pd.DataFrame({'n': np.arange(%1), 's': 'x'}, index=%2)")
                           .arg(rows)
                           .arg(index)));
    }

private Q_SLOTS:
    void initTestCase() {
        py = testing::startTestEngine();
    }

    void cleanupTestCase() { py.reset(); }

    void init() {
        ws = std::make_unique<Workspace>();
        w = std::make_unique<MainWindow>(*ws, InstallationSettings{},
                                         QStringLiteral(TARVO_SOURCE_DIR "/img"));
        // takeGridWidgets() hands the window's grid widgets over to the TableGrid, which is why
        // the window has to exist first.
        grid = std::make_unique<TableGrid>(*ws, *w, w->takeGridWidgets());
        // A fixed size, so that the checks on geometry and on rows in sight do not depend on a
        // default.
        w->resize(1400, 800);
    }

    void cleanup() {
        grid.reset();
        w.reset();
        ws.reset();
    }

    // The page count is rounded up: 120000 rows at 50000 make 3 pages, the last with 20000 rows.
    // The rows cover each page, both ends, an exact multiple, an empty table and two sizes that
    // switch paging off.
    void paging_data() {
        QTest::addColumn<qint64>("rows");
        QTest::addColumn<QString>("pageSize");
        QTest::addColumn<int>("nexts");
        QTest::addColumn<int>("prevs");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("firstValue");

        QTest::newRow("120000 page 1") << qint64(120000) << "50000" << 0 << 0
                                       << "📝 Rows 1–50000 of 120000 | Page 1/3" << 50000 << "0";
        QTest::newRow("120000 page 2")
            << qint64(120000) << "50000" << 1 << 0 << "📝 Rows 50001–100000 of 120000 | Page 2/3"
            << 50000 << "50000";
        QTest::newRow("120000 page 3")
            << qint64(120000) << "50000" << 2 << 0 << "📝 Rows 100001–120000 of 120000 | Page 3/3"
            << 20000 << "100000";
        // Five clicks on a three-page table: the surplus ones stay on the last page.
        QTest::newRow("120000 next at the end")
            << qint64(120000) << "50000" << 5 << 0 << "📝 Rows 100001–120000 of 120000 | Page 3/3"
            << 20000 << "100000";
        QTest::newRow("120000 back")
            << qint64(120000) << "50000" << 2 << 1 << "📝 Rows 50001–100000 of 120000 | Page 2/3"
            << 50000 << "50000";
        QTest::newRow("prev on page 1") << qint64(120000) << "50000" << 0 << 3
                                        << "📝 Rows 1–50000 of 120000 | Page 1/3" << 50000 << "0";
        // An exact multiple must not produce a third, empty page, however often Next is clicked.
        QTest::newRow("100000 two pages")
            << qint64(100000) << "50000" << 3 << 0 << "📝 Rows 50001–100000 of 100000 | Page 2/2"
            << 50000 << "50000";
        // No rows means zero pages, while the position still reads as page 1, hence "Rows 1–0 of
        // 0" and "1/0". Next must not move on from there.
        QTest::newRow("empty") << qint64(0) << "50000" << 1 << 0 << "📝 Rows 1–0 of 0 | Page 1/0"
                               << 0 << QString();
        // A page size that is not a number falls back to showing everything, and Next has no
        // effect.
        QTest::newRow("abc") << qint64(120000) << "abc" << 1 << 0 << "📝 Showing all 120000 records."
                             << 120000 << "0";
        QTest::newRow("All") << qint64(120000) << "All" << 1 << 1 << "📝 Showing all 120000 records."
                             << 120000 << "0";
    }

    void paging() {
        QFETCH(qint64, rows);
        QFETCH(QString, pageSize);
        QFETCH(int, nexts);
        QFETCH(int, prevs);
        QFETCH(QString, label);
        QFETCH(int, shown);
        QFETCH(QString, firstValue);

        addNumbers(QStringLiteral("1. numeros"), rows);
        setPageSize(pageSize);
        // Sends the window's signal in place of a direct call, so the connection to the grid is
        // tested too.
        Q_EMIT w->tableShown(QStringLiteral("1. numeros"));
        // All the Next clicks come before all the Prev clicks. Two forward and one back ends on
        // page 2, with 50000 as its first value.
        for (int i = 0; i < nexts; ++i) uiOf(w).btnnext->click();
        for (int i = 0; i < prevs; ++i) uiOf(w).btnprev->click();

        QCOMPARE(records(), label);
        QVERIFY(grid->sheet);
        QCOMPARE(model()->rowCount(), shown);
        // totalrows counts the whole table, not the rows of the page.
        QCOMPARE(grid->totalrows, rows);
        // An empty page has no cell and no row label to read.
        if (shown > 0) {
            QCOMPARE(cell(0, 0), firstValue);
            // Paged rows are labelled from the top of the page.
            QCOMPARE(model()->headerData(0, Qt::Vertical, Qt::DisplayRole).toString(),
                     pageSize == QLatin1String("50000") ? QStringLiteral("0") : firstValue);
        }
    }

    void allShowsTheTablesOwnLabels() {
        // Own labels start at 1000, so they cannot be confused with positions on the page, which
        // start at 0.
        addNumbers(QStringLiteral("1. numeros"), 5, QStringLiteral("range(1000, 1005)"));
        setPageSize(QStringLiteral("All"));
        grid->mostrardatos2(QStringLiteral("1. numeros"), 0);
        QCOMPARE(model()->headerData(0, Qt::Vertical, Qt::DisplayRole).toString(),
                 QStringLiteral("1000"));
        // Now a paged display of the same table: the label of the first row changes from 1000 to
        // 0, even though all five rows fit on one page.
        setPageSize(QStringLiteral("20000"));
        grid->mostrardatos3();
        QCOMPARE(model()->headerData(0, Qt::Vertical, Qt::DisplayRole).toString(),
                 QStringLiteral("0"));
    }

    void choosingAPageSizeStartsAgain() {
        addNumbers(QStringLiteral("1. numeros"), 120000);
        grid->mostrardatos2(QStringLiteral("1. numeros"), 0);
        uiOf(w).btnnext->click();
        QCOMPARE(grid->current_page, qint64(1));
        uiOf(w).combopag->setCurrentIndex(uiOf(w).combopag->findText(QStringLiteral("20000")));
        // setCurrentIndex() in code does not emit activated(), the signal of a user's choice, so
        // the test sends it itself.
        Q_EMIT uiOf(w).combopag->activated(uiOf(w).combopag->currentIndex());
        // Back to the first page: 120000 rows at 20000 make 6 pages, and the old position would
        // point at other rows.
        QCOMPARE(grid->current_page, qint64(0));
        QCOMPARE(records(), QStringLiteral("📝 Rows 1–20000 of 120000 | Page 1/6"));
        QCOMPARE(grid->rows_per_page, QStringLiteral("20000"));
    }

    void plainDisplayTexts() {
        auto& t = addTable(
            ws->tablas, QStringLiteral("3. ventas_clientes"), QStringLiteral("ventas_clientes"), 0,
            frame(QStringLiteral("df = pd.DataFrame({'a': [1, 2, 3], 'b': list('xyz')})")),
            QStringLiteral("Merge|1. ventas|2. clientes|['id']"));
        Q_EMIT w->tableShown(t.corto);
        // The plain display adds the table's size to the status; the explicit display shows the
        // label alone.
        QCOMPARE(status(), QStringLiteral("3. ventas_clientes... (3 rows x 2 columns)"));
        // The stored operation text is joined with single bars; for display each bar gets two
        // spaces on either side.
        QCOMPARE(uiOf(w).label9->text(),
                 QStringLiteral("Merge  |  1. ventas  |  2. clientes  |  ['id']"));
        QCOMPARE(grid->current_table, t.corto);
        QCOMPARE(w->tableAreaWidget(), static_cast<QWidget*>(grid->sheet.data()));

        // 150 characters in all, too long for the status line, which is cut down to "4. ventas"
        // while the size stays readable.
        const QString longName = QStringLiteral("4. ventas_") + QString(140, u'y');
        addTable(ws->tablas, longName, scriptNameOf(longName), 0,
                 frame(QStringLiteral("df = pd.DataFrame({'a': [1]})")));
        grid->mostrardatos2(longName, 0);
        QCOMPARE(status(), QStringLiteral("4. ventas... (1 rows x 1 columns)"));
        // A table without an operation text clears the line left by the table before it.
        QCOMPARE(uiOf(w).label9->text(), QString());
    }

    void mergedTableLegendAndColours() {
        addTable(
            ws->tablas, QStringLiteral("1. ventas"), QStringLiteral("ventas"), 4,
            frame(QStringLiteral("df = pd.DataFrame({'id': [1, 2], 'importe': [1.5, np.nan]})")));
        addTable(ws->tablas, QStringLiteral("2. clientes"), QStringLiteral("clientes"), 11,
                 frame(QStringLiteral("df = pd.DataFrame({'id': [1, 2], 'nombre': ['a', None]})")));
        // The merged table has colour 0 of its own, so the colours 4 and 11 checked below must
        // come from the two sources named in its operation text.
        addTable(ws->tablas, QStringLiteral("3. ventas_clientes"),
                 QStringLiteral("ventas_clientes"), 0,
                 frame(QStringLiteral("df = pd.DataFrame({'id': [1, 2], 'importe': [1.5, np.nan],"
                                      " 'nombre': ['a', None]})")),
                 QStringLiteral("Merge|1. ventas|field:['id']|inner|2. clientes|field:['id']"))
            .tipo = QStringLiteral("j");
        // The colouring depends on the page size: the same table is drawn again at 50000 further
        // down, with a different result for "importe".
        setPageSize(QStringLiteral("20000"));
        grid->mostrardatos2(QStringLiteral("3. ventas_clientes"), 0);

        QCOMPARE(legend(), (QStringList{QStringLiteral("ventas"), QStringLiteral("clientes")}));
        // Equal cache keys mean the very same cached icon, not one that merely looks alike.
        QCOMPARE(uiOf(w).tagIcons[0]->pixmap().cacheKey(), w->icons().ico(4).cacheKey());
        QCOMPARE(uiOf(w).tagIcons[1]->pixmap().cacheKey(), w->icons().ico(11).cacheKey());
        QCOMPARE(uiOf(w).tagTexts[0]->font().family(), QStringLiteral("Arial"));
        // The legend has twelve slots and this table uses two. The others must be hidden and also
        // emptied, so that nothing from an earlier table remains in them.
        for (int i = 2; i < 12; ++i) {
            QVERIFY(uiOf(w).tagIcons[i]->isHidden());
            QCOMPARE(uiOf(w).tagIcons[i]->pixmap().size(), QSize(1, 1));
            QCOMPARE(uiOf(w).tagTexts[i]->text(), QString());
        }
        const QColor ventas = obtener_color_lindo(4), clientes = obtener_color_lindo(11);
        // "id" exists in both sources and takes the colour of the first one in the operation text.
        QCOMPARE(background(0, 0), ventas);
        QCOMPARE(background(0, 1), ventas);
        QVERIFY(!model()->data(model()->index(1, 1), Qt::BackgroundRole).isValid());  // empty
        QCOMPARE(background(0, 2), clientes);
        QCOMPARE(background(1, 2), clientes);  // "None" is shown, so it is coloured

        setPageSize(QStringLiteral("50000"));
        grid->mostrardatos3();
        QCOMPARE(background(0, 0), ventas);
        // At this page size "importe" has no background any more, even for the cell with a value,
        // while "id" and "nombre" keep theirs.
        QVERIFY(!model()->data(model()->index(0, 1), Qt::BackgroundRole).isValid());
        QCOMPARE(background(0, 2), clientes);
        QCOMPARE(legend().size(), 2);

        // Another table empties the legend first.
        addNumbers(QStringLiteral("4. numeros"), 3);
        grid->mostrardatos2(QStringLiteral("4. numeros"), 0);
        QCOMPARE(legend(), QStringList{QStringLiteral("numeros")});
    }

    // A page size that cannot be read shows every row, but the colouring step needs the number, so
    // no legend appears. The plain display keeps quiet about it, whereas the explicit one has put
    // its rows on show and then reports a failure in the status.
    void unreadablePageSizeStopsAtTheColouring() {
        addTable(ws->tablas, QStringLiteral("1. ventas"), QStringLiteral("ventas"), 4,
                 frame(QStringLiteral("df = pd.DataFrame({'a': [1, 2], 'b': [3, 4]})")));
        setPageSize(QStringLiteral("abc"));
        grid->mostrardatos2(QStringLiteral("1. ventas"), 0);
        QCOMPARE(records(), QStringLiteral("📝 Showing all 2 records."));
        QCOMPARE(model()->rowCount(), 2);
        QVERIFY(legend().isEmpty());

        grid->mostrardatos(QStringLiteral("1. ventas"), ws->tablas.dframe("1. ventas").data, 0);
        QCOMPARE(model()->rowCount(), 2);
        QCOMPARE(status(), QStringLiteral("The table could not be loaded, please try again."));
    }

    // Kept rows (the table and the positions of a filter result) are shown and paged in place,
    // in the grid already on show.
    void keptRowsInPlace() {
        addNumbers(QStringLiteral("1. numeros"), 120000);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        grid->mostrardatos2(QStringLiteral("1. numeros"), 0);
        // A QPointer turns null when the widget is deleted, so the comparisons below also catch a
        // grid that was destroyed and made anew.
        const QPointer<GridView> first = grid->sheet;
        // A pair of the full table and the positions 0, 2, 4 up to 119998, which makes 60000 kept
        // rows. The lambda confines the helper namespace to this step.
        const PyRef rows = [&] {
            const Namespace ns = py->freshNamespace();
            py->set(ns, QStringLiteral("t"), ws->tablas.dframe(QStringLiteral("1. numeros")).data);
            return py->eval(QStringLiteral("(t, np.arange(0, 120000, 2))"), ns);
        }();
        // Marks a filter as active before the rows are shown, so that paging goes through the kept
        // rows.
        grid->current_filter = 1;
        grid->mostrardatos(QStringLiteral("1. numeros"), rows, 0);

        QCOMPARE(grid->sheet.data(), first.data());
        QCOMPARE(grid->sheet->mode(), GridView::Mode::Explicit);
        QCOMPARE(records(), QStringLiteral("📝 Showing rows 1–50000 of 60000  |  Page 1 of 2"));
        QCOMPARE(cell(0, 0), QStringLiteral("0"));
        QCOMPARE(cell(1, 0), QStringLiteral("2"));
        QCOMPARE(cell(2, 0), QStringLiteral("4"));
        QCOMPARE(cell(1, 1), QStringLiteral("x"));
        uiOf(w).btnnext->click();
        QCOMPARE(records(), QStringLiteral("📝 Showing rows 50001–60000 of 60000  |  Page 2 of 2"));
        // Row 50000 of the kept rows sits at position 100000 in the table, since every second row
        // was kept. The last page has the remaining 10000.
        QCOMPARE(cell(0, 0), QStringLiteral("100000"));
        QCOMPARE(model()->rowCount(), 10000);
        QCOMPARE(grid->sheet.data(), first.data());
        // Taken, they are a table of their own with the table's labels.
        const Namespace ns = py->freshNamespace();
        // filteredRows() builds a real table from the pair. The index keeps the labels 0, 2, 4 and
        // is not renumbered.
        py->set(ns, QStringLiteral("r"), grid->filteredRows());
        QCOMPARE(py->str(py->eval(QStringLiteral("(len(r), list(r.index[:3]))"), ns)),
                 QStringLiteral("(60000, [0, 2, 4])"));
    }

    // Columns are as wide as their title and the first rows of the page need, within a cap; a
    // value further down the page does not widen its column.
    void columnsFitFirstRows() {
        // One column for each case: a long title over a short value, a long value under a short
        // title, a value beyond the cap, a long value that first occurs at row 150, and a plain
        // number.
        addTable(ws->tablas, QStringLiteral("1. anchos"), QStringLiteral("anchos"), 1,
                 frame(QStringLiteral(
                     "df = pd.DataFrame({'a_rather_long_field_title': 'x',"
                     " 'v': 'a value that is clearly wider than its one-letter title',"
                     " 'huge': 'w' * 400, 'late': ['a'] * 150 + ['m' * 60] * 50,"
                     " 'n': 123456789012}, index=range(200))")));
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        grid->mostrardatos2(QStringLiteral("1. anchos"), 0);
        const QHeaderView* header = grid->sheet->horizontalHeader();
        // Widths depend on the font in use, so expectations are measured with the grid's own font,
        // with some room for margins.
        const QFontMetrics fm(grid->sheet->font());
        const auto width = [&](int c) { return header->sectionSize(c); };
        // The first column is set by its title: wide enough for the header's own size hint, but at
        // most 60 pixels beyond the text.
        QVERIFY(width(0) >= header->sectionSizeHint(0));
        QVERIFY(width(0) < fm.horizontalAdvance(QStringLiteral("a_rather_long_field_title")) + 60);
        const int valueWidth =
            fm.horizontalAdvance(QStringLiteral("a value that is clearly wider than its one-letter title"));
        QVERIFY2(width(1) > valueWidth && width(1) < valueWidth + 30, qPrintable(QString::number(width(1))));
        // The cap: 400 letters would need far more than 320 pixels.
        QCOMPARE(width(2), 320);
        QVERIFY(width(3) < fm.horizontalAdvance(QStringLiteral("m").repeated(60)));
        QVERIFY(width(4) > fm.horizontalAdvance(QStringLiteral("123456789012")));
        // Every cell of the first rows shows its whole text.
        for (int c : {0, 1, 4})
            QVERIFY(width(c) > fm.horizontalAdvance(cell(0, c)));
    }

    // A new page on the grid on show is painted once: a second paint came from the view's own
    // delayed layout laying the scroll bars out again from inside the first.
    void newPagePaintedOnce() {
        addNumbers(QStringLiteral("1. numeros"), 5000);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        grid->mostrardatos2(QStringLiteral("1. numeros"), 0);
        // Lets the paints of the first display finish, so that they are not counted with those of
        // the new page.
        QTest::qWait(50);
        // Installed on the application, so it sees the events of every widget. Returning false
        // lets each event go on to its receiver; returning true would suppress the painting that
        // is being measured.
        struct Counter : QObject {
            QObject* viewport = nullptr;
            int cells = 0;
            int scrollBars = 0;
            bool eventFilter(QObject* o, QEvent* e) override {
                if (e->type() == QEvent::Paint) {
                    if (o == viewport) ++cells;
                    if (qobject_cast<QScrollBar*>(o)) ++scrollBars;
                }
                return false;
            }
        } counter;
        // The viewport is taken once, which works because the grid on show is reused for both page
        // sizes below.
        counter.viewport = grid->sheet->viewport();
        qApp->installEventFilter(&counter);
        for (const QString& page : {QStringLiteral("1000"), QStringLiteral("2000")}) {
            counter.cells = counter.scrollBars = 0;
            setPageSize(page);  // a new page of the same table
            grid->mostrardatos3();
            // Paints and delayed layouts are queued, so they happen in this wait and not inside
            // the call above.
            QTest::qWait(50);
            QCOMPARE(counter.cells, 1);
            // At most one paint for each of the two scroll bars. The count is printed on failure.
            QVERIFY2(counter.scrollBars <= 2, qPrintable(QString::number(counter.scrollBars)));
        }
        qApp->removeEventFilter(&counter);
    }

    void explicitDisplay() {
        // The values stay below 100 and so fit in int8, whose limit is 127. The column is numeric
        // here but text in the filter result below, so the alignment can be traced to the source
        // table.
        addTable(ws->tablas, QStringLiteral("1. ventas"), QStringLiteral("ventas"), 6,
                 frame(QStringLiteral(
                     "df = pd.DataFrame({'id': (np.arange(120000) % 100).astype('int8'),"
                     " 'txt': 'a'})")),
                 QStringLiteral("File|ventas.csv"));
        // The plain display comes first to fill the file line; the explicit display must leave
        // that line as it is.
        grid->mostrardatos2(QStringLiteral("1. ventas"), 0);
        const QString fileInfo = uiOf(w).label9->text();
        // A filter result held as text: "id" is still right-aligned, as in its source.
        const PyRef rows = frame(QStringLiteral(
            "df = pd.DataFrame({'id': [str(i) for i in range(60000)], 'txt': 'b'})"));
        grid->current_filter = 1;
        grid->mostrardatos(QStringLiteral("1. ventas"), rows, 0);

        QCOMPARE(records(), QStringLiteral("📝 Showing rows 1–50000 of 60000  |  Page 1 of 2"));
        QCOMPARE(status(), QStringLiteral("1. ventas..."));
        QCOMPARE(uiOf(w).label9->text(), fileInfo);
        // The grid holds the very object it was given, not a copy.
        QVERIFY(grid->df_filtro.sameObject(rows));
        QCOMPARE(grid->sheet->mode(), GridView::Mode::Explicit);
        QVERIFY(model()->data(model()->index(0, 0), Qt::TextAlignmentRole).value<Qt::Alignment>() &
                Qt::AlignRight);
        // A column the source colour does not cover keeps the grey background on row 0. Row 1 is
        // then checked in the coloured "id" column.
        QCOMPARE(background(0, 1), QColor(QStringLiteral("#dcdcdc")));
        QCOMPARE(background(1, 0), obtener_color_lindo(6));  // the source colour paints over
        QCOMPARE(legend(), QStringList{QStringLiteral("ventas")});

        // Paging goes through the filter result.
        uiOf(w).btnnext->click();
        QCOMPARE(records(), QStringLiteral("📝 Showing rows 50001–60000 of 60000  |  Page 2 of 2"));
        QCOMPARE(cell(0, 0), QStringLiteral("50000"));
        // A tree selection goes back to the plain display.
        Q_EMIT w->filterReset();
        grid->mostrardatos3();
        QCOMPARE(records(), QStringLiteral("📝 Rows 1–50000 of 120000 | Page 1/3"));
        QVERIFY(!grid->df_filtro);
    }

    void failures() {
        addNumbers(QStringLiteral("1. numeros"), 3);
        grid->mostrardatos2(QStringLiteral("1. numeros"), 0);
        // Each failed display below must leave this grid on screen.
        QPointer<GridView> before = grid->sheet;
        // A marker text: the next call is expected to change nothing, and an empty status could
        // not show that.
        w->setStatus(QStringLiteral("before"));

        grid->mostrardatos2(QStringLiteral("9. nadie"), 0);  // silent
        QCOMPARE(status(), QStringLiteral("before"));
        // The same unknown table through the explicit display, which does report the failure, in
        // the normal black and not in an alarm colour.
        grid->mostrardatos(QStringLiteral("9. nadie"), ws->tablas.dframe("1. numeros").data, 0);
        QCOMPARE(status(), QStringLiteral("The table could not be loaded, please try again."));
        QCOMPARE(uiOf(w).label6->palette().color(QPalette::WindowText), QColor(Qt::black));
        w->setStatus(QStringLiteral("before"));
        grid->mostrardatos(QStringLiteral("1. numeros"), PyRef(), 0);  // no rows at all
        QCOMPARE(status(), QStringLiteral("The table could not be loaded, please try again."));
        QCOMPARE(grid->sheet.data(), before.data());

        // A negative precision cannot format decimals: the grid stays as it was.
        addTable(ws->tablas, QStringLiteral("2. precios"), QStringLiteral("precios"), 0,
                 frame(QStringLiteral("df = pd.DataFrame({'p': [1.5]})")));
        w->settingsPanel().entryfp->setText(QStringLiteral("-1"));
        grid->mostrardatos2(QStringLiteral("2. precios"), 0);
        QCOMPARE(grid->sheet.data(), before.data());
        // A display that works does put a new grid in place here, so the equal pointers in the
        // checks above really mean that nothing was drawn.
        grid->mostrardatos2(QStringLiteral("1. numeros"), 0);  // whole numbers still show
        QVERIFY(grid->sheet.data() != before.data());
        // With a precision of 0, the price 1.5 is shown rounded as "2".
        w->settingsPanel().entryfp->setText(QStringLiteral("0"));
        grid->mostrardatos2(QStringLiteral("2. precios"), 0);
        QCOMPARE(cell(0, 0), QStringLiteral("2"));
    }

    void plainDisplayHidesTheCodeView() {
        // The code view writes the project's script into the working folder: a temporary one.
        QTemporaryDir folder;
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder.path()));
        // Declared after `folder`, so it runs before the folder is deleted, and it also runs when
        // a failed check returns early.
        const auto back = qScopeGuard([&before] { QDir::setCurrent(before); });
        addNumbers(QStringLiteral("1. numeros"), 3);
        w->code();
        auto* code = qobject_cast<CodeView*>(w->tableAreaWidget());
        QVERIFY(code);
        // The table does not exist, yet the code view goes away: hiding it comes before the table
        // is looked up.
        grid->mostrardatos2(QStringLiteral("9. nadie"), 0);
        QVERIFY(code->isHidden());
    }

    void abilities_data() {
        QTest::addColumn<bool>("explicitDisplay");
        QTest::newRow("plain") << false;
        QTest::newRow("explicit") << true;
    }

    // One sequence of mouse and key actions for both displays. The plain one allows a single
    // selection without copying or sorting by header, the explicit one extended selection, copying
    // and header clicks.
    void abilities() {
        QFETCH(bool, explicitDisplay);
        addNumbers(QStringLiteral("1. numeros"), 10);
        if (explicitDisplay)
            grid->mostrardatos(QStringLiteral("1. numeros"), ws->tablas.dframe("1. numeros").data,
                               0);
        else
            grid->mostrardatos2(QStringLiteral("1. numeros"), 0);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // Kept for the whole test, since no further table is shown that could replace the grid.
        GridView* v = grid->sheet;
        QCOMPARE(v->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(v->selectionMode(), explicitDisplay ? QAbstractItemView::ExtendedSelection
                                                     : QAbstractItemView::SingleSelection);
        QCOMPARE(v->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
        QCOMPARE(v->horizontalHeader()->sectionsClickable(), explicitDisplay);
        QCOMPARE(v->cornerButton()->isEnabled(), explicitDisplay);
        QVERIFY(!v->verticalHeader()->isHidden());
        QCOMPARE(v->verticalScrollBarPolicy(),
                 explicitDisplay ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);

        // A click on a row label selects the whole row, in both displays.
        const QHeaderView* rowsHeader = v->verticalHeader();
        // Aims at the middle of the third row label; x = 5 lies inside the header whatever its
        // width. selectedText() joins the cells of a row with a tab.
        QTest::mouseClick(
            rowsHeader->viewport(), Qt::LeftButton, {},
            QPoint(5, rowsHeader->sectionViewportPosition(2) + rowsHeader->sectionSize(2) / 2));
        QCOMPARE(v->selectedText(), QStringLiteral("2\tx"));

        // Arrow keys move the selection.
        v->setFocus();
        // Goes back to a single cell, so the arrow key moves from a known place and not from the
        // row selected above.
        v->setCurrentIndex(model()->index(0, 0));
        QTest::keyClick(v, Qt::Key_Down);
        QCOMPARE(v->currentIndex().row(), 1);
        QCOMPARE(v->selectedText(), QStringLiteral("1"));

        // A marker on the clipboard: in the plain display, Ctrl+C must leave it alone.
        QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
        QTest::keyClick(v, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 explicitDisplay ? QStringLiteral("1") : QStringLiteral("untouched"));

        // Drag selection and select all only in the explicit display.
        QTest::keyClick(v, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(v, Qt::Key_A, Qt::ControlModifier);
        // Selected rows are separated by line breaks, so ten rows contain nine of them. In the
        // plain display the same two keys leave a single row selected.
        const int selectedRows = static_cast<int>(v->selectedText().count(u'\n')) + 1;
        QCOMPARE(selectedRows, explicitDisplay ? 10 : 1);
        if (explicitDisplay) {
            // Removes the result of Ctrl+A, which already included the column that is about to be
            // clicked.
            v->clearSelection();
            QTest::mouseClick(v->horizontalHeader()->viewport(), Qt::LeftButton, {},
                              QPoint(v->horizontalHeader()->sectionViewportPosition(1) +
                                         v->horizontalHeader()->sectionSize(1) / 2,
                                     5));
            // Ten times "x", one to a line; the last line break is cut off because the selected
            // text does not end with one.
            QCOMPARE(v->selectedText(), QString(QStringLiteral("x\n")).repeated(10).chopped(1));
        }
    }

    void pageCostDoesNotGrowWithRows() {
        // "All" over two million rows: the view holds sections for the rows in sight only.
        addNumbers(QStringLiteral("1. grande"), 2'000'000);
        setPageSize(QStringLiteral("All"));
        grid->mostrardatos2(QStringLiteral("1. grande"), 0);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        GridView* v = grid->sheet;
        // The model reports every row, so the scroll range covers the table, while the header
        // below holds far fewer sections than that.
        QCOMPARE(model()->rowCount(), 2'000'000);
        QVERIFY(v->verticalHeader()->count() > 0);
        // A generous bound for a window 800 pixels high. What matters is that it does not grow
        // with the table.
        QVERIFY(v->verticalHeader()->count() < 200);
        // Scrolled to the end, the labels and cells follow.
        v->scrollTo(model()->index(1'999'999, 0));
        // Handles the pending events once, so that the header has caught up with the new position
        // before it is read.
        QTest::qWait(0);
        const int last = v->verticalHeader()->count() - 1;
        // The last section in sight carries the label of the last row, so labels are counted from
        // the scrolled position and not from the top of the table.
        QCOMPARE(v->verticalHeader()->model()->headerData(last, Qt::Vertical).toString(),
                 QStringLiteral("1999999"));
        // From cell to screen position and back again. Both directions must agree at the far end,
        // where an error in the offset between visible sections and table rows would show.
        QCOMPARE(v->indexAt(v->visualRect(model()->index(1'999'999, 1)).center()),
                 model()->index(1'999'999, 1));
    }
};

// Creates the application object and runs the test slots; the .moc include must follow the class
// it describes.
QTEST_MAIN(TestTableGrid)
#include "tst_tablegrid.moc"
