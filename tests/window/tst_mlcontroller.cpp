// The model templates in the assembled workbench: the "Machine Learning" entries open the
// model-fields grid with its controls; clicks cycle a field's Action; "get Dummmies", "Predict
// KNN" and "Linear Regression" run from their buttons; the regression chart opens in 2-D or 3-D
// and the 3-D one turns when dragged.
#include "support/testengine.h"
#include "support/testworkbench.h"
#include "support/widgets.h"
#include "core/interpreter.h"
#include "core/workspace.h"
#include "ml/models.h"
#include "operations/opfixtures.h"
#include "view/regressionchart.h"
#include "window/controlstate.h"
#include "window/hintentry.h"
#include "window/mainwindow.h"
#include "window/mlcontroller.h"
#include "workbench.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>

using namespace tarvo;
using tarvo::testing::uiOf;

namespace {

// With TARVO_SHOT_DIR set, what the test saw is kept there as a picture to look at.
void keepShot(QWidget* w, const QString& name)
{
    // An unset variable reads as an empty string, so an ordinary run writes no pictures.
    const QString dir = qEnvironmentVariable("TARVO_SHOT_DIR");
    // The folder, a slash, the name and ".png" form the path. The folder has to exist already,
    // since saving does not create it.
    if (!dir.isEmpty())
        w->grab().save(dir + u'/' + name + QStringLiteral(".png"));
}

}  // namespace

// One Python engine serves the whole run, while the workspace, the workbench and the two sample
// tables are made anew before each test function or data row. The tests press the real widgets and
// then read labels, tree rows and workspace tables, so most of them check the wiring rather than
// the computation alone.
class TestMlController : public QObject {
    Q_OBJECT

    std::unique_ptr<Interpreter> py;
    // Declared before the workbench that is opened on it, so that even without cleanup() the
    // workbench would be destroyed first.
    std::unique_ptr<Workspace> ws;
    std::unique_ptr<Workbench> bench;
    // The `corto` texts of the two sample tables. The same text labels the tree node, fills the
    // combo and is the key for dframe().
    QString flowers, other;

    MainWindow& w() { return bench->window(); }
    // Searches the model-fields grid by column 1, the field name, and gives the first match. The
    // result belongs to the grid and may go when the grid is refilled, so the tests look it up
    // again instead of keeping it.
    QTreeWidgetItem* row(const QString& field)
    {
        for (int i = 0; i < uiOf(w()).compa4->topLevelItemCount(); ++i)
            if (uiOf(w()).compa4->topLevelItem(i)->text(1) == field)
                return uiOf(w()).compa4->topLevelItem(i);
        // Null stands for "no such field". dummiesFromTheButton relies on it to show that a column
        // is gone.
        return nullptr;
    }
    // Sends real mouse clicks to a field's row. With `times` at 2 the Action passes "features" and
    // stops at "target". A failing QVERIFY in here leaves only this helper, not the test that
    // called it.
    void click(const QString& field, int times = 1)
    {
        QTreeWidgetItem* r = row(field);
        QVERIFY(r);
        // The rectangle is in viewport coordinates, which is why the clicks go to the viewport and
        // not to the tree itself. It is measured once, so repeated clicks count on the row staying
        // where it is.
        const QRect at = uiOf(w()).compa4->visualItemRect(r);
        for (int i = 0; i < times; ++i)
            QTest::mouseClick(uiOf(w()).compa4->viewport(), Qt::LeftButton, {}, at.center());
    }
    void select(const QString& corto) { w().expandir_y_seleccionar_rama(QStringLiteral("I001"), corto); }
    // Python source for a 40-row table named `n`. x1 is the row number, x2 the row number modulo
    // 7, and y follows exactly from both: row 10 has x1 = 10, x2 = 3 and y = 20 + 9 + 1 = 30.
    // Having no noise, the table suits a linear fit.
    static QString floresLine(const QString& n)
    {
        return n + QStringLiteral(" = pd.DataFrame({'x1': np.arange(40, dtype=float),"
                                  " 'x2': (np.arange(40) % 7).astype(float), 'kind': [0] * 20 + [1] * 20})\n") +
               n + QStringLiteral("['y'] = 2 * ") + n + QStringLiteral("['x1'] + 3 * ") + n + QStringLiteral("['x2'] + 1");
    }
    // Reads the colour the status label really has, by which the tests tell a failure message from
    // a normal one.
    bool red() const { return uiOf(bench->window()).label6->palette().color(QPalette::WindowText) == QColor(Qt::red); }

private Q_SLOTS:
    // The engine is started once, before the first init(), because registering tables runs Python
    // code.
    void initTestCase() { py = testing::startTestEngine(); }
    // Leaves flores selected with no template open, the state the tests start from. The order
    // matters: a table must be registered before its `corto` exists for the tree node.
    void init()
    {
        ws = std::make_unique<Workspace>();
        bench = testing::openWorkbench(*ws);
        QVERIFY(bench);
        // y = 2 x1 + 3 x2 + 1, and two classes in `kind`.
        flowers = testing::registerTable(*ws, QStringLiteral("flores"), floresLine(QStringLiteral("flores"))).corto;
        // Has only x1 and x2, so its grid shows two rows against four for flores, which tells the
        // two tables apart.
        other = testing::registerTable(*ws, QStringLiteral("otra"),
                                       QStringLiteral("otra = pd.DataFrame({'x1': [1.0, 30.0], 'x2': [0.0, 6.0]})"))
                    .corto;
        // Nodes inserted with -1 end up in the order of insertion, flores before otra.
        // resultsFollowTheirSource depends on that order.
        for (const QString& c : {flowers, other})
            w().insertNode({QStringLiteral("I001"), c, -1, 1});
        select(flowers);
    }
    void cleanup()
    {
        // The workbench goes first because it works on the workspace. The tables are then dropped
        // while the Python engine that made their data is still running.
        bench.reset();
        ws->tablas.clear();
        ws.reset();
    }

    void openingATemplate_data()
    {
        // The command travels as an int, which QTest columns accept without declaring a metatype.
        // The test casts it back.
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("button");
        QTest::newRow("knn") << int(Command::LogisticRegression)
                             << QStringLiteral("Logistic Regression for binary classification ... ")
                             << QStringLiteral("Predict KNN");
        QTest::newRow("linreg") << int(Command::LinearRegression)
                                << QStringLiteral("Linearl Regression for classification ... ")
                                << QStringLiteral("Linear Regression");
    }
    // Goes through a template's whole life in one workbench: opened with nothing selected, opened
    // again on a table, moved to another table, then closed.
    void openingATemplate()
    {
        QFETCH(int, entry);
        QFETCH(QString, status);
        QFETCH(QString, button);
        const auto command = static_cast<Command>(entry);

        // Without a selected table: the controls, and the request for one in red.
        uiOf(w()).tv->clearSelection();
        // With no selection the command must still show its controls, so that the user can pick a
        // table afterwards.
        w().command(command)->trigger();
        QCOMPARE(uiOf(w()).label6->text(), kSelectTable);
        QVERIFY(red());
        QVERIFY(uiOf(w()).model_controls->isVisible());
        QCOMPARE(uiOf(w()).btnpredic->text(), button);
        // The neighbour count matters to KNN alone, so its entry has to stay out of sight for the
        // linear template.
        QCOMPARE(uiOf(w()).entrynb->isVisible(), command == Command::LogisticRegression);
        // The prompt plus the two registered tables. The prompt holds index 0, which puts the
        // second table, otra, at index 2.
        QCOMPARE(uiOf(w()).combo->count(), 3);
        QCOMPARE(uiOf(w()).combo->itemText(0), QStringLiteral("Select Table..."));
        QCOMPARE(uiOf(w()).combo->itemText(2), other);

        // A table selected: its fields with empty actions, the record count, operations set aside.
        select(flowers);
        // Triggered a second time while the template is already open; now there is a table to fill
        // the grid from.
        w().command(command)->trigger();
        QVERIFY(uiOf(w()).compa4->isVisible());
        QVERIFY(uiOf(w()).compa2->isHidden());
        // x1, x2, kind and y. In a row, column 0 is the table, 1 the field, 2 its type and 3 the
        // Action.
        QCOMPARE(uiOf(w()).compa4->topLevelItemCount(), 4);
        // `kind` is built from Python integers, whereas the other three columns are floats.
        QCOMPARE(row(QStringLiteral("kind"))->text(2), QStringLiteral("int64"));
        QCOMPARE(row(QStringLiteral("x1"))->text(0), flowers);
        QCOMPARE(row(QStringLiteral("x1"))->text(3), QString());
        QCOMPARE(uiOf(w()).label6->text(), flowers + QStringLiteral(" (40 records)"));
        for (QWidget* op : std::initializer_list<QWidget*>{uiOf(w()).btng, uiOf(w()).btns, uiOf(w()).btnn, uiOf(w()).btnJoint})
            QVERIFY(!op->isEnabled());

        // Another table selected meanwhile shows its model fields; closing gives the overview back.
        select(other);
        QVERIFY(uiOf(w()).compa4->isVisible());
        // The grid was refilled and not added to: two rows for otra, not six.
        QCOMPARE(uiOf(w()).compa4->topLevelItemCount(), 2);
        // Changing the table must not switch the set-aside operations back on; only closing the
        // template does.
        QVERIFY(!uiOf(w()).btns->isEnabled());
        QTest::mouseClick(bench->models().closeButton(), Qt::LeftButton);
        QVERIFY(uiOf(w()).model_controls->isHidden());
        QVERIFY(uiOf(w()).compa2->isVisible());
        QVERIFY(uiOf(w()).btns->isEnabled());
    }

    // Covers two ways of disabling a button, the deshabilitar() helper and plain
    // setEnabled(false), which must end up looking the same. "open" matches neither branch, so the
    // buttons stay as the template left them.
    void templateButtonsLookLikeWhatTheyAre_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("open template") << QStringLiteral("open") << true;
        QTest::newRow("switched off") << QStringLiteral("deshabilitar") << false;
        QTest::newRow("disabled plainly") << QStringLiteral("setEnabled") << false;
    }
    // Enabled, they are drawn as the other enabled buttons (grey background, black text);
    // disabled, as the disabled ones (white, light grey text).
    void templateButtonsLookLikeWhatTheyAre()
    {
        QFETCH(QString, state);
        QFETCH(bool, enabled);
        w().command(Command::LogisticRegression)->trigger();
        const QStringList texts = {QStringLiteral("get Dummmies"), QStringLiteral("Predict KNN")};
        // Paired by index with `texts`, so both lists must keep the same order.
        const QList<QPushButton*> buttons = {uiOf(w()).btndummies, uiOf(w()).btnpredic};
        for (int i = 0; i < buttons.size(); ++i) {
            QPushButton* b = buttons[i];
            QCOMPARE(b->text(), texts[i]);
            if (state == QLatin1String("deshabilitar"))
                deshabilitar(b);
            else if (state == QLatin1String("setEnabled"))
                b->setEnabled(false);
            QCOMPARE(b->isEnabled(), enabled);
            // The file is named after the data row, so the second button's picture replaces the
            // first. The one left behind shows both buttons in their final state.
            keepShot(&w(), QStringLiteral("ml_") + QTest::currentDataTag());
            const QImage image = b->grab().toImage();
            // The background beside the padding, and the darkest ink of the text (right of the
            // icon, which stands left of the centre).
            const QColor background = image.pixelColor(2, image.height() / 2);
            // Starts at the lightest value and only goes down, so it ends as the lightness of the
            // darkest pixel scanned.
            int darkest = 255;
            // Only the right half is scanned, to keep the icon out, and the outer pixels are
            // skipped so that a border does not count as ink. A button 100 pixels wide is read
            // from x = 50 to 95.
            for (int x = image.width() / 2; x < image.width() - 4; ++x)
                for (int y = 2; y < image.height() - 2; ++y)
                    darkest = std::min(darkest, image.pixelColor(x, y).lightness());
            if (enabled) {
                QCOMPARE(background, QColor(QStringLiteral("#ececec")));
                // Smoothed glyph edges have in-between shades, so the limit is a bound and not
                // exact black. A button without text would fail here, its darkest pixel being the
                // grey background at 236.
                QVERIFY2(darkest < 80, qPrintable(QString::number(darkest)));
            } else {
                QCOMPARE(background, QColor(Qt::white));
                QVERIFY2(darkest > 150, qPrintable(QString::number(darkest)));
            }
        }
    }

    // A result's number counts registrations, while its place in the tree follows its source. Four
    // tables exist before the first result, so the two orders differ and cannot be mixed up.
    void resultsFollowTheirSource()
    {
        // Tables: flores, otra, extra, cuarta; each result right after the table it came from.
        for (const QString& name : {QStringLiteral("extra"), QStringLiteral("cuarta")}) {
            const QString c = testing::registerTable(*ws, name, floresLine(name)).corto;
            w().insertNode({QStringLiteral("I001"), c, -1, 1});
        }
        // Reads the node labels from the tree at each call, so the same lambda serves after each
        // operation.
        auto children = [this] {
            QStringList out;
            QTreeWidgetItem* tables = w().nodeById(QStringLiteral("I001"));
            for (int i = 0; i < tables->childCount(); ++i)
                out << tables->child(i)->text(0);
            return out;
        };
        select(flowers);
        w().command(Command::LinearRegression)->trigger();
        QTest::mouseClick(uiOf(w()).btndummies, Qt::LeftButton);
        // The result is the fifth table registered and is labelled "5.", yet it stands second,
        // directly after flores.
        QCOMPARE(children(), (QStringList{flowers, QStringLiteral("5. flores_dummies"), other,
                                          QStringLiteral("3. extra"), QStringLiteral("4. cuarta")}));

        // Predictions for "3. extra", trained on flores.
        select(flowers);
        // The dummies step leaves its own result selected, so flores is selected again before the
        // template is filled for training.
        w().command(Command::LinearRegression)->trigger();
        click(QStringLiteral("x1"));
        // Two clicks take y past "features" to "target"; the single click on x1 leaves it a
        // feature.
        click(QStringLiteral("y"), 2);
        uiOf(w()).combo->setCurrentText(QStringLiteral("3. extra"));
        QTest::mouseClick(uiOf(w()).btnpredic, Qt::LeftButton);
        QVERIFY2(!red(), qPrintable(uiOf(w()).label6->text()));
        // The source here is the table predicted for, not the one trained on: the sixth table
        // stands after "3. extra" and not after flores.
        QCOMPARE(children(), (QStringList{flowers, QStringLiteral("5. flores_dummies"), other,
                                          QStringLiteral("3. extra"),
                                          QStringLiteral("6. extra_linearRegression_1"),
                                          QStringLiteral("4. cuarta")}));
    }

    // Three clicks lead from empty through "features" and "target" back to empty. The row is
    // looked up anew after each click, so the check also holds if the grid is rebuilt.
    void clicksCycleTheAction()
    {
        w().command(Command::LogisticRegression)->trigger();
        const QStringList cycle = {QStringLiteral("features"), QStringLiteral("target"), QString()};
        for (const QString& expected : cycle) {
            click(QStringLiteral("x2"));
            QCOMPARE(row(QStringLiteral("x2"))->text(3), expected);
            // The bold font marks the row last clicked and must stay even on the third click, when
            // the Action is empty again.
            QVERIFY(row(QStringLiteral("x2"))->font(1).bold());
        }
        QCOMPARE(uiOf(w()).label6->text(), QStringLiteral("I002"));
        QVERIFY(uiOf(w()).btndc->isEnabled());
        QVERIFY(!uiOf(w()).btna->isEnabled());
    }

    // `color` has three values, blue, green and red. The first in sorted order, blue, gets no
    // column, since a row with neither green nor red can only be blue.
    void dummiesFromTheButton()
    {
        const QString paints =
            testing::registerTable(*ws, QStringLiteral("pinturas"),
                                   QStringLiteral("pinturas = pd.DataFrame({'n': [1, 2, 3, 4],"
                                                  " 'color': ['red', 'blue', 'green', 'blue']})"))
                .corto;
        w().insertNode({QStringLiteral("I001"), paints, -1, 1});
        select(paints);
        w().command(Command::LinearRegression)->trigger();
        QTest::mouseClick(uiOf(w()).btndummies, Qt::LeftButton);
        const QString result = QStringLiteral("4. pinturas_dummies");
        // pinturas was the third table, so its result is the fourth, and it takes over the
        // selection.
        QCOMPARE(w().firstSelectedText(), result);
        // The template stays, now on the result's fields.
        QVERIFY(uiOf(w()).compa4->isVisible());
        // These lookups read the grid, so they also show that it was refilled from the result and
        // not left on pinturas.
        QVERIFY(row(QStringLiteral("color_green")));
        QVERIFY(row(QStringLiteral("color_red")));
        QVERIFY(!row(QStringLiteral("color_blue")));
        QVERIFY(!row(QStringLiteral("color")));
    }

    void predictKnnFromTheButtons()
    {
        // The training table fourth under "Tables": each result's node goes before it, which
        // moves the selection but must keep the marks.
        for (const QString& name : {QStringLiteral("extra"), QStringLiteral("flores_b")}) {
            const QString c = testing::registerTable(*ws, name, floresLine(name)).corto;
            w().insertNode({QStringLiteral("I001"), c, -1, 1});
        }
        const QString training = QStringLiteral("4. flores_b");
        select(training);
        w().command(Command::LogisticRegression)->trigger();
        click(QStringLiteral("x1"));
        click(QStringLiteral("x2"));
        // Two clicks make `kind` the target. Its values 0 and 1 are the classes to predict.
        click(QStringLiteral("kind"), 2);
        uiOf(w()).combo->setCurrentText(flowers);
        uiOf(w()).entrynb->setText(QStringLiteral("3"));
        QTest::mouseClick(uiOf(w()).btnpredic, Qt::LeftButton);
        QVERIFY2(!red(), qPrintable(uiOf(w()).label6->text()));
        QVERIFY(uiOf(w()).label6->text().startsWith(QStringLiteral("Training Accuracy:")));
        QVERIFY(uiOf(w()).label6->text().endsWith(QStringLiteral("  n_neighbors:3")));
        QVERIFY(uiOf(w()).label9->text().startsWith(QStringLiteral("Best Parameters: Training Accuracy:")));
        // Named after the prediction table, flores, although flores_b did the training.
        const tabla& r = ws->tablas.dframe(QStringLiteral("5. flores_knn"));
        QVERIFY(r.ope.endsWith(QStringLiteral(" | target: ['kind']")));
        QCOMPARE(w().firstSelectedText(), training);  // the selection stays
        QCOMPARE(row(QStringLiteral("kind"))->text(3), QStringLiteral("target"));
        // Run again without touching the grid: this works only if the marks on x1, x2 and kind
        // outlived the insertion of the first result.
        QTest::mouseClick(uiOf(w()).btnpredic, Qt::LeftButton);
        QVERIFY2(uiOf(w()).label6->text().startsWith(QStringLiteral("Training Accuracy:")), qPrintable(uiOf(w()).label6->text()));

        // No prediction table: the failure, in red.
        uiOf(w()).combo->setCurrentIndex(0);
        QTest::mouseClick(uiOf(w()).btnpredic, Qt::LeftButton);
        QCOMPARE(uiOf(w()).label6->text(), QStringLiteral("Run: error: select a prediction table"));
        QVERIFY(red());
    }

    void linearRegressionChart_data()
    {
        QTest::addColumn<QStringList>("features");
        QTest::addColumn<int>("dimensions");
        QTest::newRow("one feature") << QStringList{QStringLiteral("x1")} << 2;
        QTest::newRow("two features") << QStringList{QStringLiteral("x1"), QStringLiteral("x2")} << 3;
    }
    // No prediction table is chosen, so the run needs only the marks. The number of features
    // decides the kind of chart.
    void linearRegressionChart()
    {
        QFETCH(QStringList, features);
        QFETCH(int, dimensions);
        w().command(Command::LinearRegression)->trigger();
        for (const QString& f : features)
            click(f);
        click(QStringLiteral("y"), 2);
        QTest::mouseClick(uiOf(w()).btnpredic, Qt::LeftButton);
        QVERIFY2(!red(), qPrintable(uiOf(w()).label6->text()));
        QVERIFY(uiOf(w()).label9->text().startsWith(QStringLiteral("Mean Squared Error (MSE): ")));
        // Two tables were registered before, so the result is the third.
        QVERIFY(ws->tablas.dframe(QStringLiteral("3. flores_linearRegression")).data);

        const auto charts = bench->models().chartWindows();
        QCOMPARE(charts.size(), 1);
        RegressionChartWindow* chart = charts.front();
        // The window must really be on screen before it is drawn from and dragged.
        QVERIFY(QTest::qWaitForWindowExposed(chart));
        QCOMPARE(chart->windowTitle(), QStringLiteral("Char in Tarvo"));
        QCOMPARE(chart->chart().dimensions, dimensions);
        // Eight of the 40 rows, a fifth, so the chart holds a part of the table and not the whole.
        QCOMPARE(chart->chart().x.size(), std::size_t(8));
        // Something besides white is drawn where the points are.
        const QImage image = chart->renderImage(QSize(600, 400));
        // Counts strongly red samples. Taking every second pixel both ways gives 300 by 200
        // samples for the 600 by 400 image.
        int coloured = 0;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2) {
                const QColor c = image.pixelColor(x, y);
                coloured += c.red() > 180 && c.green() < 80 && c.blue() < 80;
            }
        QVERIFY(coloured > 10);
        if (dimensions == 3) {
            // The cast gives null for another kind of figure, so it also proves that two features
            // produced the 3-D view.
            auto* view = qobject_cast<Scatter3DView*>(chart->figureWidget());
            QVERIFY(view);
            // Row 10 of flores, a point on the fitted plane. Its place on screen before the drag
            // is kept for comparison.
            const QPointF before = view->project(10, 3, 30);
            const double azimuth = view->azimuth();
            QTest::mousePress(view, Qt::LeftButton, {}, QPoint(100, 100));
            // Built by hand so that the move carries the left button as held down, which is what
            // makes it a drag. It goes 60 pixels right and 10 down from the press.
            QMouseEvent move(QEvent::MouseMove, QPointF(160, 110), view->mapToGlobal(QPointF(160, 110)),
                             Qt::LeftButton, Qt::LeftButton, {});
            QApplication::sendEvent(view, &move);
            QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(160, 110));
            QVERIFY(view->azimuth() != azimuth);
            // Checks the drawing as well as the stored angle: the same data point must now land
            // elsewhere.
            QVERIFY(view->project(10, 3, 30) != before);
        }
    }
};

// Supplies main() with an application object and runs the slots. The include after it is needed
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestMlController)
#include "tst_mlcontroller.moc"
