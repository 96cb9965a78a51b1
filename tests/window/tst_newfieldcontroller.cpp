// The new-field row in the assembled workbench: placeholders and the position rule, fields made
// with and without a condition through the entries and "Do it", the conditions list, loading a
// definition back, deleting one, moving a field, and the value suggestions over the placeholders.
#include "support/testengine.h"
#include "support/testworkbench.h"
#include "support/widgets.h"
#include "core/interpreter.h"
#include "core/workspace.h"
#include "operations/newfield.h"
#include "operations/opfixtures.h"
#include "window/hintentry.h"
#include "window/mainwindow.h"
#include "window/newfieldcontroller.h"
#include "workbench.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <memory>

using namespace tarvo;
using tarvo::testing::uiOf;

// Each test gets a fresh workspace holding one table, ventas, on a shared Python engine. The
// helpers type and click as a user would, and results are checked twice over: in the widgets, and
// in the data itself through small Python expressions.
class TestNewFieldController : public QObject {
    Q_OBJECT

    std::unique_ptr<Interpreter> py;
    // Has to outlive the workbench opened on it, hence the order of these members and of the
    // resets in cleanup().
    std::unique_ptr<Workspace> ws;
    std::unique_ptr<Workbench> bench;
    // Label of the ventas node and also the key by which dframe() finds the table.
    QString corto;

    MainWindow& w() { return bench->window(); }

    // Asks Python for the present column names, in order, instead of trusting what the panel
    // shows. The names are joined with a bar and split again, so a field name containing one would
    // be cut in two.
    QStringList columns() {
        return testing::pyText(QStringLiteral("'|'.join(map(str, df.columns))"),
                               {{QStringLiteral("df"), ws->tablas.dframe(corto).data}})
            .split(u'|');
    }
    // Gives the column as the text of a Python list, such as "[2, 14, 18]", missing values
    // appearing as nan. The field name is put between single quotes, so it must not contain one.
    QString column(const QString& field) {
        return testing::pyText(QStringLiteral("df[%1].tolist()").arg(u'\'' + field + u'\''),
                               {{QStringLiteral("df"), ws->tablas.dframe(corto).data}});
    }
    // Types into an entry as a user does: the focus first, so its placeholder goes.
    void type(QLineEdit* entry, const QString& text) {
        // Focus is what makes an entry drop its placeholder, and only an enabled entry in the
        // active window can get it. The mode button must therefore be pressed before typing.
        entry->setFocus();
        QVERIFY(entry->hasFocus());
        // Clears by keyboard as well, so that an empty `text` leaves the entry really empty. Key
        // events also set off whatever listens for a user's editing, which setText() would pass by
        // in part.
        entry->selectAll();
        QTest::keyClick(entry, Qt::Key_Delete);
        QTest::keyClicks(entry, text);
    }
    // Leaving is the other half of the placeholder rule: an entry left empty gets its hint back at
    // this moment.
    void leave(QLineEdit* entry) {
        entry->clearFocus();
        QVERIFY(!entry->hasFocus());
    }
    // One string for each definition: field, conditions[n], condition and value, joined with bars.
    // Column 0, the table, is left out, and an unconditional field shows as two bars in a row.
    QStringList listed() const {
        QStringList out;
        for (int i = 0; i < uiOf(w_()).compa3->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* r = uiOf(w_()).compa3->topLevelItem(i);
            out << QStringList{r->text(1), r->text(2), r->text(3), r->text(4)}.join(u'|');
        }
        return out;
    }
    // A const way to the window for listed(), since w() is not const.
    MainWindow* w_() const { return &bench->window(); }
    // Reads the entry's "fg" property and not the painted colour. It tells a placeholder from
    // typed text that happens to read the same.
    bool grey(QWidget* entry) const { return entry->property("fg").toString() == u"gray"; }

    // New Field mode, then name, value and (optionally) condition typed, then "Do it".
    void newField(const QString& name, const QString& value, const QString& condition = {}) {
        // Chooses the way in: without a condition through New Field mode, with one through
        // Conditions mode. The mode comes first because the entries start out disabled.
        if (condition.isEmpty()) {
            uiOf(w()).btnn->click();
            // New Field mode keeps the condition entry: the user empties it.
            type(uiOf(w()).entryc, QString());
            // Leaving the emptied entry brings its hint back, so "Do it" finds no condition.
            leave(uiOf(w()).entryc);
        } else {
            uiOf(w()).btnc->click();
            type(uiOf(w()).entryc, condition);
        }
        type(uiOf(w()).entryn, name);
        type(uiOf(w()).entryv, value);
        uiOf(w()).btna->click();
    }

private Q_SLOTS:
    void initTestCase() {
        // Once for the run; the tables made with it last for a single test.
        py = testing::startTestEngine();
    }
    void init() {
        ws = std::make_unique<Workspace>();
        bench = testing::openWorkbench(*ws);
        QVERIFY(bench);
        corto = testing::registerTable(*ws, QStringLiteral("ventas"), testing::ventasLine()).corto;
        w().insertNode({QStringLiteral("I001"), corto, -1, 1});
        w().expandir_y_seleccionar_rama(QStringLiteral("I001"), corto);
        // The fields a to e. The tests below count on these five and on their order.
        QCOMPARE(uiOf(w()).compa2->topLevelItemCount(), 5);
    }
    void cleanup() {
        // The workbench first, then the tables, and last the workspace both depend on; the Python
        // engine is still up throughout.
        bench.reset();
        ws->tablas.clear();
        ws.reset();
    }

    // Follows the entries through three stages: before a mode is chosen, in New Field mode and in
    // Conditions mode.
    void placeholdersComeAndGo() {
        QCOMPARE(uiOf(w()).entryn->text(), kNameHint);
        QCOMPARE(uiOf(w()).entryv->text(), kValueHint);
        QVERIFY(!uiOf(w()).entryn->isEnabled() && !uiOf(w()).btna->isEnabled());

        // New Field mode: placeholders in grey, the position of the selected panel row.
        uiOf(w()).compa2->setCurrentItem(uiOf(w()).compa2->topLevelItem(3));
        // The mode takes the position from the panel row at this moment, so the row has to be
        // chosen first. Row 3, counted from 0, gives "3".
        uiOf(w()).btnn->click();
        QVERIFY(uiOf(w()).entryn->isEnabled() && uiOf(w()).entryv->isEnabled() && uiOf(w()).btna->isEnabled());
        QVERIFY(!uiOf(w()).btng->isEnabled() && !uiOf(w()).btnt->isEnabled());
        QCOMPARE(uiOf(w()).entryn->text(), kNameHint);
        QVERIFY(grey(uiOf(w()).entryn));
        QCOMPARE(uiOf(w()).entrypo->text(), QStringLiteral("3"));

        // The hint is real text in the entry, so gaining focus has to empty it and take the grey
        // away.
        uiOf(w()).entryn->setFocus();
        QCOMPARE(uiOf(w()).entryn->text(), QString());
        QVERIFY(!grey(uiOf(w()).entryn));
        uiOf(w()).entryv->setFocus();  // the name left empty gets its placeholder back
        QCOMPARE(uiOf(w()).entryn->text(), kNameHint);
        QVERIFY(grey(uiOf(w()).entryn));
        QCOMPARE(uiOf(w()).entryv->text(), QString());
        QVERIFY(!uiOf(w()).btnf->isEnabled());  // the value entry holds Filter/Order back
        leave(uiOf(w()).entryv);
        QCOMPARE(uiOf(w()).entryv->text(), kValueHint);
        QVERIFY(uiOf(w()).btnf->isEnabled());

        // Conditions mode: "Position..." until the entry takes the focus, "0" when left empty.
        uiOf(w()).btnc->click();
        QCOMPARE(uiOf(w()).entrypo->text(), kPositionHint);
        QVERIFY(grey(uiOf(w()).entrypo));
        QVERIFY(uiOf(w()).compa3->isVisible() && !uiOf(w()).compa2->isVisible());
        uiOf(w()).entrypo->setFocus();
        // The hint only covered the position: the 3 taken from the panel earlier is still known
        // and comes back with the focus.
        QCOMPARE(uiOf(w()).entrypo->text(), QStringLiteral("3"));
        uiOf(w()).entrypo->clear();
        leave(uiOf(w()).entrypo);
        // Unlike the name and value, a position left empty turns into a usable number and not into
        // its hint.
        QCOMPARE(uiOf(w()).entrypo->text(), QStringLiteral("0"));
    }

    // The Conditions view gives way to the table when the user clicks the selected table again.
    void clickingTheSelectedTableShowsItAgain() {
        // The table must already be selected, because the case depends on the click changing no
        // selection.
        QTreeWidgetItem* item = uiOf(w()).tv->currentItem();
        QVERIFY(item && item->isSelected() && item->text(0) == corto);
        uiOf(w()).btnc->click();
        QVERIFY(uiOf(w()).compa3->isVisible() && !uiOf(w()).compa2->isVisible());

        const QPoint at = uiOf(w()).tv->visualItemRect(item).center();
        // Clicking the selected item sends no selection change, so the view has to react to the
        // click itself.
        QTest::mouseClick(uiOf(w()).tv->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(uiOf(w()).tv->selectedItems(), QList<QTreeWidgetItem*>{item});
        QVERIFY(uiOf(w()).compa2->isVisible() && !uiOf(w()).compa3->isVisible());
        QCOMPARE(uiOf(w()).compa2->topLevelItemCount(), 5);
        QVERIFY(uiOf(w()).btnn->isEnabled() && uiOf(w()).btnc->isEnabled() && !uiOf(w()).btna->isEnabled());
        QCOMPARE(uiOf(w()).entryn->text(), kNameHint);
    }

    void fieldsWithAndWithoutConditionAreListed() {
        // The name is tidied on the way: the space is dropped and a "t" is put before the leading
        // digit, giving t2024total.
        newField(QStringLiteral("2024 total"), QStringLiteral("df['b'] * 2"));
        QCOMPARE(uiOf(w()).label6->text(), QStringLiteral("Column: t2024total , successfully generated."));
        QCOMPARE(columns().first(), QStringLiteral("t2024total"));  // position 0: first
        // Twice column b, whose ten values are 1, 7, 9, 3, 6, 10, 2, 5, 5 and 8.
        QCOMPARE(column(QStringLiteral("t2024total")),
                 QStringLiteral("[2, 14, 18, 6, 12, 20, 4, 10, 10, 16]"));
        QVERIFY(uiOf(w()).compa2->isVisible());
        QCOMPARE(uiOf(w()).compa2->topLevelItemCount(), 6);

        // With a condition and the position placeholder: the new field goes last, "0" shown.
        newField(QStringLiteral("big"), QStringLiteral("'yes'"), QStringLiteral("(df['b'] > 6)"));
        QCOMPARE(uiOf(w()).label6->text(), QStringLiteral("Column: big , successfully generated."));
        QCOMPARE(uiOf(w()).entrypo->text(), QStringLiteral("0"));
        QCOMPARE(columns().last(), QStringLiteral("big"));
        // Only 7, 9, 10 and 8 exceed 6. The 6 itself does not, and rows outside the condition are
        // left without a value.
        QCOMPARE(column(QStringLiteral("big")),
                 QStringLiteral("[nan, 'yes', 'yes', nan, nan, 'yes', nan, nan, nan, 'yes']"));
        QVERIFY(uiOf(w()).btnc->isEnabled());

        uiOf(w()).btnc->click();
        QVERIFY(uiOf(w()).compa3->isVisible());
        // The list keeps the order of creation and counts from 1, wherever the columns stand in
        // the table.
        QCOMPARE(listed(), (QStringList{
                               QStringLiteral("t2024total|conditions[1]||df['b'] * 2"),
                               QStringLiteral("big|conditions[2]|(df['b'] > 6)|'yes'")}));
        QCOMPARE(uiOf(w()).compa3->topLevelItem(0)->text(0), corto);  // the hidden table column

        // Selecting the table again fills the list, but shows the field overview.
        uiOf(w()).tv->clearSelection();
        // The selection was cleared first, since selecting a table that is already selected would
        // change nothing.
        w().expandir_y_seleccionar_rama(QStringLiteral("I001"), corto);
        QVERIFY(uiOf(w()).compa2->isVisible() && !uiOf(w()).compa3->isVisible());
        QCOMPARE(listed().size(), 2);
    }

    // Two definitions are needed: `big` has a condition and `tag` has none, and each must load its
    // own state into the same entries.
    void selectedDefinitionLoadsBackAndUpdates() {
        newField(QStringLiteral("big"), QStringLiteral("'yes'"), QStringLiteral("(df['b'] > 6)"));
        newField(QStringLiteral("tag"), QStringLiteral("'t'"));
        uiOf(w()).btnc->click();
        QVERIFY(!uiOf(w()).btndc->isEnabled());
        // Making a row current is what loads it and lets it be deleted.
        uiOf(w()).compa3->setCurrentItem(uiOf(w()).compa3->topLevelItem(0));
        QVERIFY(uiOf(w()).btndc->isEnabled());
        QCOMPARE(uiOf(w()).entryn->text(), QStringLiteral("big"));
        QCOMPARE(uiOf(w()).entryv->text(), QStringLiteral("'yes'"));
        QCOMPARE(uiOf(w()).entryc->text(), QStringLiteral("(df['b'] > 6)"));
        // The position is worked out from the table as it is now, because adding `tag` may have
        // moved `big`.
        QCOMPARE(uiOf(w()).entrypo->text(), QString::number(columns().indexOf(QStringLiteral("big"))));
        QVERIFY(!grey(uiOf(w()).entryn) && !grey(uiOf(w()).entryv));

        // Same condition: the record takes the new value in place.
        type(uiOf(w()).entryv, QStringLiteral("'no'"));
        uiOf(w()).btna->click();
        QCOMPARE(uiOf(w()).label6->text(), QStringLiteral("Column: big , successfully generated."));
        // Still two: the update replaced the record of `big` and added no third.
        QCOMPARE(ws->xyzcondiciones.size(), std::size_t(2));
        QCOMPARE(ws->xyzcondiciones.front().valor, QStringLiteral("'no'"));

        // An unconditional definition loads with the condition entry back on its placeholder.
        uiOf(w()).btnc->click();
        uiOf(w()).compa3->setCurrentItem(uiOf(w()).compa3->topLevelItem(1));
        QCOMPARE(uiOf(w()).entryn->text(), QStringLiteral("tag"));
        // The condition of `big` was in this entry a moment ago. Left there, it would be applied
        // to `tag` at the next "Do it".
        QCOMPARE(uiOf(w()).entryc->text(), kFilterHint);
    }

    // `more` is computed from `total`, so the order of deletion counts: `total` is refused while
    // `more` is listed, and `more` itself can go.
    void deletingRespectsReferences() {
        newField(QStringLiteral("total"), QStringLiteral("df['b'] * 2"));
        newField(QStringLiteral("more"), QStringLiteral("df['total'] + 1"));
        uiOf(w()).btnc->click();
        QCOMPARE(listed().size(), 2);

        uiOf(w()).compa3->setCurrentItem(uiOf(w()).compa3->topLevelItem(0));
        bench->newFields().deleteCondition();
        // The refusal names the field and marks the status as failed, and the list must be
        // unchanged after it.
        QCOMPARE(uiOf(w()).label6->text(), QStringLiteral("The field: total is referenced in another field."));
        QCOMPARE(w().statusFailed(), true);
        QCOMPARE(listed().size(), 2);

        uiOf(w()).compa3->setCurrentItem(uiOf(w()).compa3->topLevelItem(1));
        bench->newFields().deleteCondition();
        QCOMPARE(listed(), QStringList{QStringLiteral("total|conditions[1]||df['b'] * 2")});
        QVERIFY(uiOf(w()).compa3->isVisible());
        QVERIFY(!uiOf(w()).btndc->isEnabled());
        // Deleting takes away the definition, not the column already computed from it.
        QVERIFY(columns().contains(QStringLiteral("more")));  // its values stay

        // Nothing focused: nothing happens.
        const auto before = ws->xyzcondiciones.size();
        uiOf(w()).compa3->setCurrentItem(nullptr);
        bench->newFields().deleteCondition();
        QCOMPARE(ws->xyzcondiciones.size(), before);
    }

    // A failed "Do it" leaves the typed text where it was, so that the user can correct one entry
    // and try again.
    void failureKeepsTheRow() {
        uiOf(w()).btnn->click();
        type(uiOf(w()).entryn, QStringLiteral("x"));
        uiOf(w()).btna->click();  // the value is still the placeholder
        QVERIFY(w().statusFailed());
        QVERIFY(uiOf(w()).label6->text().startsWith(QStringLiteral("error: Value Field... error: ")));
        QCOMPARE(uiOf(w()).entryn->text(), QStringLiteral("x"));
        // The failure came before the table was touched, so no half-made column stays behind.
        QVERIFY(!columns().contains(QStringLiteral("x")));

        type(uiOf(w()).entryv, QStringLiteral("1"));
        // The value is good this time, which leaves the position that is not a number as the cause
        // of the failure.
        type(uiOf(w()).entrypo, QStringLiteral("abc"));
        uiOf(w()).btna->click();
        QVERIFY(w().statusFailed());
        QCOMPARE(uiOf(w()).entrypo->text(), QStringLiteral("abc"));
    }

    // The strings are object names, by which the test finds the entry to press Return in.
    void returnRunsDoIt_data() {
        QTest::addColumn<QString>("entry");
        QTest::newRow("value") << QStringLiteral("entryv");
        QTest::newRow("name") << QStringLiteral("entryn");
        QTest::newRow("position") << QStringLiteral("entrypo");
    }
    void returnRunsDoIt() {
        QFETCH(QString, entry);
        uiOf(w()).btnn->click();
        type(uiOf(w()).entryn, QStringLiteral("one"));
        type(uiOf(w()).entryv, QStringLiteral("1"));
        auto* target = w().findChild<QLineEdit*>(entry);
        QVERIFY(target);
        // Name and value are both filled in before the focus moves, so only the entry that
        // receives Return differs between the rows.
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);
        QCOMPARE(uiOf(w()).label6->text(), QStringLiteral("Column: one , successfully generated."));
        // Once only: one comment line for the one Do it.
        int comments = 0;
        // Each "Do it" writes this line once. Were Return handled by both the entry and the
        // button, the count would be 2 although the final message looks the same.
        for (const auto& e : ws->log.entries())
            comments += e.text == QStringLiteral("# New/Update Column Save");
        QCOMPARE(comments, 1);
    }

    // With name and value left on their placeholders, "Do it" moves the field selected in the
    // panel and creates nothing.
    void movingTheSelectedField() {
        uiOf(w()).compa2->setCurrentItem(uiOf(w()).compa2->topLevelItem(2));  // field c
        uiOf(w()).btnn->click();
        QCOMPARE(uiOf(w()).entrypo->text(), QStringLiteral("2"));
        type(uiOf(w()).entrypo, QStringLiteral("0"));
        uiOf(w()).btna->click();
        // Only c changes place; the other four keep their order behind it.
        QCOMPARE(columns(), (QStringList{QStringLiteral("c"), QStringLiteral("a"),
                                         QStringLiteral("b"), QStringLiteral("d"),
                                         QStringLiteral("e")}));
        // Python evaluates the pop before it runs the insert, so c is already out of the table
        // when it is put back at 0 and does not clash with itself.
        QCOMPARE(ws->log.entries().back().text, QStringLiteral("ventas.insert(0,'c',ventas.pop('c'))"));
        // New Field mode again, the panel rebuilt in the new order.
        QCOMPARE(uiOf(w()).compa2->topLevelItem(0)->text(1), QStringLiteral("c"));
        QCOMPARE(uiOf(w()).entryn->text(), kNameHint);
    }

    // The hint is real text, so it must be gone before the first key or the suggestions would be
    // matched against it.
    void suggestionsWorkOverThePlaceholder() {
        uiOf(w()).btnn->click();
        QCOMPARE(uiOf(w()).entryv->text(), kValueHint);
        uiOf(w()).entryv->setFocus();
        QTest::keyClicks(uiOf(w()).entryv, QStringLiteral("df['b"));
        QVERIFY(uiOf(w()).listbox->isVisible());
        QListWidgetItem* item = nullptr;
        // Looks the suggestion up by its text, so the test does not depend on its place in the
        // list.
        for (int i = 0; i < uiOf(w()).listbox->count(); ++i)
            if (uiOf(w()).listbox->item(i)->text() == QStringLiteral("df['b']"))
                item = uiOf(w()).listbox->item(i);
        QVERIFY(item);
        // Making the item current is enough to choose it; the whole suggestion then replaces the
        // unfinished "df['b".
        uiOf(w()).listbox->setCurrentItem(item);
        QCOMPARE(uiOf(w()).entryv->text(), QStringLiteral("df['b']"));
        QVERIFY(!grey(uiOf(w()).entryv));

        // Chosen, then Do it: the suggestion list goes away.
        type(uiOf(w()).entryn, QStringLiteral("copy"));
        uiOf(w()).btna->click();
        QCOMPARE(uiOf(w()).label6->text(), QStringLiteral("Column: copy , successfully generated."));
        QVERIFY(uiOf(w()).listbox->isHidden());
        // Comparing the two columns shows that the suggestion ran as an expression and was not
        // stored as text.
        QCOMPARE(column(QStringLiteral("copy")), column(QStringLiteral("b")));
    }
};

// Makes the program's main() with its application object. The moc output is included afterwards
// because the class lives in this source file.
QTEST_MAIN(TestNewFieldController)
#include "tst_newfieldcontroller.moc"
