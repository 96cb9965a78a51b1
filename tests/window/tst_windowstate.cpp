// What the window shows after the user's own steps: every view describes the state Undo gives
// back, lists and forms close and stay on the screen, and the status line tells what last
// happened.
#include "support/mergesteps.h"
#include "support/testengine.h"
#include "support/testworkbench.h"
#include "support/widgets.h"
#include "workbench.h"

#include "core/interpreter.h"
#include "core/workspace.h"
#include "operations/opfixtures.h"
#include "window/desktopcontroller.h"
#include "window/importcontroller.h"
#include "window/mailcontroller.h"
#include "window/mainwindow.h"
#include "window/placement.h"
#include "window/mergecontroller.h"
#include "window/tablegrid.h"
#include "window/undocontroller.h"
#include "view/gridview.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QScreen>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <memory>

using namespace tarvo;
using tarvo::testing::uiOf;

namespace {

// The void return type matters: QVERIFY leaves a function with a bare return. A failed open marks
// the running test as failed and ends this helper alone. The file closes when f goes out of scope,
// so its bytes are written out before the path is handed to an import.
void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

}  // namespace

// The engine is started once for the whole run, while the directory, workspace and workbench are
// built anew for each test, so no table or undo step carries over. Tests drive the window through
// its commands and read the result back from the widgets.
class TestWindowState : public QObject {
    Q_OBJECT

    std::unique_ptr<Interpreter> py;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Workspace> ws;
    // Opened on the workspace above, so it has to go first; declared after it, it is also
    // destroyed before it.
    std::unique_ptr<Workbench> wb;
    QString savedCwd;

    // Valid only between init() and cleanup(), since wb is dereferenced unchecked.
    MainWindow& w() { return wb->window(); }

    QString csv(const QString& name, const QByteArray& text)
    {
        const QString path = dir->filePath(name);
        writeFile(path, text);
        return path;
    }
    void importFiles(const QStringList& paths)
    {
        // The paths are captured by value because the function stays stored in the import
        // controller after this helper returns. It has to be set before the command is triggered.
        wb->imports().chooseFiles = [paths] { return paths; };
        w().command(Command::FileUpload)->trigger();
    }
    QTreeWidgetItem* node(const QString& branchId, const QString& text)
    {
        QTreeWidgetItem* b = w().nodeById(branchId);
        for (int i = 0; b && i < b->childCount(); ++i)
            if (b->child(i)->text(0) == text)
                return b->child(i);
        return nullptr;
    }

    // Everything the window shows about the current table, as text.
    QStringList views()
    {
        QStringList out;
        // Asks whether the widget would show if its window were shown: a hidden parent counts as
        // hidden, but a window not on screen does not.
        auto shown = [](const QWidget* wd) { return wd && wd->isVisibleTo(wd->window()); };
        out << QStringLiteral("records: ") + uiOf(w()).label8->text();
        out << QStringLiteral("file: ") + uiOf(w()).label9->text();
        out << QStringLiteral("kind: ") + uiOf(w()).label10->text();
        for (QLabel* tag : std::as_const(uiOf(w()).tagTexts))
            if (shown(tag))
                out << QStringLiteral("tag: ") + tag->text();
        // Rows are recorded even while the list is hidden, and its visibility is a separate line
        // below, so stale rows in a hidden list still make two snapshots differ.
        for (int i = 0; i < uiOf(w()).compa2->topLevelItemCount(); ++i) {
            QStringList cells;
            for (int c = 0; c < uiOf(w()).compa2->columnCount(); ++c)
                cells << uiOf(w()).compa2->topLevelItem(i)->text(c);
            out << QStringLiteral("field: ") + cells.join(u'|');
        }
        if (shown(uiOf(w()).compa2))
            out << QStringLiteral("field overview shown");
        // The casts give the braced list a single element type, which the loop needs to deduce it.
        for (QWidget* control : {static_cast<QWidget*>(uiOf(w()).btnc), static_cast<QWidget*>(uiOf(w()).btnr),
                                 static_cast<QWidget*>(uiOf(w()).btnv), static_cast<QWidget*>(uiOf(w()).btnt)})
            out << control->objectName() + (control->isEnabled() ? QStringLiteral(" on") : QStringLiteral(" off"));
        if (shown(uiOf(w()).compa))
            out << QStringLiteral("merge grid shown");
        // Read again on each call, and it may be null. Only the column headers and the row count
        // are taken, so a changed cell value alone would not show in the snapshot.
        GridView* sheet = wb->grid().sheet;
        if (sheet && shown(sheet) && sheet->model()) {
            QStringList header;
            for (int c = 0; c < sheet->model()->columnCount(); ++c)
                header << sheet->model()->headerData(c, Qt::Horizontal).toString();
            out << QStringLiteral("grid: ") + header.join(u'|') +
                       QStringLiteral(" rows %1").arg(sheet->model()->rowCount());
        }
        return out;
    }

private Q_SLOTS:
    // The working directory is saved here, before any workbench is opened, so that cleanup() can
    // always go back to the one the run started in.
    void initTestCase()
    {
        py = testing::startTestEngine();
        savedCwd = QDir::currentPath();
    }
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        // Set before the workbench is opened, so that from the start the variable names a path
        // inside this test's own directory and not the user's settings.
        qputenv("TARVO_CONFIG", dir->filePath(QStringLiteral("config/tarvo.conf")).toUtf8());
        ws = std::make_unique<Workspace>();
        wb = testing::openWorkbench(*ws);
        QVERIFY(wb);
    }
    // The order counts: the workbench goes before the workspace it was opened on, and the working
    // directory is restored before the temporary one is deleted, as some platforms refuse to
    // remove a directory that is still current.
    void cleanup()
    {
        wb.reset();
        ws.reset();
        QDir::setCurrent(savedCwd);
        dir.reset();
    }

    // After Undo every view shows what it showed before the step, and Redo what it showed after.
    void undoGivesBackEveryView_data()
    {
        // With false the step under test is the import itself; with true the import is only
        // preparation and the step is the merge.
        QTest::addColumn<bool>("merge");
        QTest::newRow("first import") << false;
        QTest::newRow("merge") << true;
    }
    void undoGivesBackEveryView()
    {
        QFETCH(bool, merge);
        // Ids 2 and 3 occur in both files, 1 and 4 in one each. An inner join on id therefore
        // keeps two rows: 2 with b 5 and pago 10, and 3 with b 7 and pago 20.
        const QString ventas = csv(QStringLiteral("ventas.csv"), "id,b\n1,2\n2,5\n3,7\n");
        const QString pagos = csv(QStringLiteral("pagos.csv"), "id,pago\n2,10\n3,20\n4,30\n");
        if (merge) {
            importFiles({ventas, pagos});
            QCOMPARE(w().nodeById(QStringLiteral("I001"))->childCount(), 2);
            // The second table's "id" was renamed on import, as it clashes with the first's.
            testing::prepareMerge(*wb, w().nodeById(QStringLiteral("I001"))->child(0),
                                  w().nodeById(QStringLiteral("I001"))->child(1),
                                  [](QTreeWidgetItem* r) {
                                      // Column 4 has to be exactly "id", while column 6 is matched
                                      // by prefix, because the renamed field still starts with
                                      // those letters.
                                      return r->text(4) == u"id" && r->text(6).startsWith(u"id");
                                  },
                                  QStringLiteral("Inner"));
            // A failed check inside the helper returns only from the helper, so the test has to
            // stop itself here.
            if (QTest::currentTestFailed()) return;
        }
        // Taken after the merge is prepared, so Undo has to bring back the filled-in merge view
        // too, not just the imported tables.
        const QStringList before = views();

        if (merge) {
            QTest::mouseClick(uiOf(w()).btnJoint, Qt::LeftButton);
            QCOMPARE(w().nodeById(QStringLiteral("I002"))->childCount(), 1);
        } else {
            importFiles({ventas});
            QCOMPARE(w().nodeById(QStringLiteral("I001"))->childCount(), 1);
        }
        const QStringList after = views();
        // Without this, a step that changed nothing visible would let the Undo and Redo
        // comparisons below pass without proving anything.
        QVERIFY(after != before);

        // Triggered once, so the whole import or merge has to be a single undo step. The snapshots
        // are joined into one text so that a mismatch prints the lines themselves.
        wb->undo().undoAction()->trigger();
        QCOMPARE(views().join(u'\n'), before.join(u'\n'));
        wb->undo().redoAction()->trigger();
        QCOMPARE(views().join(u'\n'), after.join(u'\n'));
    }

    // Each place of the window shows one panel at a time, whatever the user did before, and the
    // assistant stays open while the user selects the tables it made.
    void eachPlaceShowsOnePanel()
    {
        // alwaysOne asks for exactly one panel; without it the place may also be empty. Two panels
        // shown fail in either case: "body" passes with none, "head" does not.
        struct PlaceWidgets {
            const char* name;
            QStringList panels;
            bool alwaysOne;
        };
        const PlaceWidgets places[] = {
            {"left", {QStringLiteral("settings_frame"), QStringLiteral("tree_button_frame")}, true},
            {"head", {QStringLiteral("grid_intro"), QStringLiteral("grid_frame"), QStringLiteral("grid_framegpt")}, true},
            {"body", {QStringLiteral("bottom"), QStringLiteral("table_frame")}, false},
            {"list", {QStringLiteral("compa2"), QStringLiteral("compa"), QStringLiteral("compa3"), QStringLiteral("compa4")}, false},
        };
        auto shownIn = [this](const PlaceWidgets& place) {
            QStringList shown;
            for (const QString& name : place.panels) {
                auto* panel = w().findChild<QWidget*>(name);
                if (!panel)
                    return QStringList{QStringLiteral("missing ") + name};
                // isHidden() looks at the panel's own state, so a panel left switched on inside a
                // hidden parent still counts as shown.
                if (!panel->isHidden())
                    shown << name;
            }
            return shown;
        };
        // The step name goes into the failure message along with the place and the panels found
        // there. A failure returns from this lambda only, and the test goes on to its next step.
        auto check = [&](const char* step) {
            for (const PlaceWidgets& place : places) {
                const QStringList shown = shownIn(place);
                const QString where = QStringLiteral("%1 after %2: %3")
                                          .arg(QLatin1String(place.name), QLatin1String(step),
                                               shown.join(u','));
                QVERIFY2(shown.size() <= 1 && (!place.alwaysOne || shown.size() == 1),
                         qPrintable(where));
            }
        };
        check("start");
        QVERIFY(w().isShown(Panel::Intro) && w().isShown(Panel::Tree));
        importFiles({csv(QStringLiteral("ventas.csv"), "id,b\n1,2\n2,5\n"),
                     csv(QStringLiteral("pagos.csv"), "id,pago\n2,10\n3,20\n")});
        check("import");
        QVERIFY(w().isShown(Panel::Overview) && w().isShown(Panel::Fields));

        // The command is a toggle: this first trigger opens the chat, the selection change must
        // leave it open, and the second trigger goes back to the overview.
        w().command(Command::Assistant)->trigger();
        check("assistant");
        QTreeWidgetItem* first = w().nodeById(QStringLiteral("I001"))->child(0);
        QTreeWidgetItem* second = w().nodeById(QStringLiteral("I001"))->child(1);
        uiOf(w()).tv->setCurrentItem(second, 0, QItemSelectionModel::ClearAndSelect);
        check("selection under the assistant");
        QVERIFY(w().isShown(Panel::Chat));
        w().command(Command::Assistant)->trigger();
        QVERIFY(w().isShown(Panel::Overview));

        // ClearAndSelect drops the earlier selection, so the first table is chosen before the
        // second is added. The other way round only one table would be left for the compatibility
        // command.
        uiOf(w()).tv->setCurrentItem(first, 0, QItemSelectionModel::ClearAndSelect);
        second->setSelected(true);
        w().command(Command::Compatibility)->trigger();
        check("compatibility");
        QVERIFY(w().isShown(Panel::Merge));

        uiOf(w()).tv->setCurrentItem(first, 0, QItemSelectionModel::ClearAndSelect);
        w().command(Command::LogisticRegression)->trigger();
        check("model template");
        QVERIFY(w().isShown(Panel::Models) && w().isShown(Panel::ModelTools));
        w().command(Command::Assistant)->trigger();
        check("assistant over the template");

        // Any question about saving is answered with Discard, so New Project goes ahead without
        // waiting for a user. It starts with the assistant open over the model template, the most
        // layered state of this test.
        wb->desktop().askToSave = [](const QString&) { return DesktopController::Answer::Discard; };
        w().command(Command::NewProject)->trigger();
        check("new project");
        QVERIFY(w().isShown(Panel::Intro) && w().isShown(Panel::Welcome));
    }

    // A new project empties what each panel's owner shows: the field list, the merge grid, the
    // conditions, the source tags and the prompt all start again.
    void newProjectEmptiesEveryPanel()
    {
        // Each list is filled before the reset, and the field list and merge grid are checked to
        // be non-empty, so the zero counts at the end mean that something was cleared.
        importFiles({csv(QStringLiteral("ventas.csv"), "id,b\n1,2\n2,5\n"),
                     csv(QStringLiteral("pagos.csv"), "id,pago\n2,10\n3,20\n")});
        QTreeWidgetItem* first = w().nodeById(QStringLiteral("I001"))->child(0);
        QTreeWidgetItem* second = w().nodeById(QStringLiteral("I001"))->child(1);
        QVERIFY(first && second);
        w().setCurrentNode(first, true);
        QVERIFY(uiOf(w()).compa2->topLevelItemCount() > 0);
        // A condition listed, as the conditions panel lists them.
        uiOf(w())
            .compa3->addTopLevelItem(new QTreeWidgetItem({QStringLiteral("ventas"), QStringLiteral("b"),
                                                         QStringLiteral("int64"), QStringLiteral("> 1"),
                                                         QStringLiteral("x")}));
        // Adds to the selection and leaves the first table selected, as the compatibility command
        // works on the pair.
        second->setSelected(true);
        w().command(Command::Compatibility)->trigger();
        QVERIFY(uiOf(w()).compa->topLevelItemCount() > 0);
        uiOf(w()).text_area->setPlainText(QStringLiteral("group ventas by b"));

        w().command(Command::NewProject)->trigger();
        QCOMPARE(uiOf(w()).compa2->topLevelItemCount(), 0);
        QCOMPARE(uiOf(w()).compa->topLevelItemCount(), 0);
        QCOMPARE(uiOf(w()).compa3->topLevelItemCount(), 0);
        // Hiding a tag is not enough: its old text would come back the next time the tag is shown.
        for (QLabel* tag : std::as_const(uiOf(w()).tagTexts))
            QVERIFY2(tag->isHidden() && tag->text().isEmpty(), qPrintable(tag->text()));
        // The prompt goes back to its starting text, not to an empty box.
        QCOMPARE(uiOf(w()).text_area->toPlainText(), kPromptStart);
        QVERIFY(w().isShown(Panel::Intro) && w().isShown(Panel::Welcome));
    }

    // A window the program opens beside the pointer lies whole on the screen, whichever corner
    // the pointer is near; away from the edges it opens where it always did.
    void windowsBesidePointerStayOnScreen_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("expected");
        const QSize send(500, 450);
        // The sizes passed in leave out the window frame, so the expected right and bottom limits
        // are worked out from the size plus the frame allowance.
        const QSize room = send + kFrameAllowance;
        QTest::newRow("in the middle") << QPoint(100, 100) << send << QPoint(100, 100);
        QTest::newRow("above the top") << QPoint(650, -134) << send << QPoint(650, 0);
        // 1200 + 500 is already 1700 on a screen 1366 wide, so x moves left until the framed
        // window ends at the right edge; y fits and stays 50.
        QTest::newRow("past the right") << QPoint(1200, 50) << send << QPoint(1366 - room.width(), 50);
        QTest::newRow("past the bottom") << QPoint(10, 700) << send << QPoint(10, 768 - room.height());
        QTest::newRow("left of the screen") << QPoint(-40, 10) << send << QPoint(0, 10);
        // When neither side fits, the top left corner wins: the window starts at 0,0 and runs over
        // the right and bottom edges, which keeps its heading in view.
        QTest::newRow("larger than the screen")
            << QPoint(300, 300) << QSize(2000, 1000) << QPoint(0, 0);
    }
    void windowsBesidePointerStayOnScreen()
    {
        QFETCH(QPoint, at);
        QFETCH(QSize, size);
        QFETCH(QPoint, expected);
        QCOMPARE(keptInside(at, size, QRect(0, 0, 1366, 768)), expected);
    }
    void sendWindowNearTheTopShowsItsHeading()
    {
        // The key returned by the registration is used for both the tree node and the selection,
        // so the send window finds a registered table selected.
        const QString corto = testing::registerTable(*ws, QStringLiteral("ventas"), testing::ventasLine()).corto;
        w().insertNode({QStringLiteral("I001"), corto, -1, 1});
        w().expandir_y_seleccionar_rama(QStringLiteral("I001"), corto);
        const QRect screen = w().screen()->availableGeometry();
        // Fixes the pointer near the top of the screen's usable area, wherever that area begins.
        // The screen is captured by value because the function outlives this statement.
        wb->mail().pointer = [screen] { return screen.topLeft() + QPoint(300, 166); };
        wb->mail().abrir_ventana_envio_excel();
        QDialog* send = wb->mail().sendWindow();
        QVERIFY(send);
        QVERIFY(send->isVisible());
        // Uses the same allowance as the placement code, since the real frame depends on the
        // window system and may be absent.
        const QRect frame(send->pos(), send->size() + kFrameAllowance);
        QVERIFY2(screen.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6").arg(frame.x()).arg(frame.y())
                     .arg(frame.width()).arg(frame.height()).arg(screen.width()).arg(screen.height())));
        send->close();
    }
};

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestWindowState)
#include "tst_windowstate.moc"
