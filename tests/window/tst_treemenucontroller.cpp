// The tree's context menu in the assembled workbench: which menu each kind of node gets, the
// recycle bin and "Restore", Process folders (add, rename, move into, also from "Move"), deleting
// with and without a dependent, and folders and bin surviving a save and a reload.
#include "support/testengine.h"
#include "support/testworkbench.h"
#include "support/widgets.h"
#include "core/interpreter.h"
#include "core/parquetbridge.h"
#include "core/workspace.h"
#include "operations/opfixtures.h"
#include "window/codeview.h"
#include "window/mainwindow.h"
#include "window/projectcontroller.h"
#include "window/treemenucontroller.h"
#include "workbench.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>
#include <memory>

using namespace tarvo;
using tarvo::testing::uiOf;

namespace {

// A null parent gives an empty list, just like a parent without children.
QStringList childTexts(const QTreeWidgetItem* parent) {
    QStringList out;
    for (int i = 0; parent && i < parent->childCount(); ++i) out << parent->child(i)->text(0);
    return out;
}

// No menu gives an empty list, which lets menuByNodeKind compare "no menu opened" with the same
// line as a menu's entries.
QStringList entryTexts(const QMenu* menu) {
    QStringList out;
    if (menu)
        for (const QAction* a : menu->actions()) out << a->text();
    return out;
}

// The expected texts are taken from the program's own entry lists. The tests therefore check which
// menu opens and where "Restore" stands (last), not the wording of the entries.
QStringList generalTexts(bool withRestore) {
    QStringList out;
    for (const MenuEntry& e : generalMenuEntries()) out << e.text;
    if (withRestore) out << restoreEntry().text;
    return out;
}

}  // namespace

// Drives the assembled workbench as a user would: a right click is emitted on the tree, the
// controller's opened menu is read, and an entry is triggered by its text. The interpreter is
// started once for the whole run, while workspace, workbench and temporary directory are built per
// test, except for the rows that share them. Tests look nodes up again by text after each move,
// because moving or reloading may replace them.
class TestTreeMenuController : public QObject {
    Q_OBJECT

    std::unique_ptr<Interpreter> py;
    // Members are destroyed in reverse order, so the workspace, whose tables hold Python objects,
    // goes before the interpreter.
    std::unique_ptr<Workspace> ws;
    std::unique_ptr<Workbench> bench;
    std::unique_ptr<QTemporaryDir> tmp;
    QString originalDir;
    // Stays true unless the probe in initTestCase() fails. Only the save and reload test reads it.
    bool parquet = true;
    QByteArray sharedBy;  // the test function whose rows go on with the current workbench

    MainWindow& w() { return bench->window(); }
    TreeMenuController& menu() { return bench->treeMenu(); }
    QTreeWidgetItem* node(const QString& id) { return w().nodeById(id); }
    // Looks at direct children only and returns the first with exactly this text. A missing parent
    // and a missing text both give null.
    QTreeWidgetItem* child(const QString& parentId, const QString& text) {
        QTreeWidgetItem* p = node(parentId);
        for (int i = 0; p && i < p->childCount(); ++i)
            if (p->child(i)->text(0) == text) return p->child(i);
        return nullptr;
    }
    QTreeWidgetItem* folder(const QString& text) { return child(QStringLiteral("I009"), text); }

    // A right click on `item` (none: empty space below the nodes).
    QMenu* rightClick(QTreeWidgetItem* item) {
        // Three pixels above the lower edge of the viewport. This counts as empty space only while
        // the nodes do not reach that far down.
        QPoint pos(5, uiOf(w()).tv->viewport()->height() - 3);
        if (item) {
            // Scrolling comes first because visualItemRect() is given in viewport coordinates and
            // is of no use for a node outside the visible part.
            uiOf(w()).tv->scrollToItem(item);
            pos = uiOf(w()).tv->visualItemRect(item).center();
        }
        Q_EMIT uiOf(w()).tv->customContextMenuRequested(pos);
        QMenu* opened = menu().openedMenu();
        // Hides the popup so that it does not stay open over the next step. Its actions can still
        // be read and triggered.
        if (opened) opened->hide();
        return opened;
    }
    // QVERIFY2 and QFAIL return from this helper only. After a missing menu or entry the test is
    // marked as failed, but the caller runs on with its next line.
    void choose(QTreeWidgetItem* item, const QString& entry) {
        QMenu* m = rightClick(item);
        QVERIFY2(m, qPrintable(entry));
        for (QAction* a : m->actions())
            if (a->text() == entry) {
                a->trigger();
                return;
            }
        QFAIL(qPrintable(QStringLiteral("no entry ") + entry));
    }
    // Selects one by one, so the list's order is the order of selection. Each pointer is used
    // unchecked: a null from child() must not get in here.
    void select(const QList<QTreeWidgetItem*>& items) {
        uiOf(w()).tv->clearSelection();
        for (QTreeWidgetItem* i : items) i->setSelected(true);
    }
    // The menu entry can only create a folder called "Subprocess", so another name takes a second
    // step through the rename form. Returns the new folder's node id, or an empty string if that
    // form does not open.
    QString addFolder(const QString& name) {
        choose(node(QStringLiteral("I009")), QStringLiteral("➕ Add subprocess"));
        // A new folder is appended, so it is the last child even when another folder has the same
        // text.
        QTreeWidgetItem* added = node(QStringLiteral("I009"))->child(node(QStringLiteral("I009"))->childCount() - 1);
        if (name == QLatin1String("Subprocess")) return added->data(0, kNodeIdRole).toString();
        choose(added, QStringLiteral("✏️ Rename"));
        QDialog* form = menu().renameForm();
        if (!form) return {};
        auto* entry = form->findChild<QLineEdit*>(QStringLiteral("rename_entry"));
        entry->setText(name);
        // Confirms with the Return key. The button, which is the other way to confirm, is covered
        // by foldersRenameAndMove.
        QTest::keyClick(entry, Qt::Key_Return);
        return added->data(0, kNodeIdRole).toString();
    }
    void moveSelectedTo(const QString& folderName) {
        // The trigger has to return while the form is open: the following lines fill it in and
        // confirm it from the same thread.
        w().command(Command::Move)->trigger();
        QDialog* form = menu().moveForm();
        QVERIFY(form);
        form->findChild<QComboBox*>(QStringLiteral("move_list"))->setCurrentText(folderName);
        form->findChild<QPushButton*>(QStringLiteral("move_confirm"))->click();
        // The form goes away only after further events. QTRY_VERIFY runs the event loop until
        // then, so the next caller does not meet the old form.
        QTRY_VERIFY(!menu().moveForm());
    }
    QString status() { return uiOf(w()).label6->text(); }
    void tearDown() {
        // The order matters: the workbench was built on *ws and goes first, then the tables
        // release their Python objects, then the workspace. The null check is needed because
        // init() also calls this before anything was built, and cleanupTestCase() may call it
        // after everything is gone.
        bench.reset();
        if (ws) ws->tablas.clear();
        ws.reset();
        // Leaves the temporary directory before removing it, as some platforms refuse to delete
        // the current directory.
        QDir::setCurrent(originalDir);
        tmp.reset();
    }
    bool red() { return w().statusFailed(); }

    // ventas and clientes under Tables, and a merge of both under Merges.
    void fill() {
        // registerTable() adds the record only, so the node is inserted by hand. Its text has to
        // repeat the number given on registration, or the node would not lead to its table.
        testing::registerTable(*ws, QStringLiteral("ventas"), testing::ventasLine());
        w().insertNode({QStringLiteral("I001"), QStringLiteral("1. ventas"), -1, 1});
        testing::registerTable(*ws, QStringLiteral("clientes"),
                               QStringLiteral("clientes = pd.DataFrame({'b': [1, 7], 'n': ['p', 'q']})"));
        w().insertNode({QStringLiteral("I001"), QStringLiteral("2. clientes"), -1, 1});
        // The namespace is new, so ventas has to be created again in it. The "merge" is simply the
        // first two rows of ventas: the tests need a table with a real frame, not a correct merge
        // result.
        const Namespace ns = py->freshNamespace();
        py->exec(testing::ventasLine() + QStringLiteral("\nventas_clientes = ventas.head(2)"), ns);
        tabla merged;
        merged.data = py->get(ns, QStringLiteral("ventas_clientes"));
        merged.nombre = QStringLiteral("ventas_clientes");
        merged.tipo = QStringLiteral("j");
        // Names both sources by their full node texts. The deletion tests build on this link
        // between the merge and its tables.
        merged.ope = QStringLiteral("merge|1. ventas|2. clientes|b|b|inner");
        merged.color = 2;
        NodeRequest r;
        r.parentId = QStringLiteral("I002");
        // Registered third, hence "3. ventas_clientes", the text the tests look for.
        ws->tablas.registerByName(std::move(merged), [] { return 2; }, r, w().nodeInserter());
        ws->log.append(QStringLiteral("ventas_clientes = ventas.merge(clientes, on='b')"),
                       QStringLiteral("ventas_clientes"));
    }

private Q_SLOTS:
    void initTestCase() {
        py = testing::startTestEngine(true);
        // Has to be read before init() changes the current directory for the first time.
        originalDir = QDir::currentPath();
        QTemporaryDir probe;
        try {
            // Writing a one-row frame shows whether the interpreter has a Parquet engine. Without
            // one, pandas raises an error, and the reload test is skipped instead of failing.
            py->exec(QStringLiteral("pd.DataFrame({'a': [1]}).to_parquet('%1', index=False)")
                         .arg(probe.filePath(QStringLiteral("p.parquet"))),
                     py->freshNamespace());
        } catch (const PyError&) {
            parquet = false;
        }
    }
    // The rows of menuByNodeKind only look at menus: they share one workbench (built for the
    // first row, built again after a failed one) instead of assembling one each.
    void init() {
        // Returns early for a further row of the same function: "Tables branch" builds the
        // workbench and "Merges branch" goes on with it, while recycleAndRestore has another name
        // and gets a new one.
        if (bench && sharedBy == QTest::currentTestFunction()) return;
        // The workbench shared by the last row of menuByNodeKind is still up at this point and has
        // to go before a new one is built.
        tearDown();
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
        // Entries that write beside the program ("Code", the mail's attachment) write here.
        QVERIFY(QDir::setCurrent(tmp->path()));
        ws = std::make_unique<Workspace>();
        bench = testing::openWorkbench(*ws);
        QVERIFY(bench);
        // The forms are placed relative to the pointer. A fixed point makes their positions
        // predictable wherever the real mouse is.
        menu().pointer = [] { return QPoint(400, 500); };
        fill();
        // Checks the number given to the merge, because the tests below have these texts written
        // into them.
        QCOMPARE(childTexts(node(QStringLiteral("I002"))), QStringList{QStringLiteral("3. ventas_clientes")});
    }
    void cleanup() {
        // Cleared first, so that a failed row or any other test leaves it empty and the next
        // init() builds afresh.
        sharedBy.clear();
        if (QTest::currentTestFunction() == QByteArray("menuByNodeKind") && !QTest::currentTestFailed())
            sharedBy = QTest::currentTestFunction();
        else
            tearDown();
    }
    // Takes down a shared workbench that no later init() removed, as when menuByNodeKind is the
    // last or the only function run.
    void cleanupTestCase() { tearDown(); }

    void menuByNodeKind_data() {
        QTest::addColumn<QString>("where");  // parent id / node text, "" for empty space
        QTest::addColumn<QStringList>("entries");
        const QStringList none;
        QTest::newRow("Tables branch") << QStringLiteral("/I001") << none;
        QTest::newRow("Merges branch") << QStringLiteral("/I002") << none;
        QTest::newRow("empty space") << QString() << none;
        QTest::newRow("table") << QStringLiteral("I001/1. ventas") << generalTexts(false);
        QTest::newRow("merge") << QStringLiteral("I002/3. ventas_clientes") << generalTexts(false);
        // The branch itself must not bring in "Restore". The last row runs on the same workbench
        // and still expects the list without it.
        QTest::newRow("Recycle branch") << QStringLiteral("/I008") << generalTexts(false);
        QTest::newRow("Process branch") << QStringLiteral("/I009")
                                        << QStringList{QStringLiteral("➕ Add subprocess")};
        QTest::newRow("Process folder") << QStringLiteral("I009/Subprocess")
                                        << QStringList{QStringLiteral("✏️ Rename")};
        // Only a node is inserted for this one, with no table registered behind it, so the menu
        // has to be found without a record.
        QTest::newRow("mail table") << QStringLiteral("folder/4. Email_Sending_Table")
                                    << QStringList{QStringLiteral("Delete Email...")};
        QTest::newRow("table in a folder") << QStringLiteral("folder/2. clientes")
                                           << generalTexts(false);
    }
    void menuByNodeKind() {
        QFETCH(QString, where);
        QFETCH(QStringList, entries);
        if (!folder(QStringLiteral("Subprocess"))) {  // the first row of the shared workbench
            addFolder(QStringLiteral("Subprocess"));
            QTreeWidgetItem* sub = folder(QStringLiteral("Subprocess"));
            QVERIFY(sub);
            // A mail log node and a table inside the folder.
            w().insertNode({sub->data(0, kNodeIdRole).toString(), QStringLiteral("4. Email_Sending_Table"), -1, {}});
            // From here on clientes is in the folder, which is why the rows use "1. ventas" for a
            // table under Tables.
            select({child(QStringLiteral("I001"), QStringLiteral("2. clientes"))});
            moveSelectedTo(QStringLiteral("Subprocess"));
        }
        QTreeWidgetItem* sub = folder(QStringLiteral("Subprocess"));
        QVERIFY(sub);

        QTreeWidgetItem* item = nullptr;
        if (!where.isEmpty()) {
            // Splits at the first slash: "I002/3. ventas_clientes" gives parent "I002" and text
            // "3. ventas_clientes". "/I001" gives an empty parent, and then the text is the id of
            // the branch itself. An empty `where` skips this, and the null item means a click on
            // empty space.
            const QString parent = where.section(u'/', 0, 0);
            const QString text = where.section(u'/', 1);
            if (parent.isEmpty()) item = node(text);
            else if (parent == QLatin1String("folder")) item = child(sub->data(0, kNodeIdRole).toString(), text);
            else item = child(parent, text);
            QVERIFY(item);
        }
        // Clears the selection and the remembered id, so that leftovers of the setup or of an
        // earlier row cannot satisfy the checks below.
        uiOf(w()).tv->clearSelection();
        ws->session_state.selected_item.clear();
        QMenu* opened = rightClick(item);
        QCOMPARE(entryTexts(opened), entries);
        if (opened) {
            // The node became the only selected one and is remembered.
            QCOMPARE(uiOf(w()).tv->selectedItems(), QList<QTreeWidgetItem*>{item});
            QCOMPARE(ws->session_state.selected_item, item->data(0, kNodeIdRole).toString());
        } else {
            // Without a menu the click selects nothing, even if it hit a branch.
            QVERIFY(uiOf(w()).tv->selectedItems().isEmpty());
        }
    }

    void recycleAndRestore() {
        QTreeWidgetItem* ventas = child(QStringLiteral("I001"), QStringLiteral("1. ventas"));
        choose(ventas, QStringLiteral("Recycle..."));
        QCOMPARE(childTexts(node(QStringLiteral("I001"))), QStringList{QStringLiteral("2. clientes")});
        QCOMPARE(childTexts(node(QStringLiteral("I008"))), QStringList{QStringLiteral("1. ventas")});
        // The bin is noted as a prefix of the type, "t" becoming "recycle|t". What follows the bar
        // is the original type, which "Restore" brings back.
        QCOMPARE(ws->tablas.dframe(QStringLiteral("1. ventas")).tipo, QStringLiteral("recycle|t"));
        QVERIFY(!generalTexts(false).contains(QStringLiteral("Restore")));
        // The click that chose "Recycle..." hit a node still under Tables, so it must not have
        // added "Restore" to the menu.
        QCOMPARE(entryTexts(menu().generalMenu()), generalTexts(false));

        // The first right click in the bin adds "Restore" for good.
        QTreeWidgetItem* binned = child(QStringLiteral("I008"), QStringLiteral("1. ventas"));
        QCOMPARE(entryTexts(rightClick(binned)), generalTexts(true));
        choose(binned, QStringLiteral("Restore"));
        QCOMPARE(childTexts(node(QStringLiteral("I008"))), QStringList());
        // A restored node is appended: "1. ventas" was first before and now comes after "2.
        // clientes".
        QCOMPARE(childTexts(node(QStringLiteral("I001"))),
                 (QStringList{QStringLiteral("2. clientes"), QStringLiteral("1. ventas")}));
        QCOMPARE(ws->tablas.dframe(QStringLiteral("1. ventas")).tipo, QStringLiteral("t"));

        // Under Tables "Restore" is there too, and changes nothing.
        QTreeWidgetItem* clientes = child(QStringLiteral("I001"), QStringLiteral("2. clientes"));
        QCOMPARE(entryTexts(rightClick(clientes)), generalTexts(true));
        choose(clientes, QStringLiteral("Restore"));
        QCOMPARE(childTexts(node(QStringLiteral("I001"))).size(), 2);
        QCOMPARE(ws->tablas.dframe(QStringLiteral("2. clientes")).tipo, QStringLiteral("t"));

        // A merge goes back under Merges.
        choose(child(QStringLiteral("I002"), QStringLiteral("3. ventas_clientes")), QStringLiteral("Recycle..."));
        // Its type is "j" and not "t", so the way back has to lead to I002 instead of I001.
        choose(child(QStringLiteral("I008"), QStringLiteral("3. ventas_clientes")), QStringLiteral("Restore"));
        QCOMPARE(childTexts(node(QStringLiteral("I002"))), QStringList{QStringLiteral("3. ventas_clientes")});
    }

    void foldersRenameAndMove() {
        // Nothing selected, then no folder to go to.
        uiOf(w()).tv->clearSelection();
        w().command(Command::Move)->trigger();
        // The selection is checked before the folders: with neither of the two present, this
        // message comes first.
        QCOMPARE(status(), QStringLiteral("⚠ Select one or more items to move."));
        QVERIFY(red() && !menu().moveForm());
        select({child(QStringLiteral("I001"), QStringLiteral("1. ventas"))});
        w().command(Command::Move)->trigger();
        // Now a table is selected, so the missing folders are the reason. Both refusals leave the
        // form closed.
        QCOMPARE(status(), QStringLiteral("⚠ No available destination folders under I009."));
        QVERIFY(!menu().moveForm());

        addFolder(QStringLiteral("Subprocess"));
        QTreeWidgetItem* sub = folder(QStringLiteral("Subprocess"));
        QVERIFY(sub && sub->isExpanded() && !sub->icon(0).isNull());

        // Rename: a blank name keeps the form open; a real one renames and closes it.
        choose(sub, QStringLiteral("✏️ Rename"));
        QDialog* form = menu().renameForm();
        QVERIFY(form && form->isVisible() && form->isModal());
        QCOMPARE(form->windowTitle(), QStringLiteral("Rename..."));
        QCOMPARE(form->size(), QSize(240, 120));
        // Worked out from the pointer set in init(): 400 + 50 and 500 - 100.
        QCOMPARE(form->pos(), QPoint(450, 400));
        auto* entry = form->findChild<QLineEdit*>(QStringLiteral("rename_entry"));
        QCOMPARE(entry->text(), QStringLiteral("Subprocess"));
        entry->setText(QStringLiteral("   "));
        form->findChild<QPushButton*>(QStringLiteral("rename_confirm"))->click();
        // The blank name is refused without closing, so the same form and entry can be used again
        // for the real name.
        QVERIFY(menu().renameForm() && form->isVisible());
        QCOMPARE(sub->text(0), QStringLiteral("Subprocess"));
        entry->setText(QStringLiteral("  Ventas 2024 "));
        form->findChild<QPushButton*>(QStringLiteral("rename_confirm"))->click();
        // The name is stored without the surrounding spaces: "  Ventas 2024 " becomes "Ventas
        // 2024".
        QCOMPARE(sub->text(0), QStringLiteral("Ventas 2024"));
        // The form disappears only after further events. The pointers `form` and `entry` must not
        // be used after this line.
        QTRY_VERIFY(!menu().renameForm());

        // Two tables at once through the menu's entry; the move form lists the folder.
        select({child(QStringLiteral("I001"), QStringLiteral("1. ventas")),
                child(QStringLiteral("I001"), QStringLiteral("2. clientes"))});
        menu().pointer = [] { return QPoint(200, 500); };
        // Uses the menu's command here, while the other moves use Command::Move. Both have to open
        // the same form.
        w().command(Command::MoveToFolder)->trigger();
        QDialog* move = menu().moveForm();
        QVERIFY(move && move->isModal());
        QCOMPARE(move->size(), QSize(500, 200));
        QCOMPARE(move->pos(), QPoint(250, 200));  // pointer at x 200: 50 right, 300 up
        auto* list = move->findChild<QComboBox*>(QStringLiteral("move_list"));
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->currentText(), QStringLiteral("Ventas 2024"));
        // Free text gets into the list only because it is editable. In a fixed list this call
        // would change nothing, "Ventas 2024" would stay chosen, and the click would move the
        // tables after all.
        list->setCurrentText(QStringLiteral("nowhere"));
        move->findChild<QPushButton*>(QStringLiteral("move_confirm"))->click();
        QCOMPARE(childTexts(sub), QStringList());  // a name of no folder does nothing
        list->setCurrentText(QStringLiteral("Ventas 2024"));
        // The second click works on the same form, which stayed open after the unknown name.
        move->findChild<QPushButton*>(QStringLiteral("move_confirm"))->click();
        QCOMPARE(childTexts(sub), (QStringList{QStringLiteral("1. ventas"), QStringLiteral("2. clientes")}));
        // The folder's name, not its node id, becomes the prefix of the type, in the same form as
        // "recycle|t" for the bin.
        QCOMPARE(ws->tablas.dframe(QStringLiteral("1. ventas")).tipo, QStringLiteral("Ventas 2024|t"));
        QCOMPARE(ws->tablas.dframe(QStringLiteral("2. clientes")).tipo, QStringLiteral("Ventas 2024|t"));
        QTRY_VERIFY(!menu().moveForm());

        // Cancel closes; a pointer far right puts the form to its left.
        menu().pointer = [] { return QPoint(1000, 500); };
        // The second folder is created after the pointer has moved, so its rename form opens from
        // the new point too.
        addFolder(QStringLiteral("Otra"));
        select({child(QStringLiteral("I002"), QStringLiteral("3. ventas_clientes"))});
        w().command(Command::Move)->trigger();
        QVERIFY(menu().moveForm());
        // (Its place by the pointer alone is tested with the forms' positions; here the form
        // is also kept on the test's screen.)
        const QRect placed(menu().moveForm()->pos(), menu().moveForm()->size());
        // right() is the last column inside the rectangle, so this says that the whole form lies
        // to the left of the pointer.
        QVERIFY(placed.right() < 1000);
        QVERIFY(menu().moveForm()->screen()->availableGeometry().contains(placed));
        menu().moveForm()->findChild<QPushButton*>(QStringLiteral("move_cancel"))->click();
        QTRY_VERIFY(!menu().moveForm());
        // After Cancel the merge must still be in its old place, although a folder was available.
        QCOMPARE(childTexts(node(QStringLiteral("I002"))), QStringList{QStringLiteral("3. ventas_clientes")});

        // Out of a folder with "Restore", which the menu offers only once the bin was visited.
        QTreeWidgetItem* inFolder = child(sub->data(0, kNodeIdRole).toString(), QStringLiteral("1. ventas"));
        // This click does more than read the menu: it also makes the node the only selected one,
        // which the command on the next line acts on.
        QCOMPARE(entryTexts(rightClick(inFolder)), generalTexts(false));
        w().command(Command::Restore)->trigger();
        // "Ventas 2024|t" is cut back to "t". The command works for a folder as it does for the
        // bin, even while the menu does not offer it.
        QCOMPARE(ws->tablas.dframe(QStringLiteral("1. ventas")).tipo, QStringLiteral("t"));
        QVERIFY(child(QStringLiteral("I001"), QStringLiteral("1. ventas")));
    }

    // The merge made in fill() depends on ventas. The first attempt therefore has to fail, and the
    // same request succeeds once the merge is deleted.
    void deleteWaitsForDependents() {
        const auto logSize = ws->log.size();
        choose(child(QStringLiteral("I001"), QStringLiteral("1. ventas")), QStringLiteral("Delete"));
        QCOMPARE(status(), QStringLiteral("1. ventas cannot be deleted because dependencies exist! "));
        QVERIFY(red());
        QVERIFY(child(QStringLiteral("I001"), QStringLiteral("1. ventas")));
        // A refused deletion must leave no trace in the log, not even the "# Delete" line.
        QCOMPARE(ws->log.size(), logSize);

        choose(child(QStringLiteral("I002"), QStringLiteral("3. ventas_clientes")), QStringLiteral("Delete"));
        QCOMPARE(status(), QStringLiteral("3. ventas_clientes deleted! "));
        QVERIFY(!red());
        QCOMPARE(childTexts(node(QStringLiteral("I002"))), QStringList());
        QVERIFY(uiOf(w()).compa2->isHidden());

        // A condition on ventas, to check that it disappears together with its table.
        ws->xyzcondiciones.push_back({QStringLiteral("1. ventas"), QStringLiteral("x"),
                                      QStringLiteral("1"), QString()});
        choose(child(QStringLiteral("I001"), QStringLiteral("1. ventas")), QStringLiteral("Delete"));
        QCOMPARE(status(), QStringLiteral("1. ventas deleted! "));
        QVERIFY(ws->xyzcondiciones.empty());
        const auto& entries = ws->log.entries();
        // A deletion logs two entries: an untagged comment with the full node text, then "del"
        // with the short name, tagged as deleted. The comment is therefore the last but one.
        QCOMPARE(entries[entries.size() - 2].text, QStringLiteral("# Delete: 1. ventas"));
        QCOMPARE(entries[entries.size() - 2].tag, QString());
        QCOMPARE(entries.back().text, QStringLiteral("del ventas"));
        QCOMPARE(entries.back().tag, kTagDeleted);
        QCOMPARE(childTexts(node(QStringLiteral("I001"))), QStringList{QStringLiteral("2. clientes")});
    }

    // Move and Delete take the nodes in selection order: the node chosen first, then the others
    // in tree order.
    void moveFollowsSelectionOrder() {
        addFolder(QStringLiteral("Subprocess"));
        QTreeWidgetItem* sub = folder(QStringLiteral("Subprocess"));
        QVERIFY(sub);
        // clientes is selected before ventas, yet ventas comes first in the result. Only the first
        // selected node, here the merge, keeps its place from the selection; in plain tree order
        // it would come last.
        select({child(QStringLiteral("I002"), QStringLiteral("3. ventas_clientes")),
                child(QStringLiteral("I001"), QStringLiteral("2. clientes")),
                child(QStringLiteral("I001"), QStringLiteral("1. ventas"))});
        moveSelectedTo(QStringLiteral("Subprocess"));
        QCOMPARE(childTexts(sub), (QStringList{QStringLiteral("3. ventas_clientes"),
                                               QStringLiteral("1. ventas"), QStringLiteral("2. clientes")}));
    }

    void deleteFollowsSelectionOrder() {
        // The merge first: once it is gone, nothing holds ventas back.
        const auto logSize = ws->log.size();
        // In tree order ventas would come first and be refused, because the merge would still
        // depend on it.
        select({child(QStringLiteral("I002"), QStringLiteral("3. ventas_clientes")),
                child(QStringLiteral("I001"), QStringLiteral("1. ventas"))});
        w().command(Command::DeleteTable)->trigger();
        // Each deletion writes its own message, so the status shows the last one.
        QCOMPARE(status(), QStringLiteral("1. ventas deleted! "));
        QVERIFY(!red());
        QCOMPARE(childTexts(node(QStringLiteral("I001"))), QStringList{QStringLiteral("2. clientes")});
        QCOMPARE(childTexts(node(QStringLiteral("I002"))), QStringList());
        QStringList deletes;
        const auto& entries = ws->log.entries();
        // Starts at the old size, so that only entries written by this command are collected.
        for (auto i = logSize; i < entries.size(); ++i)
            if (entries[i].text.startsWith(QStringLiteral("# Delete: "))) deletes << entries[i].text;
        QCOMPARE(deletes, (QStringList{QStringLiteral("# Delete: 3. ventas_clientes"),
                                       QStringLiteral("# Delete: 1. ventas")}));
    }

    void favouriteCodeAndEntriesOfOthers() {
        QTreeWidgetItem* ventas = child(QStringLiteral("I001"), QStringLiteral("1. ventas"));
        choose(ventas, QStringLiteral("Favorite"));
        QCOMPARE(ws->session_state.xyzfavoritos, QStringList{QStringLiteral("1. ventas")});
        QVERIFY(ventas->font(0).bold());
        choose(ventas, QStringLiteral("Code"));
        // The cast gives null for any other widget, so this checks that the code view has taken
        // the place of the table.
        QVERIFY(qobject_cast<CodeView*>(w().tableAreaWidget()));
        // The mail entry reaches the mail controller: sending is off until the options say so.
        choose(ventas, QStringLiteral("Send By Email..."));
        QCOMPARE(status(), QStringLiteral("✉ Email sending disabled in ⚙ Settings"));
    }

    void partialRunNeedsATable() {
        addFolder(QStringLiteral("Subprocess"));
        // A folder is a node without a table behind it, so there is a selection but nothing to
        // update.
        select({folder(QStringLiteral("Subprocess"))});
        const auto logSize = ws->log.size();
        w().command(Command::UpdateTable)->trigger();
        QVERIFY(red());
        // Only asks for some message and leaves its wording open. The unchanged log shows that
        // nothing was run.
        QVERIFY(!status().isEmpty());
        QCOMPARE(ws->log.size(), logSize);
    }

    void foldersAndBinSurviveSaveAndReload() {
        if (!parquet) QSKIP("no Parquet engine in the interpreter");
        addFolder(QStringLiteral("Ventas 2024"));
        select({child(QStringLiteral("I001"), QStringLiteral("1. ventas"))});
        moveSelectedTo(QStringLiteral("Ventas 2024"));
        choose(child(QStringLiteral("I001"), QStringLiteral("2. clientes")), QStringLiteral("Recycle..."));

        const QString chosen = tmp->filePath(QStringLiteral("keep.tarvo"));
        // Replaces the file dialog, which would wait for a user. The path is captured by value
        // because the function stays with the project controller after this test's locals are
        // gone.
        bench->projects().saveDialog = [chosen] { return chosen; };
        w().command(Command::Save)->trigger();
        QVERIFY2(!red(), qPrintable(status()));
        w().command(Command::CloseProject)->trigger();
        // Closing has to empty both the tables and the folders. Otherwise the checks below could
        // find the old ones instead of what was read from the file.
        QVERIFY(ws->tablas.empty());
        QCOMPARE(node(QStringLiteral("I009"))->childCount(), 0);

        QVERIFY(bench->projects().openProject(chosen));
        // Looked up by text, as the earlier node was removed on closing and the folder's id need
        // not be the same.
        QTreeWidgetItem* sub = folder(QStringLiteral("Ventas 2024"));
        QVERIFY(sub);
        QCOMPARE(childTexts(sub), QStringList{QStringLiteral("1. ventas")});
        QCOMPARE(childTexts(node(QStringLiteral("I008"))), QStringList{QStringLiteral("2. clientes")});
        QCOMPARE(ws->tablas.dframe(QStringLiteral("2. clientes")).tipo, QStringLiteral("recycle|t"));
        // And both come back out.
        choose(child(QStringLiteral("I008"), QStringLiteral("2. clientes")), QStringLiteral("Restore"));
        // The original type has to survive in the file behind its prefix, because "Restore" takes
        // the target branch from it.
        QVERIFY(child(QStringLiteral("I001"), QStringLiteral("2. clientes")));
    }
};

QTEST_MAIN(TestTreeMenuController)
#include "tst_treemenucontroller.moc"
