// The overview panel (header row and the field grids) and the controls created hidden.
#include "window/mainwindow.h"
#include "window/mainwindow_style.h"

#include "window/controlstate.h"
#include "window/hintentry.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tarvo {
namespace {

// Builds the overview panel: a header row with title, search, six operation buttons and a sample
// entry, above four field grids stacked in one column. A second step adds the cell editor, the
// floating lists and the model controls; it needs the first one done, because it places widgets
// inside compa2 and grid_frame. Two local helpers keep the parts uniform, one turning a character
// count into pixels and one setting up a grid. The header is refitted whenever it is resized,
// through the filter installed on it and eventFilter.
int charsWide(const QFont& f, int chars) { return QFontMetrics(f).averageCharWidth() * chars + 10; }

// Pass one width per header, in the same order: the headers set the number of columns and the
// widths are applied by index. The parent owns the returned tree.
QTreeWidget* fieldGrid(QWidget* parent, const char* name, const QStringList& headers,
                       const QList<int>& widths)
{
    auto* t = new QTreeWidget(parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setColumnCount(headers.size());
    t->setHeaderLabels(headers);
    t->setRootIsDecorated(false);
    // The last column keeps its given width instead of filling the rest, so wide grids scroll
    // sideways.
    t->header()->setStretchLastSection(false);
    for (int c = 0; c < widths.size(); ++c)
        t->setColumnWidth(c, widths[c]);
    ui::styleTreeView(t);
    // With the bar always there, the usable width does not jump when rows are added or removed.
    t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return t;
}

}  // namespace

// With 1000 px inside the header, 800 wanted by overview_right and a gap of 6, the title may take
// 194. At 880 px only 74 would remain, so a minimum of, say, 98 is used instead.
void MainWindow::fitOverviewHeader()
{
    // The heading takes what the buttons leave at their full size, never less than its minimum.
    const int spacing = overview_header->layout()->spacing();
    const int room = overview_header->contentsRect().width() - overview_right->sizeHint().width() -
                     std::max(spacing, 0);
    label_overview->setMaximumWidth(std::max(label_overview->minimumWidth(), room));
}

// Creates the buttons that wireOperations later connects, so it has to run before that. The panel
// is appended to right_frame, after whatever is already in its layout.
void MainWindow::buildOverview()
{
    grid_frame = ui::frame(right_frame, "grid_frame", QStringLiteral("#ffffff"));
    grid_frame->setFixedHeight(280);
    auto* v = new QVBoxLayout(grid_frame);
    v->setContentsMargins(8, 4, 8, 4);
    v->setSpacing(4);

    overview_header = ui::frame(grid_frame, "overview_header", QStringLiteral("#ffffff"));
    auto* h = new QHBoxLayout(overview_header);
    h->setContentsMargins(0, 0, 0, 0);
    // A long project name gives way before the buttons do.
    label_overview =
        ui::elidingLabel(overview_header, QStringLiteral("Data Overview"), ui::segoe(10, true));
    // Room for about 14 average characters in the label's own font; fitOverviewHeader uses this as
    // its floor.
    label_overview->setMinimumWidth(QFontMetrics(label_overview->font()).averageCharWidth() * 14);
    // From now on a resize of the header leads to fitOverviewHeader, which reads overview_right,
    // so that frame has to exist before the header is laid out.
    overview_header->installEventFilter(this);
    label_overview->setObjectName(QStringLiteral("label_overview"));
    h->addWidget(label_overview);

    overview_right = ui::frame(overview_header, "overview_right", QStringLiteral("#ffffff"));
    auto* g = new QGridLayout(overview_right);
    g->setContentsMargins(0, 0, 0, 0);
    g->setHorizontalSpacing(3);

    overviewUi_.search_entry = new HintEntry(kSearchHint, overview_right);
    overviewUi_.search_entry->setObjectName(QStringLiteral("search_entry"));
    overviewUi_.search_entry->setRestoreOnLeave(false);
    setControlStyle(overviewUi_.search_entry, ui::kWorkEntry);
    overviewUi_.search_entry->showHint();
    g->addWidget(overviewUi_.search_entry, 0, 0, 1, 3);
    // Column 0 is the only one with stretch, so spare width goes to the search entry and not to
    // the buttons.
    g->setColumnStretch(0, 1);
    // Wide when there is room; on a narrow window the buttons keep their share.
    overviewUi_.search_entry->setMinimumWidth(120);

    const QSize s25(25, 25);
    struct HeaderButton {
        // The address of the member that receives the button, which lets the loop below fill
        // btnJoint and the rest.
        QPushButton** slot;
        const char* name;
        const char* text;
        const char* icon;
    };
    const HeaderButton buttons[] = {
        {&btnJoint, "btnJoint", "Merge", "merge.png"},
        {&btng, "btng", "Group | agg", "group.png"},
        {&btne, "btne", "Extract", "extract.png"},
        {&btnd, "btnd", "Concat", "concat.png"},
        {&btnorder, "btnorder", "Order", "orderico.png"},
        {&btns, "btns", "Sample", "sample.png"},
    };
    // The search entry spans columns 0 to 2, the six buttons take 3 to 8 and entrys sits at 9.
    // Another button means moving entrys to 10.
    int col = 3;
    for (const HeaderButton& b : buttons) {
        *b.slot = ui::button(overview_right, b.name, QString::fromLatin1(b.text),
                             icons_.icon(QString::fromLatin1(b.icon), s25), s25, ui::kHeaderButton);
        g->addWidget(*b.slot, 0, col++);
    }

    entrys = new HintEntry(kSampleHint, overview_right);
    entrys->setObjectName(QStringLiteral("entrys"));
    // The added rule comes last, so its gray wins over a text colour set earlier for the same
    // selector.
    setControlStyle(entrys, ui::kWorkEntry + QStringLiteral("QLineEdit { color: gray; }"));
    // Fifteen average characters plus 10 px: at 7 px each that is 115.
    entrys->setFixedWidth(charsWide(QFont(QStringLiteral("Arial"), 10, QFont::Bold), 15));
    g->addWidget(entrys, 0, 9);
    h->addWidget(overview_right, 1);
    v->addWidget(overview_header);

    overviewUi_.compa2 = fieldGrid(grid_frame, "compa2",
                       {QStringLiteral("Table"), QStringLiteral("Field"), QStringLiteral("Type"),
                        QStringLiteral("Action"), QStringLiteral("Value")},
                       {0, 300, 300, 300, 300});
    // Hiding does not renumber anything: the table stays in column 0 of each row and Field is
    // still column 1.
    overviewUi_.compa2->setColumnHidden(0, true);
    // The two untitled columns at 1 and 3 are 20 px wide and count in every index, so "field a" is
    // column 4. The widths add up to 1040 px; in a narrower panel the grid scrolls.
    mergeUi_.compa = fieldGrid(grid_frame, "compa",
                      {QStringLiteral("table a"), QString(), QStringLiteral("table b"), QString(),
                       QStringLiteral("field a"), QStringLiteral("type"),
                       QStringLiteral("field b"), QStringLiteral("Type"),
                       QStringLiteral("compatiliby"), QStringLiteral("action")},
                      {140, 20, 140, 20, 120, 120, 120, 120, 120, 120});
    conditionUi_.compa3 = fieldGrid(grid_frame, "compa3",
                       {QStringLiteral("Table"), QStringLiteral("Field"), QStringLiteral("Type"),
                        QStringLiteral("Condition"), QStringLiteral("Value")},
                       {0, 80, 80, 500, 500});
    conditionUi_.compa3->setColumnHidden(0, true);
    // Here the Table column stays visible, unlike in compa2 and compa3, which hide theirs.
    modelUi_.compa4 = fieldGrid(grid_frame, "compa4",
                       {QStringLiteral("Table"), QStringLiteral("Field"), QStringLiteral("Type"),
                        QStringLiteral("Action")},
                       {200, 250, 150, 150});
    // All four share the column with equal stretch and none is hidden here. A hidden grid takes no
    // room, so a single visible one fills the area.
    for (QTreeWidget* t : {overviewUi_.compa2, mergeUi_.compa, conditionUi_.compa3, modelUi_.compa4})
        v->addWidget(t, 1);

    right_frame->layout()->addWidget(grid_frame);
}

// Needs buildOverview first, for compa2 and grid_frame, and buildFrame for the central widget. It
// has to precede wireOperations, which connects two of the model buttons made here.
void MainWindow::buildHiddenControls()
{
    // In-place cell editor of the field overview.
    overviewUi_.entryt = new QLineEdit(overviewUi_.compa2->viewport());
    overviewUi_.entryt->setObjectName(QStringLiteral("entryt"));
    setControlStyle(overviewUi_.entryt, QStringLiteral("QLineEdit { font: bold 11pt \"Arial\"; }"));
    overviewUi_.entryt->setFixedWidth(charsWide(QFont(QStringLiteral("Arial"), 11, QFont::Bold), 15));
    // Without this it would appear together with the grid, since a child is shown with its parent.
    overviewUi_.entryt->hide();

    // Suggestion and word-completion lists float over the right-hand area.
    const QFont listFont(QStringLiteral("Arial"), 10, QFont::Bold);
    // The lists belong to the central widget and to no layout, so they can reach beyond a single
    // panel and have to be sized and placed by hand. ring fills the placeholder in the shared
    // style.
    auto makeList = [&](const char* name, int ring) {
        auto* l = new QListWidget(centralWidget());
        l->setObjectName(QString::fromLatin1(name));
        l->setStyleSheet(ui::kSuggestionList.arg(ring));
        // Sixty characters by thirty lines: with 7 px per character and 16 px per line, 430 x 480.
        l->resize(charsWide(listFont, 60), QFontMetrics(listFont).height() * 30);
        l->hide();
        return l;
    };
    overviewUi_.listbox = makeList("listbox", 1);
    overviewUi_.listboxc = makeList("listboxc", 1);
    assistantUi_.listboxa = makeList("listboxa", 2);

    // Controls of the model templates, laid over the model-fields grid when it opens.
    modelUi_.model_controls = ui::frame(grid_frame, "model_controls", QStringLiteral("#ffffff"));
    auto* m = new QHBoxLayout(modelUi_.model_controls);
    m->setContentsMargins(0, 0, 0, 0);
    // No member holds the caption, so other code can reach it only by its object name or through
    // its parent.
    auto* caption = new QLineEdit(QStringLiteral("Logistic Regression for binary classification ..."),
                                  modelUi_.model_controls);
    caption->setObjectName(QStringLiteral("model_caption"));
    caption->setReadOnly(true);
    m->addWidget(caption, 2);
    modelUi_.btndummies = ui::button(modelUi_.model_controls, "btndummies", QStringLiteral("get Dummmies"),
                            icons_.icon(QStringLiteral("dummies.png"), QSize(25, 22)),
                            QSize(25, 22), ui::kModelButton);
    m->addWidget(modelUi_.btndummies);
    modelUi_.entrynb = new HintEntry(QStringLiteral("neighbors..."), modelUi_.model_controls);
    modelUi_.entrynb->setObjectName(QStringLiteral("entrynb"));
    setControlStyle(modelUi_.entrynb, ui::kWorkEntry);
    modelUi_.entrynb->showHint();
    m->addWidget(modelUi_.entrynb);
    modelUi_.entrya = new QLineEdit(modelUi_.model_controls);
    modelUi_.entrya->setObjectName(QStringLiteral("entrya"));
    setControlStyle(modelUi_.entrya, ui::kWorkEntry);
    // A hidden widget takes no room in the row; once shown, it appears between entrynb and combo.
    modelUi_.entrya->hide();
    m->addWidget(modelUi_.entrya);
    modelUi_.combo = new QComboBox(modelUi_.model_controls);
    modelUi_.combo->setObjectName(QStringLiteral("combo"));
    // Row 0 is a prompt and not a table, so entries added after it start at index 1.
    modelUi_.combo->addItem(QStringLiteral("Select Table..."));
    m->addWidget(modelUi_.combo, 1);
    modelUi_.btnpredic = ui::button(modelUi_.model_controls, "btnpredic", QStringLiteral("Predict KNN"),
                           icons_.icon(QStringLiteral("knn.png"), QSize(25, 22)), QSize(25, 22),
                           ui::kModelButton);
    m->addWidget(modelUi_.btnpredic);
    // Joins the same column as the grids, below them and without stretch, so it gets only the
    // height it needs while a grid is visible.
    grid_frame->layout()->addWidget(modelUi_.model_controls);
}

}  // namespace tarvo
