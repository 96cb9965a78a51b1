// The window on a laptop screen: its minimum size, every control inside the window, cut texts
// elided with the whole text as tooltip, the welcome text wrapped, the upload buttons in sight,
// the new-field hints whole, and recent projects of the same name told apart.
#include "support/testengine.h"
#include "support/testworkbench.h"
#include "support/widgets.h"
#include "window/desktopcontroller.h"
#include "window/hintentry.h"
#include "window/mainwindow.h"
#include "core/recentprojects.h"
#include "core/workspace.h"
#include "workbench.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace tarvo;
using tarvo::testing::uiOf;

namespace {

// The controls a user reaches in the frames that were visible.
QList<QWidget*> reachableControls(const QList<QWidget*>& frames)
{
    QList<QWidget*> out;
    for (QWidget* f : frames) {
        if (!f->isVisible())
            continue;
        for (QWidget* c : f->findChildren<QWidget*>()) {
            const bool control = qobject_cast<QAbstractButton*>(c) || qobject_cast<QComboBox*>(c) ||
                                 (qobject_cast<QLineEdit*>(c) && !qobject_cast<QComboBox*>(c->parentWidget()));
            if (control && c->isVisible())
                out << c;
        }
    }
    return out;
}

// With TARVO_SHOT_DIR set, what the test saw is kept there as a picture to look at.
void keepShot(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("TARVO_SHOT_DIR");
    if (!dir.isEmpty())
        w->grab().save(dir + u'/' + name + QStringLiteral(".png"));
}

// The columns inside the frame of `w` in which text is drawn (darker than the backgrounds,
// light grey text included).
std::pair<int, int> inkColumns(QWidget* w)
{
    const QImage image = w->grab().toImage();
    int first = -1, last = -1;
    for (int x = 3; x < image.width() - 3; ++x)
        for (int y = 3; y < image.height() - 3; ++y)
            if (image.pixelColor(x, y).lightness() < 215) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

}  // namespace

class TestWindowFit : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Workspace> ws;
    std::unique_ptr<MainWindow> w;
    QString savedCwd;
    QTemporaryDir workDir;

    void showOverview()
    {
        // As after a table is shown: field grids above, table below, legend filled.
        uiOf(w).grid_intro->hide();
        uiOf(w).grid_frame->show();
        uiOf(w).bottom->hide();
        uiOf(w).table_frame->show();
        for (int i = 0; i < uiOf(w).tagTexts.size(); ++i) {
            uiOf(w).tagTexts[i]->setText(QStringLiteral("a_rather_long_table_name_%1").arg(i));
            uiOf(w).tagTexts[i]->show();
            uiOf(w).tagIcons[i]->show();
        }
    }

private Q_SLOTS:
    void init()
    {
        savedCwd = QDir::currentPath();
        QVERIFY(workDir.isValid());
        QDir::setCurrent(workDir.path());
        ws = std::make_unique<Workspace>();
        InstallationSettings settings;
        w = std::make_unique<MainWindow>(*ws, settings, QStringLiteral(TARVO_SOURCE_DIR "/img"));
    }

    void cleanup()
    {
        w.reset();
        ws.reset();
        QDir::setCurrent(savedCwd);
    }

    void minimumFitsSmallLaptop_data()
    {
        QTest::addColumn<QString>("content");
        QTest::newRow("welcome") << QString();
        QTest::newRow("table shown") << QStringLiteral("overview");
        QTest::newRow("code view") << QStringLiteral("code");
        QTest::newRow("table's code view") << QStringLiteral("code_table");
    }

    // Whatever the table area shows, the window never has to grow past a small laptop screen
    // (the code view once pushed the tree buttons below the screen's edge).
    void minimumFitsSmallLaptop()
    {
        QFETCH(QString, content);
        if (!content.isEmpty()) showOverview();
        if (content == QLatin1String("code")) w->code();
        if (content == QLatin1String("code_table")) w->code_table(QStringLiteral("1. ventas"));
        w->ensurePolished();
        QApplication::processEvents();
        const QSize least = w->minimumSizeHint().expandedTo(w->minimumSize());
        QVERIFY2(least.width() <= 1280 && least.height() <= 720,
                 qPrintable(QStringLiteral("minimum %1x%2").arg(least.width()).arg(least.height())));
    }

    void everyControlInside_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("overview");
        QTest::newRow("1280x720 welcome") << QSize(1280, 720) << false;
        QTest::newRow("1366x768 welcome") << QSize(1366, 768) << false;
        QTest::newRow("1280x720 table shown") << QSize(1280, 720) << true;
        QTest::newRow("1366x768 table shown") << QSize(1366, 768) << true;
    }

    void everyControlInside()
    {
        QFETCH(QSize, size);
        QFETCH(bool, overview);
        if (overview)
            showOverview();
        w->resize(size);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QApplication::processEvents();
        QCOMPARE(w->size(), size);

        const QRect inside = w->rect();
        const QList<QWidget*> controls =
            reachableControls({uiOf(w).toolbar_container, uiOf(w).grid_intro, uiOf(w).overview_header,
                               uiOf(w).tree_button_frame, uiOf(w).nav_btns});
        QVERIFY(controls.size() > 20);
        for (QWidget* c : controls) {
            const QRect r(c->mapTo(w.get(), QPoint(0, 0)), c->size());
            QVERIFY2(inside.contains(r),
                     qPrintable(QStringLiteral("%1 at %2,%3 %4x%5")
                                    .arg(c->objectName()).arg(r.x()).arg(r.y())
                                    .arg(r.width()).arg(r.height())));
            // A button narrower than its text says the whole text as its tooltip.
            if (auto* b = qobject_cast<QPushButton*>(c); b && !b->text().isEmpty()) {
                QVERIFY2(b->width() >= b->minimumSizeHint().width(), qPrintable(b->objectName()));
                if (b->width() < b->sizeHint().width())
                    QCOMPARE(b->toolTip(), b->text().trimmed());
            }
        }
        // Legend texts may be cut, never the pager.
        for (QLabel* t : uiOf(w).tagTexts) {
            if (t->isVisible() && t->width() < t->sizeHint().width())
                QVERIFY(t->toolTip().contains(QStringLiteral("a_rather_long_table_name_")));
        }
    }

    void longTextsKeepTheButtonsWhole_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x720") << QSize(1280, 720);
        QTest::newRow("1366x768") << QSize(1366, 768);
    }

    void longTextsKeepTheButtonsWhole()
    {
        QFETCH(QSize, size);
        showOverview();
        w->resize(size);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // What New Project and a project's name put on the header and the file line.
        const QString hint = QStringLiteral(
            "Load one or more files xlsx, csv, pdf, json, o project .tarvo and any file with plain "
            "text - To do this you can click on the File Upload button...");
        w->setFileInfo(hint);
        uiOf(w).label_overview->setText(QStringLiteral("Data Overview: Quarterly_Sales_Report_2024.tarvo"));
        QApplication::processEvents();
        for (QPushButton* b : {uiOf(w).btnJoint, uiOf(w).btng, uiOf(w).btne, uiOf(w).btnd, uiOf(w).btnorder, uiOf(w).btns})
            QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->text()));
        // Cut texts say so and give the whole text on hovering.
        for (QLabel* l : {uiOf(w).label9, uiOf(w).label_overview}) {
            QCOMPARE(l->text().isEmpty(), false);
            w->grab();  // paints: the tooltip follows the cut
            if (l->width() < l->fontMetrics().horizontalAdvance(l->text()))
                QCOMPARE(l->toolTip(), l->text());
            else
                QVERIFY(l->toolTip().isEmpty());
        }
        QCOMPARE(uiOf(w).label9->toolTip(), hint);  // too long for any laptop screen
    }

    void uploadButtonsInSight_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x720") << QSize(1280, 720);
        QTest::newRow("1366x768") << QSize(1366, 768);
    }

    // The first thing a new user looks for on the start page, without scrolling.
    void uploadButtonsInSight()
    {
        QFETCH(QSize, size);
        w->resize(size);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QApplication::processEvents();
        keepShot(w.get(), QStringLiteral("welcome_") + QTest::currentDataTag());
        for (QPushButton* b : {uiOf(w).btnB, uiOf(w).btnBF}) {
            QVERIFY2(b->isVisible(), qPrintable(b->objectName()));
            const QRect r(b->mapTo(w.get(), QPoint(0, 0)), b->size());
            QVERIFY2(w->rect().contains(r), qPrintable(b->objectName()));
            // Not cut by a scrolled view it sits in.
            QCOMPARE(b->visibleRegion().boundingRect(), b->rect());
            QVERIFY(b->width() >= b->sizeHint().width());
        }
    }

    void newFieldHintsWhole_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("treeWidth");  // 0: as laid out
        QTest::newRow("1280x720") << QSize(1280, 720) << 0;
        QTest::newRow("1366x768") << QSize(1366, 768) << 0;
        QTest::newRow("1366x768, tree pane dragged wide") << QSize(1366, 768) << 560;
    }

    // Each entry of the new-field row draws its hint as wide as an entry with room to spare.
    void newFieldHintsWhole()
    {
        QFETCH(QSize, size);
        QFETCH(int, treeWidth);
        showOverview();
        w->resize(size);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        if (treeWidth > 0) {
            // As a drag of the sash asks; the panes' minimums have the last word.
            const int total = uiOf(w).main_paned->width() - uiOf(w).main_paned->handleWidth();
            uiOf(w).main_paned->setSizes({treeWidth, total - treeWidth});
            QApplication::processEvents();
        }
        const std::pair<HintEntry*, QString> entries[] = {
            {uiOf(w).entryc, QStringLiteral("Filter...")},
            {uiOf(w).entryn, QStringLiteral("Name Field...")},
            {uiOf(w).entryv, QStringLiteral("Value Field...")},
            {uiOf(w).entrypo, QStringLiteral("Position...")},
        };
        for (const auto& [entry, hint] : entries)
            entry->setText(hint);
        keepShot(w.get(), QStringLiteral("newfield_") + QTest::currentDataTag());
        for (const auto& [entry, hint] : entries) {
            QLineEdit roomy(hint);
            roomy.setStyleSheet(entry->styleSheet());
            roomy.setEnabled(entry->isEnabled());
            for (const char* look : {"look", "fg"})
                roomy.setProperty(look, entry->property(look));
            roomy.resize(600, entry->height());
            const auto [from, to] = inkColumns(&roomy);
            const auto [cutFrom, cutTo] = inkColumns(entry);
            QVERIFY(to > from);
            QVERIFY2(std::abs((cutTo - cutFrom) - (to - from)) <= 1,
                     qPrintable(QStringLiteral("%1: %2 of %3 px drawn")
                                    .arg(hint).arg(cutTo - cutFrom).arg(to - from)));
        }
    }

    // Two projects of the same name in the recent list show their folders; a name of its own
    // stays short, with the path on hovering.
    void recentProjectsOfOneNameShowTheirFolders()
    {
        const QByteArray savedConfig = qgetenv("TARVO_CONFIG");
        const QString config = workDir.filePath(QStringLiteral("tarvo.conf"));
        qputenv("TARVO_CONFIG", config.toUtf8());
        auto py = testing::startTestEngine();
        {
            RecentProjects recent(config);
            const QString home = QDir::homePath();
            recent.add(home + QStringLiteral("/work/2024/ventas.tarvo"));
            recent.add(QStringLiteral("/srv/datos/clientes.tarvo"));
            recent.add(home + QStringLiteral("/work/2025/ventas.tarvo"));
        }
        w.reset();
        ws = std::make_unique<Workspace>();
        {
            auto bench = testing::openWorkbench(*ws);
            QVERIFY(bench);
            QMenu* menu = bench->desktop().recentMenu();
            Q_EMIT menu->aboutToShow();
            QStringList texts;
            for (QAction* a : menu->actions())
                texts << a->text();
            QCOMPARE(texts, (QStringList{
                                QDir::toNativeSeparators(QStringLiteral("&1 ventas — ~/work/2025")),
                                QStringLiteral("&2 clientes"),
                                QDir::toNativeSeparators(QStringLiteral("&3 ventas — ~/work/2024")),
                            }));
            QCOMPARE(menu->actions()[1]->toolTip(), QStringLiteral("/srv/datos/clientes.tarvo"));
        }
        ws->tablas.clear();
        qputenv("TARVO_CONFIG", savedConfig);
    }

    void welcomeTextWraps_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("1280") << 1280;
        QTest::newRow("1200") << 1200;
    }

    void welcomeTextWraps()
    {
        QFETCH(int, width);
        w->resize(width, 720);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QApplication::processEvents();
        auto* scroll = uiOf(w).bottom->findChild<QScrollArea*>(QStringLiteral("welcome_scroll"));
        QVERIFY(scroll);
        // Nothing runs off to the right: no sideways scrolling, the texts end inside the view.
        QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
        const int right = scroll->viewport()->mapTo(w.get(), QPoint(scroll->viewport()->width(), 0)).x();
        for (QLabel* l : scroll->widget()->findChildren<QLabel*>()) {
            if (!l->wordWrap() || !l->isVisible())
                continue;
            QVERIFY(l->mapTo(w.get(), QPoint(l->width(), 0)).x() <= right);
        }
    }
};

QTEST_MAIN(TestWindowFit)
#include "tst_windowfit.moc"
