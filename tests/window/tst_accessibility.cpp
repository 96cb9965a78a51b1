// The workbench as a screen reader meets it, driven through Qt's accessibility interfaces only:
// the unsaved-work question answered by pressing its buttons, and the table grid read as a table
// (size, headers, cell texts, the current cell and the selection).
#include "support/testengine.h"
#include "support/testworkbench.h"
#include "support/widgets.h"
#include "workbench.h"

#include "core/interpreter.h"
#include "core/workspace.h"
#include "view/gridmodel.h"
#include "view/gridview.h"
#include "window/desktopcontroller.h"
#include "window/importcontroller.h"
#include "window/mainwindow.h"
#include "window/projectcontroller.h"
#include "window/tablegrid.h"
#include "window/undocontroller.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

using namespace tarvo;
using tarvo::testing::uiOf;

namespace {

// The first descendant (itself included) that `match` accepts, walking the accessible tree.
QAccessibleInterface* findAccessible(QAccessibleInterface* from,
                                     const std::function<bool(QAccessibleInterface*)>& match,
                                     int depth = 0)
{
    if (!from || depth > 12)
        return nullptr;
    if (match(from))
        return from;
    for (int i = 0; i < from->childCount(); ++i)
        if (QAccessibleInterface* found = findAccessible(from->child(i), match, depth + 1))
            return found;
    return nullptr;
}

QString accName(QAccessibleInterface* iface)
{
    return iface ? iface->text(QAccessible::Name) : QStringLiteral("<none>");
}

}  // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

    std::unique_ptr<Interpreter> py;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Workspace> ws;
    std::unique_ptr<Workbench> wb;
    QString savedCwd;

    MainWindow& w() { return wb->window(); }

    QString csv(const QString& name, const QByteArray& text)
    {
        const QString path = dir->filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(text);
        return path;
    }
    void importFiles(const QStringList& paths)
    {
        wb->imports().chooseFiles = [paths] { return paths; };
        w().command(Command::FileUpload)->trigger();
    }
    QAccessibleInterface* gridInterface()
    {
        GridView* sheet = wb->grid().sheet;
        return sheet ? QAccessible::queryAccessibleInterface(sheet) : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        py = testing::startTestEngine();
        savedCwd = QDir::currentPath();
    }
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        qputenv("TARVO_CONFIG", dir->filePath(QStringLiteral("config/tarvo.conf")).toUtf8());
        ws = std::make_unique<Workspace>();
        wb = testing::openWorkbench(*ws);
        QVERIFY(wb);
    }
    void cleanup()
    {
        wb.reset();
        ws.reset();
        QDir::setCurrent(savedCwd);
        dir.reset();
    }

    // ---- The unsaved-work question ---------------------------------------------------------

    // Each button of the question, pressed as a screen reader presses it (its press action),
    // answers once: Save saves and closes, Discard closes, Cancel keeps the window. A second
    // request to close while the question is open does not ask again.
    void closeQuestionAnsweredByPressAction_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("closeAgain");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("saved");
        QTest::newRow("Save") << "Save" << false << true << true;
        QTest::newRow("Discard") << "Discard" << false << true << false;
        QTest::newRow("Cancel") << "Cancel" << false << false << false;
        QTest::newRow("Save, closed again meanwhile") << "Save" << true << true << true;
        QTest::newRow("Cancel, closed again meanwhile") << "Cancel" << true << false << false;
    }
    void closeQuestionAnsweredByPressAction()
    {
        QFETCH(QString, button);
        QFETCH(bool, closeAgain);
        QFETCH(bool, closed);
        QFETCH(bool, saved);
        importFiles({csv(QStringLiteral("clientes.csv"), "id,nombre\n1,ana\n2,luis\n")});
        QVERIFY(wb->undo().isDirty());
        const QString store = dir->filePath(QStringLiteral("alcerrar.tarvo"));
        wb->projects().saveDialog = [store] { return store; };

        int questions = 0;
        wb->desktop().askToSave = [&](const QString& q) {
            ++questions;
            return wb->desktop().askInBox(q);
        };
        // Answers the first question box through its accessible button; any other box that
        // shows (the fault) is cancelled, so the test cannot hang on it.
        QPointer<QMessageBox> first;
        bool pressed = false;
        bool closeSent = false;
        QString failure;
        QTimer answer;
        answer.setInterval(20);
        connect(&answer, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            if (!first)
                first = box;
            if (box != first) {
                box->button(QMessageBox::Cancel)->click();
                return;
            }
            if (pressed)
                return;
            if (closeAgain && !closeSent) {
                // The window's close asked for again while the question is open.
                closeSent = true;
                QCoreApplication::postEvent(&w(), new QCloseEvent);
                return;
            }
            pressed = true;
            if (box->objectName() != u"unsaved_changes" || box->windowTitle() != u"Unsaved changes")
                failure = QStringLiteral("unexpected box ") + box->objectName();
            QAccessibleInterface* pushed = findAccessible(
                QAccessible::queryAccessibleInterface(box), [&](QAccessibleInterface* i) {
                    return i->role() == QAccessible::Button && i->text(QAccessible::Name) == button;
                });
            if (!pushed || !pushed->actionInterface() ||
                !pushed->actionInterface()->actionNames().contains(
                    QAccessibleActionInterface::pressAction())) {
                failure = QStringLiteral("no accessible button to press: ") + button;
                box->button(QMessageBox::Cancel)->click();
                return;
            }
            pushed->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        });
        answer.start();
        const bool result = w().close();
        QTRY_VERIFY(!closeAgain || closeSent);
        QTest::qWait(50);  // a late close request would ask now
        answer.stop();

        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(questions, 1);
        QCOMPARE(result, closed);
        QCOMPARE(w().isVisible(), !closed);
        QCOMPARE(QFile::exists(store), saved);
        QCOMPARE(wb->undo().isDirty(), !saved);
    }

    // ---- The table grid --------------------------------------------------------------------

    // The grid is a table to a screen reader: its size, field names over the columns, row labels
    // beside the rows and every cell's text as shown, the same as the grid's own model.
    void gridReadsAsATable_data()
    {
        QTest::addColumn<QString>("pageSize");
        QTest::addColumn<QStringList>("rowLabels");
        QTest::newRow("paged") << "50000" << QStringList{"0", "1", "2"};
        QTest::newRow("All") << "All" << QStringList{"0", "1", "2"};
    }
    void gridReadsAsATable()
    {
        QFETCH(QString, pageSize);
        QFETCH(QStringList, rowLabels);
        uiOf(w()).combopag->setCurrentText(pageSize);
        importFiles({csv(QStringLiteral("ventas.csv"),
                         "id,cliente,importe,fecha\n1,ana,1234.5,2024-01-02\n2,luis,,2024-02-03\n"
                         "3,,7,2024-03-04\n")});
        GridView* sheet = wb->grid().sheet;
        QVERIFY(sheet);
        GridModel* model = sheet->gridModel();
        QCOMPARE(model->rowCount(), 3);

        QAccessibleInterface* grid = gridInterface();
        QVERIFY(grid);
        QCOMPARE(grid->object(), static_cast<QObject*>(sheet));
        QCOMPARE(grid->role(), QAccessible::Table);
        QCOMPARE(grid->text(QAccessible::Name), wb->grid().current_table);
        QVERIFY(wb->grid().current_table.endsWith(u"ventas"));
        QAccessibleTableInterface* table = grid->tableInterface();
        QVERIFY(table);
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(table->columnCount(), 4);
        QStringList headers;
        for (int c = 0; c < table->columnCount(); ++c)
            headers << table->columnDescription(c);
        QCOMPARE(headers, (QStringList{"id", "cliente", "importe", "fecha"}));
        for (int r = 0; r < table->rowCount(); ++r)
            QCOMPARE(table->rowDescription(r), rowLabels.at(r));

        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 4; ++c) {
                QAccessibleInterface* cell = table->cellAt(r, c);
                QVERIFY(cell);
                QCOMPARE(cell->role(), QAccessible::Cell);
                QCOMPARE(cell->text(QAccessible::Name), model->cellText(r, c));
                QAccessibleTableCellInterface* at = cell->tableCellInterface();
                QVERIFY(at);
                QCOMPARE(at->rowIndex(), r);
                QCOMPARE(at->columnIndex(), c);
                QCOMPARE(at->table(), grid);
                // The headers of a cell are the field name and the row label.
                const QList<QAccessibleInterface*> columnHeader = at->columnHeaderCells();
                QCOMPARE(columnHeader.size(), 1);
                QCOMPARE(accName(columnHeader.first()), headers.at(c));
                const QList<QAccessibleInterface*> rowHeader = at->rowHeaderCells();
                QCOMPARE(rowHeader.size(), 1);
                QCOMPARE(accName(rowHeader.first()), rowLabels.at(r));
                // The same cell is the same interface, and the tree leads to it and back.
                QCOMPARE(table->cellAt(r, c), cell);
                QCOMPARE(cell->parent(), grid);
                QCOMPARE(grid->child(grid->indexOfChild(cell)), cell);
            }
        }
        // Shown texts, as the grid formats them; a missing number reads as an empty cell.
        QCOMPARE(table->cellAt(0, 2)->text(QAccessible::Name), QStringLiteral("1,234.50"));
        QCOMPARE(table->cellAt(1, 2)->text(QAccessible::Name), QString());
        QCOMPARE(table->cellAt(1, 1)->text(QAccessible::Name), QStringLiteral("luis"));
        // Out of range asks get nothing.
        QVERIFY(!table->cellAt(3, 0));
        QVERIFY(!table->cellAt(0, 4));
        QVERIFY(!table->cellAt(-1, 0));

        // The column headers are children of the grid too, read by their field names.
        QAccessibleInterface* header = findAccessible(grid, [](QAccessibleInterface* i) {
            return i->role() == QAccessible::ColumnHeader && i->text(QAccessible::Name) == u"fecha";
        });
        QVERIFY(header);
    }

    // The current cell and the selection, read and changed through the interfaces.
    void gridCurrentCellAndSelection()
    {
        importFiles({csv(QStringLiteral("ventas.csv"), "id,cliente\n1,ana\n2,luis\n3,eva\n")});
        GridView* sheet = wb->grid().sheet;
        QVERIFY(sheet);
        QAccessibleInterface* grid = gridInterface();
        QVERIFY(grid && grid->tableInterface());
        QAccessibleTableInterface* table = grid->tableInterface();

        sheet->setFocus();
        sheet->selectionModel()->setCurrentIndex(sheet->gridModel()->index(2, 1),
                                                 QItemSelectionModel::ClearAndSelect);
        QAccessibleInterface* focused = grid->focusChild();
        QVERIFY(focused);
        QCOMPARE(accName(focused), QStringLiteral("eva"));
        QVERIFY(focused->state().focused || !sheet->hasFocus());
        QVERIFY(focused->state().selected);
        QVERIFY(focused->state().selectable);
        QCOMPARE(table->selectedCellCount(), 1);
        QCOMPARE(accName(table->selectedCells().value(0)), QStringLiteral("eva"));
        QVERIFY(table->isRowSelected(2) == false);  // a single cell, not the row

        // Selecting a row through the interface selects it in the grid.
        QVERIFY(table->selectRow(0));
        QVERIFY(table->isRowSelected(0));
        QCOMPARE(table->selectedRows(), QList<int>{0});
        QVERIFY(sheet->selectionModel()->isSelected(sheet->gridModel()->index(0, 0)));
        QVERIFY(sheet->selectionModel()->isSelected(sheet->gridModel()->index(0, 1)));
        QVERIFY(!sheet->selectionModel()->isSelected(sheet->gridModel()->index(2, 1)));
        // A cell's own selection action, as a screen reader toggles it.
        QAccessibleInterface* cell = table->cellAt(1, 0);
        QVERIFY(cell && cell->actionInterface());
        cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(sheet->selectionModel()->isSelected(sheet->gridModel()->index(1, 0)));
    }

    // What a screen reader may select follows the display: rows one at a time in the plain
    // display, rows added up and whole columns in the explicit one (a filter result).
    void gridSelectionFollowsTheDisplay_data()
    {
        QTest::addColumn<bool>("explicitDisplay");
        QTest::newRow("plain") << false;
        QTest::newRow("explicit") << true;
    }
    void gridSelectionFollowsTheDisplay()
    {
        QFETCH(bool, explicitDisplay);
        importFiles({csv(QStringLiteral("ventas.csv"), "id,cliente\n1,ana\n2,luis\n3,eva\n")});
        const QString corto = wb->grid().current_table;
        if (explicitDisplay)
            Q_EMIT w().rowsShown(corto, ws->tablas.dframe(corto).data);
        GridView* sheet = wb->grid().sheet;
        QVERIFY(sheet);
        QCOMPARE(sheet->mode(), explicitDisplay ? GridView::Mode::Explicit : GridView::Mode::Plain);
        QAccessibleInterface* grid = gridInterface();
        QVERIFY(grid && grid->tableInterface());
        QAccessibleTableInterface* table = grid->tableInterface();
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(bool(grid->state().multiSelectable), explicitDisplay);

        QVERIFY(table->selectRow(0));
        QVERIFY(table->selectRow(2));
        const QList<int> rows = explicitDisplay ? QList<int>{0, 2} : QList<int>{2};
        QCOMPARE(table->selectedRows(), rows);
        QCOMPARE(table->selectedRowCount(), rows.size());
        QCOMPARE(table->selectedCellCount(), rows.size() * 2);
        QCOMPARE(table->isRowSelected(0), explicitDisplay);
        QVERIFY(!table->isRowSelected(1));

        QCOMPARE(table->selectColumn(1), explicitDisplay);
        QCOMPARE(table->isColumnSelected(1), explicitDisplay);
        QCOMPARE(table->selectedColumns(), explicitDisplay ? QList<int>{1} : QList<int>{});
        if (explicitDisplay) {
            // Rows 0 and 2 and column 1: five cells, counted once each.
            QStringList names;
            for (QAccessibleInterface* cell : table->selectedCells())
                names << accName(cell);
            names.sort();
            QCOMPARE(names, (QStringList{"1", "3", "ana", "eva", "luis"}));
            QCOMPARE(table->selectedCellCount(), 5);
            // Taking the column away leaves the rows' other cells, so no row is whole.
            QVERIFY(table->unselectColumn(1));
            QVERIFY(!table->isColumnSelected(1));
            QCOMPARE(table->selectedRows(), QList<int>{});
            QCOMPARE(table->selectedCellCount(), 2);
            QVERIFY(table->selectRow(2));
        }
        QVERIFY(table->unselectRow(2));
        QVERIFY(!table->isRowSelected(2));
    }

    // A large page is reachable without reading it: the count is the page's, cells far down are
    // read one by one, and only the cells asked for become interfaces.
    void gridLargePageIsReadCellByCell()
    {
        const QString big = [&] {
            QByteArray text = "n,s\n";
            for (int i = 0; i < 60000; ++i)
                text += QByteArray::number(i) + ",x" + QByteArray::number(i % 7) + '\n';
            return csv(QStringLiteral("grande.csv"), text);
        }();
        importFiles({big});
        GridView* sheet = wb->grid().sheet;
        QVERIFY(sheet);
        QAccessibleTableInterface* table = gridInterface()->tableInterface();
        QVERIFY(table);
        QCOMPARE(table->rowCount(), 50000);  // the first page
        QCOMPARE(table->columnCount(), 2);
        QCOMPARE(accName(table->cellAt(49999, 0)), QStringLiteral("49999"));
        QCOMPARE(accName(table->cellAt(49999, 1)), QStringLiteral("x%1").arg(49999 % 7));
        QCOMPARE(table->rowDescription(49999), QStringLiteral("49999"));

        // The next page: the same interface reads the new rows; a cell read from the page
        // before no longer stands.
        const QAccessible::Id before = QAccessible::uniqueId(table->cellAt(10, 0));
        uiOf(w()).btnnext->click();
        QCOMPARE(wb->grid().sheet.data(), sheet);
        QCOMPARE(table->rowCount(), 10000);
        QCOMPARE(accName(table->cellAt(0, 0)), QStringLiteral("50000"));
        QCOMPARE(table->rowDescription(0), QStringLiteral("0"));
        QAccessibleInterface* stale = QAccessible::accessibleInterface(before);
        QVERIFY(!stale || !stale->isValid());
        QCOMPARE(accName(table->cellAt(10, 0)), QStringLiteral("50010"));

        // Ten thousand cells read in turn, more than the interfaces kept at a time: the early
        // ones are let go once the event loop turns, and cells asked for again read right.
        const QAccessible::Id early = QAccessible::uniqueId(table->cellAt(0, 0));
        for (int r = 0; r < 10000; r += 1)
            QVERIFY(table->cellAt(r, r % 2));
        QVERIFY(QAccessible::accessibleInterface(early));  // still held within the same turn
        QCoreApplication::processEvents();
        QVERIFY(!QAccessible::accessibleInterface(early));
        QCOMPARE(accName(table->cellAt(9999, 1)), QStringLiteral("x%1").arg(59999 % 7));
        QCOMPARE(accName(table->cellAt(0, 0)), QStringLiteral("50000"));
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
