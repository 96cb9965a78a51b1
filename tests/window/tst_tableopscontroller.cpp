// The table operations driven through the assembled workbench as a user drives them: marks in
// the field overview, the buttons above it and on the toolbar, and "Edit..." of the tree menu.
#include "support/testengine.h"
#include "support/testworkbench.h"
#include "support/widgets.h"
#include "core/interpreter.h"
#include "core/settings.h"
#include "core/workspace.h"
#include "operations/opfixtures.h"
#include "window/analystcontroller.h"
#include "window/controlstate.h"
#include "window/fieldoverview.h"
#include "window/hintentry.h"
#include "window/mainwindow.h"
#include "window/tablegrid.h"
#include "window/tableopscontroller.h"
#include "workbench.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <memory>

using namespace tarvo;
using tarvo::testing::uiOf;

namespace {

// Ten rows: a missing region, decimals with a gap, whole numbers, dates and numbers as text.
const QString kVentas = QStringLiteral(
    "ventas = pd.DataFrame({"
    "'region': ['norte', 'sur', None, 'norte', 'este', 'sur', 'norte', 'este', 'sur', 'oeste'],"
    "'importe': [10.0, 20.5, 5.0, None, 7.5, 1.0, 2.0, 3.0, 4.0, 6.0],"
    "'cantidad': [1, 2, 3, 4, 5, 6, 7, 8, 9, 10],"
    "'fecha': ['27/04/2023 10:00:00', '28/04/2023 11:00:00', '29/04/2023 12:00:00',"
    " '30/04/2023 13:00:00', '01/05/2023 14:00:00', '02/05/2023 15:00:00',"
    " '03/05/2023 16:00:00', '04/05/2023 17:00:00', '05/05/2023 18:00:00', '06/05/2023 19:00:00'],"
    "'num': ['1', '2', None, '4', '5', '6', '7', '8', '9', '10']})");

// Five fields like ventas, other names; and one with only two.
const QString kOtros = QStringLiteral(
    "otros = pd.DataFrame({'p': ['x1', 'x2'], 'q': [100.0, 200.0], 'r': [11, 12],"
    " 's': ['a', 'b'], 't': ['1', '2']})");
// Its one row has fields at positions 0 and 1 only, so a field marked further along in ventas has
// no counterpart here.
const QString kPocos = QStringLiteral("pocos = pd.DataFrame({'p': ['x1'], 'q': [1.0]})");

// Edit's delays (100 ms, 1,500 ms) at a tenth: the same order, no second-long waits; a check
// that nothing came back waits well past the shortened marks.
constexpr double kEditDelayScale = 0.1;
// The later mark falls at 1,500 ms * 0.1 = 150 ms, so 300 ms waits twice as long. Raise this
// together with kEditDelayScale, or the checks that nothing came back would end too early and pass
// for the wrong reason.
constexpr int kPastTheMarks = 300;

}  // namespace

// One interpreter serves the whole run, while each test and each data row gets its own workspace
// and workbench with ventas loaded and selected. The tests act through widgets and commands, then
// compare three places that must agree: the tree and panel, the frame held by the workspace, and
// the log.
class TestTableOps : public QObject {
    Q_OBJECT

    std::unique_ptr<Interpreter> py;
    // Declared after the interpreter and before the workbench: members are destroyed in reverse
    // order, so the window goes first and the Python objects go while the interpreter still
    // exists.
    std::unique_ptr<Workspace> ws;
    std::unique_ptr<Workbench> wb;
    QString ventas;  // `corto` of the fixture

    MainWindow& w() { return wb->window(); }

    // Evaluates a Python expression with the table bound to the name t and returns text. Expected
    // values must therefore be written as Python prints them, such as ['region', 'num'] with
    // single quotes and a space after the comma.
    QString py_(const QString& expr, const PyRef& t) {
        return testing::pyText(expr, {{QStringLiteral("t"), t}});
    }
    // Reads the frame in the workspace, not the panel, so a panel that shows the right names over
    // wrong data is still noticed.
    QString fieldsOf(const QString& corto) {
        return py_(QStringLiteral("str(list(t.columns))"), ws->tablas.dframe(corto).data);
    }
    // The dtype name is case-sensitive in the comparisons: Int64 is the pandas type that can hold
    // missing values, int64 the plain one.
    QString typeOf(const QString& corto, const QString& field) {
        // The fixture's field names need no quoting.
        return py_(QStringLiteral("str(t['%1'].dtype)").arg(field), ws->tablas.dframe(corto).data);
    }

    // Column 1 of the panel holds the field name. The result is null when the field is not listed,
    // for instance while a search hides it. Look the row up again after an operation instead of
    // keeping the pointer, because the panel gets rebuilt.
    QTreeWidgetItem* row(const QString& field) const {
        QTreeWidget* panel = uiOf(wb->window()).compa2;
        for (int i = 0; i < panel->topLevelItemCount(); ++i)
            if (panel->topLevelItem(i)->text(1) == field) return panel->topLevelItem(i);
        return nullptr;
    }
    // A missing row yields a text that matches no action, so the comparison fails with a readable
    // message and no null pointer is followed.
    QString actionOf(const QString& field) const {
        QTreeWidgetItem* r = row(field);
        return r ? r->text(3) : QStringLiteral("<no row>");
    }
    // Keeps the order of display, so comparing with a list checks the order of the fields as well
    // as their presence.
    QStringList panelFields() const {
        QStringList out;
        for (int i = 0; i < uiOf(wb->window()).compa2->topLevelItemCount(); ++i)
            out << uiOf(wb->window()).compa2->topLevelItem(i)->text(1);
        return out;
    }
    // The row is made current first because the call that sets the action receives no field name.
    // A failed check returns from this helper only: the test is recorded as failed, but its
    // remaining lines still run.
    void mark(const QString& field, const QString& action) {
        QTreeWidgetItem* r = row(field);
        QVERIFY2(r, qPrintable(field));
        uiOf(w()).compa2->setCurrentItem(r);
        wb->analyst().overview().seleccionar_sugerencia_a(action);
    }
    // An unknown branch gives an empty list, the same as a branch without children, so an empty
    // result means only that no table is shown there.
    QStringList children(const QString& branchId) const {
        QStringList out;
        QTreeWidgetItem* b = wb->window().nodeById(branchId);
        for (int i = 0; b && i < b->childCount(); ++i) out << b->child(i)->text(0);
        return out;
    }
    // Comparing this with a one-element list demands that exactly that node is selected and
    // nothing beside it.
    QStringList selectedNodes() const {
        QStringList out;
        for (QTreeWidgetItem* i : uiOf(wb->window()).tv->selectedItems()) out << i->text(0);
        return out;
    }
    // Two steps are needed: registering puts the table in the workspace, inserting the node makes
    // it visible in the tree. The returned name is the key for both.
    QString addTable(const QString& name, const QString& line) {
        const QString corto = testing::registerTable(*ws, name, line).corto;
        w().insertNode({QStringLiteral("I001"), corto, -1, 1});
        return corto;
    }
    // The comparison also makes sure that an earlier selection was replaced, not extended; the
    // concat tests extend it on purpose with setSelected.
    void select(const QString& branchId, const QString& corto) {
        w().expandir_y_seleccionar_rama(branchId, corto);
        QCOMPARE(selectedNodes(), QStringList{corto});
    }
    // A disabled button ignores a mouse click, so without this check the test would go on and fail
    // later in a less obvious place.
    void click(QPushButton* b) {
        QVERIFY2(b->isEnabled(), qPrintable(b->text()));
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Red text in the status label is how a refused or failed operation shows itself; tests of
    // success require its absence.
    bool red() const { return w_label6Colour() == QColor(Qt::red); }
    QColor w_label6Colour() const { return uiOf(wb->window()).label6->palette().color(QPalette::WindowText); }

private Q_SLOTS:
    // Runs once, before the first test, so Python state in the interpreter is shared by the tests
    // that follow.
    void initTestCase() {
        py = testing::startTestEngine();
    }
    // Runs before each test function and each of its data rows. When a check here fails, Qt Test
    // skips that test, so the tests can rely on ventas being the selected table with its five
    // fields in the panel.
    void init() {
        ws = std::make_unique<Workspace>();
        wb = testing::openWorkbench(*ws);
        QVERIFY(wb);
        // The scale belongs to the new workbench, so it has to be set again each time, before a
        // test triggers Edit.
        wb->tableOps().editDelayScale = kEditDelayScale;
        ventas = addTable(QStringLiteral("ventas"), kVentas);
        select(QStringLiteral("I001"), ventas);
        QCOMPARE(panelFields(), (QStringList{"region", "importe", "cantidad", "fecha", "num"}));
    }
    // The workbench was opened on this workspace and must go before it. The tables, which hold
    // references to Python objects, are then released while the interpreter is alive.
    void cleanup() {
        wb.reset();
        ws->tablas.clear();
        ws.reset();
    }

    // ---- Group by ------------------------------------------------------------------------

    void groupBy_data() {
        QTest::addColumn<QStringList>("marks");  // field=action
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QString>("status");
        // The count column is named after the aggregated field: importe with sum gives importesum,
        // then importesize.
        QTest::newRow("group and aggregation")
            << QStringList{"region=groupby", "importe=sum"}
            << "['region', 'importesum', 'importesize']" << "Groupby processed: 1. ventas_r";
        QTest::newRow("size on the last aggregated field")
            << QStringList{"region=groupby", "importe=sum", "cantidad=mean"}
            << "['region', 'importesum', 'cantidadmean', 'cantidadsize']" << "Groupby processed: 1. ventas_r";
        // With no aggregated field to name it after, the count column is just Size, and the status
        // lists the grouping fields instead of the summary's name. The status is compared
        // character by character.
        QTest::newRow("group fields only")
            << QStringList{"region=groupby", "num=groupby"}
            << "['region', 'num', 'Size']" << "Groupby processed: 1. ventas['region','num']region','num";
        // Without a grouping field the result starts with a column agg, and both the status and
        // the table's name switch from the groupby form to the agg form.
        QTest::newRow("aggregation only")
            << QStringList{"importe=sum"} << "['agg', 'importesum', 'importesize']" << "Agg processed: 1. ventas_";
    }
    void groupBy() {
        QFETCH(QStringList, marks);
        QFETCH(QString, fields);
        QFETCH(QString, status);
        // Each mark is split at the equals sign: region=groupby becomes the field region and the
        // action groupby.
        for (const QString& m : marks) mark(m.section(u'=', 0, 0), m.section(u'=', 1));
        click(uiOf(w()).btng);

        // A single mark stands for aggregation only, which holds for the present data rows; a new
        // row with one grouping mark would need another test here. The leading 2 follows ventas,
        // which is number 1.
        const QString summary = QStringLiteral("2. ventas_") +
                                (marks.size() == 1 ? QStringLiteral("agg_1") : QStringLiteral("gby_1"));
        QCOMPARE(children(QStringLiteral("I003")), QStringList{summary});
        QCOMPARE(selectedNodes(), QStringList{summary});
        QCOMPARE(wb->grid().current_table, summary);
        QCOMPARE(fieldsOf(summary), fields);
        QCOMPARE(uiOf(w()).label6->text(), status);
        QVERIFY(!red());
        // The panel now lists the summary's fields.
        QCOMPARE(QStringLiteral("['") + panelFields().join(QStringLiteral("', '")) + QStringLiteral("']"), fields);
        // Column 0 names the table a field belongs to, so this shows that the panel moved from
        // ventas to the summary.
        QCOMPARE(row(panelFields().first())->text(0), summary);

        // The same marks again replace the summary under its name.
        select(QStringLiteral("I001"), ventas);
        for (const QString& m : marks) mark(m.section(u'=', 0, 0), m.section(u'=', 1));
        click(uiOf(w()).btng);
        QCOMPARE(children(QStringLiteral("I003")), QStringList{summary});
    }

    // Uses the command rather than click(), which insists on an enabled button. The heading is the
    // last log entry, so no pandas line was logged for the refused operation.
    void groupByWithoutMarks() {
        w().command(Command::GroupBy)->trigger();
        QCOMPARE(uiOf(w()).label6->text(), QStringLiteral("Groupby Field are missing."));
        QVERIFY(red());
        QVERIFY(children(QStringLiteral("I003")).isEmpty());
        QCOMPARE(ws->log.entries().back().text, QStringLiteral("# groupby"));
    }

    // ---- Edit ----------------------------------------------------------------------------

    void editRestoresGroupMarks() {
        mark(QStringLiteral("region"), QStringLiteral("groupby"));
        mark(QStringLiteral("importe"), QStringLiteral("sum"));
        click(uiOf(w()).btng);
        const QString summary = QStringLiteral("2. ventas_gby_1");
        QCOMPARE(selectedNodes(), QStringList{summary});
        deshabilitar(uiOf(w()).btng);  // so that the restored marks must enable it

        // Edit starts from the selected summary and leads back to its source table, where the
        // marks that produced it are to be set again.
        w().command(Command::Edit)->trigger();
        // A source of kind "t" is selected at once; its marks come back later.
        QCOMPARE(selectedNodes(), QStringList{ventas});
        // No event loop has run since the trigger, so a delayed mark cannot have arrived yet. The
        // next line does run it, polling until the mark appears or the time limit passes.
        QCOMPARE(actionOf(QStringLiteral("region")), QStringLiteral("..."));
        QTRY_COMPARE(actionOf(QStringLiteral("region")), QStringLiteral("groupby"));
        QCOMPARE(actionOf(QStringLiteral("importe")), QStringLiteral("sum"));
        for (const QString& f : {"cantidad", "fecha", "num"}) QCOMPARE(actionOf(f), QStringLiteral("..."));
        QVERIFY(uiOf(w()).btng->isEnabled());
        // A marked field shows its name in bold, so the restored mark must bring the font along
        // with the action text.
        QVERIFY(row(QStringLiteral("region"))->font(1).bold());

        // The marks are in the search box's list too: a search and its clearing keep them.
        uiOf(w()).search_entry->setText(QStringLiteral("imp"));
        QCOMPARE(panelFields(), QStringList{"importe"});
        uiOf(w()).search_entry->setText(QString());
        QCOMPARE(panelFields(), (QStringList{"region", "importe", "cantidad", "fecha", "num"}));
        QCOMPARE(actionOf(QStringLiteral("importe")), QStringLiteral("sum"));

        // Running it again from the restored marks gives the same summary.
        click(uiOf(w()).btng);
        QCOMPARE(children(QStringLiteral("I003")), QStringList{summary});
    }

    void editOfASummaryOfASummary() {
        // The source is itself a summary: selected after a short delay, under "Groupbys".
        mark(QStringLiteral("region"), QStringLiteral("groupby"));
        mark(QStringLiteral("importe"), QStringLiteral("sum"));
        click(uiOf(w()).btng);
        const QString first = QStringLiteral("2. ventas_gby_1");
        // The panel now lists the first summary's fields, so this groups the summary itself by its
        // count column.
        mark(QStringLiteral("importesize"), QStringLiteral("groupby"));
        click(uiOf(w()).btng);
        // The name is read from the tree instead of being spelled out; value(0) gives an empty
        // string when nothing is selected.
        const QString second = selectedNodes().value(0);
        QVERIFY(second != first);
        QCOMPARE(children(QStringLiteral("I003")), (QStringList{first, second}));

        w().command(Command::Edit)->trigger();
        QCOMPARE(selectedNodes(), QStringList{second});  // not yet
        QTRY_COMPARE(selectedNodes(), QStringList{first});
        QTRY_COMPARE(actionOf(QStringLiteral("importesize")), QStringLiteral("groupby"));
        // region was a grouping field in the first run, so its empty action proves that the marks
        // came from the second summary and not from the first.
        QCOMPARE(actionOf(QStringLiteral("region")), QStringLiteral("..."));
    }

    // The mark on cantidad is there to be lost: if Edit reloaded the panel, it would vanish. Since
    // no change is expected, there is nothing to poll for and the test waits a fixed time.
    void editOfAnImportedTableDoesNothing() {
        mark(QStringLiteral("cantidad"), QStringLiteral("sum"));
        const QString before = uiOf(w()).label6->text();
        w().command(Command::Edit)->trigger();
        QTest::qWait(kPastTheMarks);
        QCOMPARE(selectedNodes(), QStringList{ventas});
        QCOMPARE(actionOf(QStringLiteral("cantidad")), QStringLiteral("sum"));
        QCOMPARE(uiOf(w()).label6->text(), before);
    }

    void editLeftForAnotherTableRestoresNothing() {
        // The user selects another table before the marks come back: they do not land on it.
        const QString otros = addTable(QStringLiteral("otros"), QStringLiteral(
            "otros = pd.DataFrame({'region': ['a'], 'importe': [1.0]})"));
        // The second table shares the field name region on purpose. With other names a late mark
        // would find no row, and the test would pass without proving anything.
        mark(QStringLiteral("region"), QStringLiteral("groupby"));
        click(uiOf(w()).btng);
        w().command(Command::Edit)->trigger();
        select(QStringLiteral("I001"), otros);
        QTest::qWait(kPastTheMarks);
        QCOMPARE(actionOf(QStringLiteral("region")), QStringLiteral("..."));
    }

    // ---- Concat --------------------------------------------------------------------------

    void concat_data() {
        QTest::addColumn<QStringList>("marked");
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QString>("signatureEnd");
        QTest::newRow("nothing marked takes every field") << QStringList{}
            << "['region', 'importe', 'cantidad', 'fecha', 'num']" << "|columns[0, 1, 2, 3, 4]";
        // The signature ends with positions counted from 0 in the first table: region is 0 and
        // cantidad is 2.
        QTest::newRow("marked fields") << QStringList{"region", "cantidad"}
            << "['region', 'cantidad']" << "|columns[0, 2]";
    }
    void concat() {
        QFETCH(QStringList, marked);
        QFETCH(QString, fields);
        QFETCH(QString, signatureEnd);
        // Selecting a second table keeps the panel on ventas's fields.
        const QString otros = addTable(QStringLiteral("otros"), kOtros);
        // setSelected adds to the selection, so ventas stays selected. Index 1 is otros because it
        // was inserted after ventas.
        w().nodeById(QStringLiteral("I001"))->child(1)->setSelected(true);
        QCOMPARE(w().selected_tables(), (QStringList{ventas, otros}));
        for (const QString& f : marked) wb->analyst().overview().actions_tables(row(f));
        click(uiOf(w()).btnd);

        const QStringList concats = children(QStringLiteral("I005"));
        QCOMPARE(concats.size(), 1);
        const QString result = concats.first();
        QCOMPARE(selectedNodes(), QStringList{result});
        QCOMPARE(uiOf(w()).label6->text(), QStringLiteral("Concat: ") + result);
        // The result carries the names of ventas although otros calls its fields p to t, so the
        // columns are matched by position.
        QCOMPARE(fieldsOf(result), fields);
        // Ten rows of ventas and two of otros make 12.
        QCOMPARE(py_(QStringLiteral("str(len(t))"), ws->tablas.dframe(result).data), QStringLiteral("12"));
        QVERIFY(ws->tablas.dframe(result).ope.startsWith(QStringLiteral("concat|1. ventas|2. otros|")));
        QVERIFY(ws->tablas.dframe(result).ope.endsWith(signatureEnd));
    }

    // num is at position 4 while pocos ends at position 1. The operation has to fail as a whole:
    // red status, no node under the branch, and only the heading in the log.
    void concatBeyondTheFieldsOfALaterTable() {
        addTable(QStringLiteral("pocos"), kPocos);
        w().nodeById(QStringLiteral("I001"))->child(1)->setSelected(true);
        wb->analyst().overview().actions_tables(row(QStringLiteral("num")));  // position 4 of 2
        click(uiOf(w()).btnd);
        QVERIFY(red());
        QVERIFY(children(QStringLiteral("I005")).isEmpty());
        QCOMPARE(ws->log.entries().back().text, QStringLiteral("# Concat"));
    }

    // ---- Sample --------------------------------------------------------------------------

    void sample_data() {
        QTest::addColumn<QString>("size");
        QTest::addColumn<bool>("ok");
        QTest::newRow("three of ten") << "3" << true;
        QTest::newRow("placeholder") << "" << false;  // the entry as selection leaves it
        // ventas has 10 rows, so 20 cannot be drawn without repeating some.
        QTest::newRow("more than the rows") << "20" << false;
        QTest::newRow("not a number") << "tres" << false;
    }
    void sample() {
        QFETCH(QString, size);
        QFETCH(bool, ok);
        QCOMPARE(uiOf(w()).entrys->text(), QStringLiteral("sample size"));
        // An empty size in the data means that the entry is left alone, so the button is pressed
        // with the text "sample size" still in it.
        if (!size.isEmpty())
            uiOf(w()).entrys->setText(size);
        click(uiOf(w()).btns);
        if (!ok) {
            QVERIFY(red());
            QVERIFY(children(QStringLiteral("I006")).isEmpty());
            QCOMPARE(selectedNodes(), QStringList{ventas});
            QCOMPARE(ws->log.entries().back().text, QStringLiteral("# Sample"));
            return;
        }
        const QString s = QStringLiteral("2. ventas_sample_1");
        QCOMPARE(children(QStringLiteral("I006")), QStringList{s});
        QCOMPARE(selectedNodes(), QStringList{s});
        QCOMPARE(wb->grid().current_table, s);
        const PyRef drawn = ws->tablas.dframe(s).data;
        // The index of ventas is unique, so a repeated label would mean that the same row was
        // drawn twice.
        QCOMPARE(py_(QStringLiteral("str((len(t), t.index.is_unique))"), drawn), QStringLiteral("(3, True)"));
        QCOMPARE(ws->tablas.dframe(s).ope, QStringLiteral("sample|1. ventas| size: 3"));
        // Only the beginning is compared, because the seed after random_state= is not fixed by the
        // test.
        QVERIFY2(ws->log.entries().back().text.startsWith(
                     QStringLiteral("ventas_sample_1 = ventas.sample(3, random_state=")),
                 qPrintable(ws->log.entries().back().text));
        QCOMPARE(py_(QStringLiteral("str(len(t))"), ws->tablas.dframe(ventas).data), QStringLiteral("10"));

        // Again from the source: the same name, drawn anew.
        select(QStringLiteral("I001"), ventas);
        // Selecting the table put the prompt text back into the entry, so the size must be typed
        // again.
        uiOf(w()).entrys->setText(size);
        click(uiOf(w()).btns);
        QCOMPARE(children(QStringLiteral("I006")), QStringList{s});
    }

    // ---- Reset ---------------------------------------------------------------------------

    void resetAfterAFilter() {
        // The condition keeps the five rows with cantidad 6 to 10. Filter, mark and value entry
        // are all changed first, so that Reset has something to undo in each.
        uiOf(w()).entryc->setText(QStringLiteral("(df['cantidad'] > 5)"));
        QTest::keyClick(uiOf(w()).entryc, Qt::Key_Return);
        QCOMPARE(wb->grid().current_filter, 1);
        mark(QStringLiteral("region"), QStringLiteral("groupby"));
        uiOf(w()).entryv->setText(QStringLiteral("df['x']"));

        click(uiOf(w()).btnr);
        QCOMPARE(wb->grid().current_filter, 0);
        QCOMPARE(wb->grid().current_table, ventas);
        for (const QString& f : panelFields()) QCOMPARE(actionOf(f), QStringLiteral("..."));
        QCOMPARE(uiOf(w()).entryc->text(), QStringLiteral("Filter..."));
        QCOMPARE(uiOf(w()).entryv->text(), QStringLiteral("Value Field..."));
        QCOMPARE(uiOf(w()).entryn->text(), QStringLiteral("Name Field..."));
        QVERIFY(uiOf(w()).entryt->isHidden());
        // The filter never removed rows from the stored table, so all ten are there after the
        // reset.
        QCOMPARE(py_(QStringLiteral("str(len(t))"), ws->tablas.dframe(ventas).data), QStringLiteral("10"));
    }

    // ---- Delete --------------------------------------------------------------------------

    void deleteColumn() {
        QVERIFY(!uiOf(w()).btndc->isEnabled());  // until a row is clicked
        // A real click is sent to the viewport, whose coordinates visualItemRect uses, so that the
        // button is enabled in the same way as for a user.
        const QRect at = uiOf(w()).compa2->visualItemRect(row(QStringLiteral("cantidad")));
        QTest::mouseClick(uiOf(w()).compa2->viewport(), Qt::LeftButton, {}, at.center());
        QVERIFY(w().deleteDeletesColumn());
        click(uiOf(w()).btndc);
        QCOMPARE(fieldsOf(ventas), QStringLiteral("['region', 'importe', 'fecha', 'num']"));
        QCOMPARE(panelFields(), (QStringList{"region", "importe", "fecha", "num"}));
        // The log gets a heading followed by the pandas line, so the last two entries are
        // compared; the tag ties the line to its table.
        const auto& entries = ws->log.entries();
        QCOMPARE(entries.at(entries.size() - 2).text, QStringLiteral("# Delete Column"));
        QCOMPARE(entries.back().text, QStringLiteral("ventas.drop('cantidad', axis=1,inplace=True)"));
        QCOMPARE(entries.back().tag, QStringLiteral("ventas"));
    }

    void deleteRefusedWhileAConditionReadsTheField() {
        // The condition belongs to ventas and its expression reads cantidad, which would no longer
        // resolve once the column was gone.
        ws->xyzcondiciones.push_back({ventas, QStringLiteral("doble"), QStringLiteral("df['cantidad'] * 2"), {}});
        uiOf(w()).compa2->setCurrentItem(row(QStringLiteral("cantidad")));
        click(uiOf(w()).btndc);
        QCOMPARE(uiOf(w()).label6->text(), QStringLiteral("The field: cantidad is referenced in another field."));
        QVERIFY(red());
        QVERIFY(fieldsOf(ventas).contains(QStringLiteral("'cantidad'")));
        QVERIFY(row(QStringLiteral("cantidad")));
    }

    void deleteInConditionModeGoesToTheHook() {
        uiOf(w()).compa2->setCurrentItem(row(QStringLiteral("cantidad")));
        w().setDeleteDeletesColumn(false);
        int asked = 0;
        // The hook replaces the deletion of the column in this mode. The counter shows that one
        // click calls it once, and the field must still be in the table.
        wb->tableOps().deleteCondition = [&asked] { ++asked; };
        click(uiOf(w()).btndc);
        QCOMPARE(asked, 1);
        QVERIFY(fieldsOf(ventas).contains(QStringLiteral("'cantidad'")));
    }

    // ---- Type ----------------------------------------------------------------------------

    void typeChange_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("type");
        // num has a gap in its third row, which is why the expected type is Int64: plain int64 has
        // no place for a missing value.
        QTest::newRow("text to whole numbers") << "num" << "to int" << "Int64";
        QTest::newRow("text to decimals") << "num" << "to float" << "float64";
        QTest::newRow("text to date-time, strict") << "fecha" << "to datetime strict" << "datetime64[ns]";
        // pandas reports columns of Python strings as object.
        QTest::newRow("whole numbers to text") << "cantidad" << "to str" << "object";
        QTest::newRow("whole to decimal numbers") << "cantidad" << "to float" << "float64";
        // 20.5 is no whole number: the fallback drops the fraction.
        QTest::newRow("decimals to whole numbers") << "importe" << "to int" << "int64";
    }
    void typeChange() {
        QFETCH(QString, field);
        QFETCH(QString, action);
        QFETCH(QString, type);
        mark(field, action);
        click(uiOf(w()).btnty);
        // The status ends with a space after the action, as in "Type changed: num:to int ", and
        // the comparison is exact.
        QCOMPARE(uiOf(w()).label6->text(), QStringLiteral("Type changed: ") + field + u':' + action + u' ');
        QVERIFY(!red());
        QCOMPARE(typeOf(ventas, field), type);
        // The panel is rebuilt: the new type, no marks; the tree is untouched.
        QCOMPARE(row(field)->text(2), type);
        QCOMPARE(actionOf(field), QStringLiteral("..."));
        QCOMPARE(selectedNodes(), QStringList{ventas});
        // The type is changed in the table itself: one record before, one after, unlike grouping
        // or sampling, which add a table.
        QCOMPARE(int(ws->tablas.records().size()), 1);
    }

    void typeChangeRefusedWhileAConditionMentionsTheField() {
        ws->xyzcondiciones.push_back({ventas, QStringLiteral("doble"), QStringLiteral("df['num'] * 2"), {}});
        mark(QStringLiteral("num"), QStringLiteral("to int"));
        click(uiOf(w()).btnty);
        QCOMPARE(uiOf(w()).label6->text(), QStringLiteral("num:to int  is no posible, the column: num is in condition"));
        QVERIFY(red());
        // The refusal must come before the conversion, so the column still has the type it was
        // loaded with.
        QCOMPARE(typeOf(ventas, QStringLiteral("num")), QStringLiteral("object"));
    }
};

// Supplies main() with an application object for the widgets. The moc include after it is needed
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestTableOps)
#include "tst_tableopscontroller.moc"
