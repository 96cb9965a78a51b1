// The window frame, the left navigation panel and the tree.
#include "window/mainwindow.h"
#include "window/mainwindow_style.h"

#include "window/controlstate.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tarvo {

// Builds the skeleton of the window: a splitter with the navigation panel on the left and
// right_frame, which the other panels fill, on the right. buildFrame has to run first, because
// buildNavigation works inside nav_frame and createBranches in turn needs the tree. Two labels
// float over the tree's heading outside all layouts, so placeOverlays positions them by hand.
// eventFilter ties the parts together at run time: it clears the hover text when the mouse leaves
// the tree, and refits the toolbar and the overview header when they are resized.
void MainWindow::buildFrame()
{
    setObjectName(QStringLiteral("tarvo_main"));
    setWindowTitle(QStringLiteral("Tarvo %1 Data Analytics Software.").arg(QStringLiteral(TARVO_VERSION)));
    // As wide as the screen allows, leaving room for the window frame.
    QSize start(1400, 750);
    // An available area of 1366 x 728 leaves 1350 x 680, and boundedTo takes the smaller value per
    // side, so the window starts at 1350 x 680. At 1920 x 1040 the wanted 1400 x 750 stays.
    // Without a screen it is used as it is.
    if (const QScreen* s = screen()) {
        const QSize room = s->availableGeometry().size() - QSize(16, 48);
        start = start.boundedTo(room);
    }
    resize(start);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(QStringLiteral("#f5f5f5")));
    setPalette(pal);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("central"));
    setCentralWidget(central);
    auto* lay = new QVBoxLayout(central);
    lay->setContentsMargins(0, 0, 0, 0);

    main_paned = new QSplitter(Qt::Horizontal, central);
    main_paned->setObjectName(QStringLiteral("main_paned"));
    main_paned->setHandleWidth(3);
    // Keeps a drag of the handle from folding a panel away completely.
    main_paned->setChildrenCollapsible(false);
    main_paned->setStyleSheet(QStringLiteral("QSplitter::handle { background-color: #f5f5f5; }"));
    lay->addWidget(main_paned);

    nav_frame = ui::frame(main_paned, "nav_frame", QStringLiteral("#ffffff"));
    nav_frame->setMinimumWidth(320);
    right_frame = ui::frame(main_paned, "right_frame", QStringLiteral("#f5f5f5"));
    main_paned->addWidget(nav_frame);
    main_paned->addWidget(right_frame);
    // Width gained by enlarging the window goes to the right side; the navigation panel keeps its
    // own.
    main_paned->setStretchFactor(0, 0);
    main_paned->setStretchFactor(1, 1);
    // The two add up to the wanted 1400 px. In a narrower window the splitter shares the space by
    // their proportion, but nav_frame does not go below its minimum of 320.
    main_paned->setSizes({320, 1080});

    // buildAssistant casts this layout to QVBoxLayout without a check, so its type must not change
    // alone.
    auto* right = new QVBoxLayout(right_frame);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);

    // The overlays sit on the window itself, over the tree's empty heading.
    datasets_label = new QLabel(QStringLiteral("Datasets:"), central);
    datasets_label->setObjectName(QStringLiteral("datasets_label"));
    datasets_label->setStyleSheet(QStringLiteral(
        "QLabel { font: bold 8pt \"Helvetica\"; color: black; background-color: #ffffff; }"));
    logo_label = new QLabel(central);
    logo_label->setObjectName(QStringLiteral("logo_label"));
    logo_label->setPixmap(icons_.pixmap(QStringLiteral("tarvo-logo.png"), QSize(115, 25)));
    // No layout sizes this label, so it gets the size of its picture explicitly.
    logo_label->setFixedSize(115, 25);
}

// Call it after the panels exist, since raise only lifts a label above the siblings present at
// that time. The logo covers x 190 to 305 and y 7 to 32, which lies within the 320 px panel and
// the 36 px heading that starts about 5 px down. Moving the margins or the heading means moving
// these numbers too.
void MainWindow::placeOverlays()
{
    datasets_label->adjustSize();
    datasets_label->move(15, 10);
    logo_label->move(190, 7);
    datasets_label->raise();
    logo_label->raise();
}

// The tree and the settings box are both added with stretch 1: if both are visible they halve the
// height, and if one is hidden the other takes all of it.
void MainWindow::buildNavigation()
{
    auto* navLay = new QVBoxLayout(nav_frame);
    navLay->setContentsMargins(5, 5, 5, 5);
    navLay->setSpacing(3);

    nav_content = ui::frame(nav_frame, "nav_content", QStringLiteral("#ffffff"));
    auto* content = new QVBoxLayout(nav_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(3);
    navLay->addWidget(nav_content, 1);

    tv = new QTreeWidget(nav_content);
    tv->setObjectName(QStringLiteral("tv"));
    tv->setColumnCount(1);
    // The heading stays blank because the floating labels are drawn over it; the minimum height
    // below makes room for them.
    tv->setHeaderLabels({QString()});
    tv->header()->setMinimumHeight(36);
    tv->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tv->setIconSize(QSize(25, 25));
    ui::styleTreeView(tv);
    // Without tracking, itemEntered would come only while a mouse button is held down.
    tv->setMouseTracking(true);
    // The viewport, not the tree itself, receives the mouse leaving the rows, so the filter goes
    // there.
    tv->viewport()->installEventFilter(this);
    connect(tv, &QTreeWidget::itemEntered, this, [this](QTreeWidgetItem* item) {
        // The seven work branches say nothing new; tables, folders and Recycle are shown.
        static const QStringList quiet = {
            QStringLiteral("Tables"),   QStringLiteral("Merges"),  QStringLiteral("Groupbys"),
            QStringLiteral("Extracts"), QStringLiteral("Concats"), QStringLiteral("Samples"),
            QStringLiteral("Plots")};
        // At most the first 210 characters are passed on; shorter text goes through whole.
        const QString text = item->text(0);
        if (!quiet.contains(text))
            setHover(text.left(210));
    });
    content->addWidget(tv, 1);

    settings_frame = ui::frame(nav_content, "settings_frame", QStringLiteral("#ffffff"),
                               QStringLiteral("border: 1px solid #cccccc;"));
    auto* setLay = new QVBoxLayout(settings_frame);
    // The top margin keeps the panel's first box clear of the "Datasets:" overlay.
    setLay->setContentsMargins(15, 40, 15, 15);
    auto* setTitle = ui::label(settings_frame, QStringLiteral("Import settings"), ui::segoe(10, true));
    setTitle->setObjectName(QStringLiteral("settings_title"));
    setTitle->setStyleSheet(QStringLiteral("QLabel { color: #333333; border: none; }"));
    setLay->addWidget(setTitle);
    setLay->addStretch(1);
    content->addWidget(settings_frame, 1);

    tree_button_frame = ui::frame(nav_content, "tree_button_frame", QStringLiteral("#ffffff"));
    auto* tb = new QHBoxLayout(tree_button_frame);
    tb->setContentsMargins(0, 3, 0, 3);
    tb->setSpacing(3);
    const QSize s20(20, 20);
    btnof = ui::button(tree_button_frame, "btnof", QStringLiteral("File.."),
                       icons_.icon(QStringLiteral("folderico.png"), s20), s20, ui::kTreeButton);
    btnrun = ui::button(tree_button_frame, "btnrun", QStringLiteral("Run"),
                        icons_.icon(QStringLiteral("run.png"), s20), s20, ui::kTreeButton);
    btnPro = ui::button(tree_button_frame, "btnPro", QStringLiteral("Save"),
                        icons_.icon(QStringLiteral("save.png"), s20), s20, ui::kTreeButton);
    btncode = ui::button(tree_button_frame, "btncode", QStringLiteral("Code"),
                         icons_.icon(QStringLiteral("code.png"), s20), s20, ui::kTreeButton);
    for (QPushButton* b : {btnof, btnrun, btnPro, btncode})
        tb->addWidget(b, 1);
    content->addWidget(tree_button_frame);

    nav_btns = ui::frame(nav_frame, "nav_btns", QStringLiteral("#ffffff"));
    auto* sw = new QHBoxLayout(nav_btns);
    sw->setContentsMargins(0, 0, 0, 0);
    sw->setSpacing(0);
    const QSize s16(16, 16);
    btnnav = ui::button(nav_btns, "btnnav", QStringLiteral("  Navigation"),
                        icons_.icon(QStringLiteral("expl.png"), s16), s16, ui::kSwitchButton);
    btnset = ui::button(nav_btns, "btnset", QStringLiteral("  Settings"),
                        icons_.icon(QStringLiteral("set.png"), s16), s16, ui::kSwitchButton);
    for (QPushButton* b : {btnnav, btnset}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        sw->addWidget(b, 1);
    }
    // The two switch buttons are connected here and have no Command; wireOperations does not touch
    // them.
    connect(btnnav, &QPushButton::clicked, this, &MainWindow::load_tree);
    connect(btnset, &QPushButton::clicked, this, &MainWindow::load_settings);
    navLay->addWidget(nav_btns);
}

// files and kBranches are matched by position, so reordering or extending one means doing the same
// to the other and adjusting the count of nine. Each call appends items, so it is for an empty
// tree.
void MainWindow::createBranches()
{
    static const char* files[9] = {"tab.png",    "merge.png", "group.png",
                                   "extract.png", "concat.png", "sample.png",
                                   "plot.png",   "bin.png",   "process.png"};
    for (int i = 0; i < 9; ++i) {
        const Branch b = kBranches[static_cast<std::size_t>(i)];
        auto* item = new QTreeWidgetItem(tv, {branchLabel(b)});
        // The id is stored apart from the visible label, so a branch can be recognised without
        // comparing its text.
        item->setData(0, kNodeIdRole, branchId(b));
        // Rows 0 to 5 get 25 x 25 icons and rows 6 to 8 get 22 x 22; both fit the tree's icon size
        // of 25.
        const QSize size = i < 6 ? QSize(25, 25) : QSize(22, 22);
        item->setIcon(0, icons_.icon(QString::fromLatin1(files[i]), size));
    }
    tv->topLevelItem(0)->setExpanded(true);
}

// Only watches: each event still goes to the base class, whose answer is returned, so nothing is
// swallowed.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // tv is tested first because the filter may be called before the tree has been created.
    if (tv && watched == tv->viewport() && event->type() == QEvent::Leave)
        setHover(QString());
    if (watched == toolbar_frame && event->type() == QEvent::Resize)
        fitToolbar();
    if (watched == overview_header && event->type() == QEvent::Resize)
        fitOverviewHeader();
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace tarvo
