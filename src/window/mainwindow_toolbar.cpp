// The toolbar area: new-field row, toolbar, status line and the tag strip with its pager.
#include "window/mainwindow.h"
#include "window/mainwindow_style.h"

#include "window/controlstate.h"
#include "window/hintentry.h"
#include "core/workspace.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvo {
namespace {

// Room for `chars` average characters plus 30 pixels: at 7 pixels each, 10 characters give 100.
int charsWide(const QFont& f, int chars) { return QFontMetrics(f).averageCharWidth() * chars + 30; }

// Columns run from 0 to 13. Column 9 holds no widget but counts in the widths and in the split
// into two rows.
constexpr int kToolbarColumns = 14;
// The container's height while the tools stand in one row; fitToolbar adds the second row's height
// to it.
constexpr int kToolbarHeight = 160;

}  // namespace

// Stacks the four strips from top to bottom in the order they are added to `v`. right_frame must
// already have a layout, since the container is put into it at the end. Each tool is also noted in
// toolColumns_, from which fitToolbar later places it again.
void MainWindow::buildToolbar()
{
    toolbar_container = ui::frame(right_frame, "toolbar_container", QStringLiteral("#eeeeee"));
    toolbar_container->setFixedHeight(kToolbarHeight);
    auto* v = new QVBoxLayout(toolbar_container);
    v->setContentsMargins(6, 4, 6, 0);
    v->setSpacing(3);

    // New-field row: condition, name, value, position.
    newcolumn_controls = ui::frame(toolbar_container, "newcolumn_controls", QStringLiteral("#eeeeee"));
    auto* n = new QHBoxLayout(newcolumn_controls);
    n->setContentsMargins(0, 0, 0, 0);
    n->setSpacing(3);
    struct Entry {
        // The address of the member pointer, so that one loop can both create the entry and fill
        // the member.
        HintEntry** slot;
        const char* name;
        // Stretch factor: spare width is shared 4:1:4:1, so condition and value get most of it.
        int weight;
        const char* hint;  // the longest text it shows unasked
    };
    const Entry entries[] = {{&entryc, "entryc", 4, "Filter..."},
                             {&entryn, "entryn", 1, "Name Field..."},
                             {&entryv, "entryv", 4, "Value Field..."},
                             {&entrypo, "entrypo", 1, "Position..."}};
    for (const Entry& e : entries) {
        *e.slot = new HintEntry(QString(), newcolumn_controls);
        (*e.slot)->setObjectName(QString::fromLatin1(e.name));
        // Styled before it is measured, because the minimum width below depends on the entry's
        // font and padding.
        setControlStyle(*e.slot, ui::kWorkEntry);
        // The narrow ones still show their whole hint: a cut "Name Fi" tells nothing.
        (*e.slot)->setMinimumWidth(ui::lineEditWidthFor(*e.slot, QString::fromLatin1(e.hint)));
        n->addWidget(*e.slot, e.weight);
    }
    v->addWidget(newcolumn_controls);

    // Toolbar: twelve equal columns, the tenth left empty.
    toolbar_frame = ui::frame(toolbar_container, "toolbar_frame", QStringLiteral("#eeeeee"));
    auto* g = new QGridLayout(toolbar_frame);
    g->setContentsMargins(0, 0, 0, 0);
    g->setHorizontalSpacing(4);
    struct Tool {
        QPushButton** slot;
        const char* name;
        const char* text;
        const char* icon;
        QSize size;
        // The column in the one-row form. Column 10 is left for the chart type list, which is
        // added after the loop.
        int column;
    };
    const QSize s2522(25, 22), s22(22, 22);
    const Tool tools[] = {
        {&btn, "btn", "Compatibility", "compa.png", s2522, 0},
        {&btndc, "btndc", "Delete", "del.png", s2522, 1},
        {&btnr, "btnr", "Reset", "reset.png", s2522, 2},
        {&btnty, "btnty", "Type", "type.png", s2522, 3},
        {&btnn, "btnn", "New Field", "field.png", s2522, 4},
        {&btnc, "btnc", "Conditions", "cond.png", s2522, 5},
        {&btna, "btna", "Do it", "doit.png", s2522, 6},
        {&btnv, "btnv", "Show", "show.png", s2522, 7},
        {&btnt, "btnt", "To Excel", "xs.png", s2522, 8},
        {&btnpl, "btnpl", "Plot", "plot.png", s22, 11},
        {&moveall, "moveall", "Move", "process.png", s22, 12},
        {&bcgpt, "bcgpt", "ChatGPT/Classic", "gpt.png", s2522, 13},
    };
    for (const Tool& t : tools) {
        *t.slot = ui::button(toolbar_frame, t.name, QString::fromLatin1(t.text),
                             icons_.icon(QString::fromLatin1(t.icon), t.size), t.size,
                             ui::kToolbarButton);
        g->addWidget(*t.slot, 0, t.column);
        // The column stays recorded as in one row even when the tool moves to the second, so
        // either form can be worked out from it.
        toolColumns_.append({*t.slot, t.column});
    }
    chartUi_.chart_type_combo = new QComboBox(toolbar_frame);
    chartUi_.chart_type_combo->setObjectName(QStringLiteral("chart_type_combo"));
    chartUi_.chart_type_combo->addItems({QStringLiteral("line"), QStringLiteral("scatter"),
                                QStringLiteral("bar"), QStringLiteral("barh"),
                                QStringLiteral("pie"), QStringLiteral("squarify")});
    // The first type is chosen before the signal is connected, so building the list does not write
    // to ws_.chartType.
    chartUi_.chart_type_combo->setCurrentIndex(0);
    chartUi_.chart_type_combo->setMinimumWidth(charsWide(chartUi_.chart_type_combo->font(), 10));
    connect(chartUi_.chart_type_combo, &QComboBox::currentTextChanged, this,
            [this](const QString& t) { ws_.chartType = t; });
    g->addWidget(chartUi_.chart_type_combo, 0, 10);
    toolColumns_.append({chartUi_.chart_type_combo, 10});
    for (int c = 0; c <= 13; ++c)
        g->setColumnStretch(c, 1);
    toolbar_frame->installEventFilter(this);
    // The window may narrow to the two-row form; fitToolbar picks the form for the width.
    toolbar_frame->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    {
        // 15 / 2 = 7: columns 0 to 6 form the first row and 7 to 13 the second. fitToolbar uses
        // the same split, and the two must stay alike.
        const int half = (kToolbarColumns + 1) / 2;
        // Each row starts with its gaps: 6 of 4 pixels make 24.
        int rows[2] = {g->horizontalSpacing() * (half - 1), g->horizontalSpacing() * (half - 1)};
        for (const auto& [w, column] : std::as_const(toolColumns_)) {
            // Without polishing, the hint would be taken before the style sheet's font and padding
            // apply.
            w->ensurePolished();
            // The division picks the row: 6 / 7 is 0, 7 / 7 and 13 / 7 are 1. The minimum hints
            // count here, so the buttons' texts may be cut at this width.
            rows[column / half] += w->minimumSizeHint().width();
        }
        toolbar_frame->setMinimumWidth(std::max(rows[0], rows[1]));
    }

    // Filter/Order is switched by the operations but never placed.
    btnf = ui::button(toolbar_frame, "btnf", QStringLiteral("Filter/Order"),
                      icons_.icon(QStringLiteral("filter.png"), QSize(18, 20)), QSize(18, 20),
                      ui::kToolbarButton);
    // It is a child of the frame but in no layout, so unless hidden it would appear in the frame's
    // corner over the other tools.
    btnf->hide();
    v->addWidget(toolbar_frame);

    // Both builders add their frame to the container's layout, so `v` must exist by now and their
    // order here is the order on screen.
    buildStatusLine(toolbar_container);
    buildTagStrip(toolbar_container);
    // Takes up the height left over, which keeps the strips together at the top.
    v->addStretch(1);

    right_frame->layout()->addWidget(toolbar_container);
}

// Chooses between one row and two by comparing the frame's width with what the tools need uncut.
// It acts only when the form changes, and sets the container's height to match.
void MainWindow::fitToolbar()
{
    auto* g = qobject_cast<QGridLayout*>(toolbar_frame->layout());
    // Moving the tools can bring a call back in here; the flag makes such a nested call return
    // before it touches a half-filled grid.
    if (!g || fittingToolbar_)
        return;
    // 13 gaps of 4 pixels make 52. If the tools' full hints add up to 1000, a frame of 1052 keeps
    // one row and one of 1051 gets two.
    int wanted = g->horizontalSpacing() * (kToolbarColumns - 1);
    int rowHeight = 0;
    for (const auto& [w, column] : std::as_const(toolColumns_)) {
        wanted += w->sizeHint().width();
        rowHeight = std::max(rowHeight, w->sizeHint().height());
    }
    const bool twoRows = toolbar_frame->width() < wanted;
    if (twoRows == toolbarTwoRows_)
        return;
    fittingToolbar_ = true;
    toolbarTwoRows_ = twoRows;
    // The second row starts at "Show"; the empty column keeps its place in either form.
    const int half = (kToolbarColumns + 1) / 2;
    // All tools leave the grid before the first is put back, so no cell holds an old and a new one
    // together. They remain children of the frame.
    for (const auto& [w, column] : std::as_const(toolColumns_))
        g->removeWidget(w);
    for (const auto& [w, column] : std::as_const(toolColumns_)) {
        // Column 7 goes to row 1, column 0, and column 12 to row 1, column 5. The empty column 9
        // becomes a gap at row 1, column 2.
        if (twoRows)
            g->addWidget(w, column / half, column % half);
        else
            g->addWidget(w, 0, column);
    }
    // In two rows the columns from 7 on are empty; with a stretch they would still take half the
    // width.
    for (int c = 0; c < kToolbarColumns; ++c)
        g->setColumnStretch(c, !twoRows || c < half ? 1 : 0);
    // With tools 30 high and a spacing of 6, the container grows from 160 to 196. Back in one row
    // the extra is 0.
    const int extra = twoRows ? rowHeight + g->verticalSpacing() : 0;
    toolbar_container->setFixedHeight(kToolbarHeight + extra);
    fittingToolbar_ = false;
}

// Lays out four labels in two rows of two. The parent needs a layout already, as the frame is
// added to it at the end.
void MainWindow::buildStatusLine(QWidget* parent)
{
    grid_labels = ui::frame(parent, "grid_labels", QStringLiteral("#ffffff"));
    auto* g = new QGridLayout(grid_labels);
    g->setContentsMargins(4, 2, 4, 2);
    g->setVerticalSpacing(2);
    auto make = [&](const char* name, const QString& text, int row, int col) {
        // A text longer than its place ends in "…" and is given whole in the tooltip.
        auto* l = ui::elidingLabel(grid_labels, text, ui::segoe(10));
        l->setObjectName(QString::fromLatin1(name));
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // A label paints its palette's Window colour only with this on; without it the white set
        // below would not show.
        l->setAutoFillBackground(true);
        // The text colour sits in the palette because execute_code turns label6 black again
        // through the palette.
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, Qt::black);
        p.setColor(QPalette::Window, Qt::white);
        l->setPalette(p);
        l->setMinimumWidth(10);
        // With the policy Ignored and a minimum of 10, a long text cannot widen the window; the
        // columns share the width 7:3 instead.
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        g->addWidget(l, row, col);
        return l;
    };
    // Set before label6 is made from it, so that the stored status and the label start out the
    // same.
    status_ = QStringLiteral("🔵 Estado:");
    label6 = make("label6", status_, 0, 0);
    label8 = make("label8", kRecordsStart, 0, 1);
    label9 = make("label9", kFileStart, 1, 0);
    label10 = make("label10", kKindStart, 1, 1);
    g->setColumnStretch(0, 7);
    g->setColumnStretch(1, 3);
    parent->layout()->addWidget(grid_labels);
}

// Makes twelve pairs of icon and text, all hidden, and the pager to their right. The same index in
// tagIcons and tagTexts means the same tag, so both lists must grow together.
void MainWindow::buildTagStrip(QWidget* parent)
{
    etiquetas_frame = ui::frame(parent, "etiquetas_frame", QStringLiteral("#ffffff"));
    etiquetas_frame->setFixedHeight(40);
    auto* h = new QHBoxLayout(etiquetas_frame);
    h->setContentsMargins(4, 0, 4, 0);
    h->setSpacing(2);
    for (int i = 0; i < 12; ++i) {
        auto* icon = new QLabel(etiquetas_frame);
        icon->setObjectName(QStringLiteral("tag_icon_%1").arg(i));
        auto* text = ui::elidingLabel(etiquetas_frame, QString(), ui::segoe(9));
        text->setObjectName(QStringLiteral("tag_text_%1").arg(i));
        text->setStyleSheet(QStringLiteral("QLabel { color: #333; }"));
        icon->hide();
        text->hide();
        h->addWidget(icon);
        h->addWidget(text);
        gridUi_.tagIcons << icon;
        gridUi_.tagTexts << text;
    }
    // The stretch pushes the pager to the right edge, however many tags show.
    h->addStretch(1);

    paginador = ui::frame(etiquetas_frame, "paginador", QStringLiteral("#ffffff"));
    auto* p = new QHBoxLayout(paginador);
    p->setContentsMargins(0, 0, 0, 0);
    p->setSpacing(4);
    auto* rows = new QLabel(QStringLiteral("Rows:"), paginador);
    rows->setObjectName(QStringLiteral("rows_label"));
    rows->setStyleSheet(QStringLiteral("QLabel { font: bold 9pt \"Helvetica\"; color: #333; }"));
    p->addWidget(rows);
    gridUi_.combopag = new QComboBox(paginador);
    gridUi_.combopag->setObjectName(QStringLiteral("combopag"));
    gridUi_.combopag->addItems({QStringLiteral("All"), QStringLiteral("20000"),
                             QStringLiteral("50000"), QStringLiteral("100000"),
                             QStringLiteral("200000"), QStringLiteral("500000")});
    gridUi_.combopag->setEditable(true);  // a typed page size counts from the next display
    // Pressing Enter on a typed size would otherwise add it to the list.
    gridUi_.combopag->setInsertPolicy(QComboBox::NoInsert);
    // Chosen before the connection is made, so ws_.rowsPerPage keeps its own starting value until
    // the text changes.
    gridUi_.combopag->setCurrentText(QStringLiteral("50000"));
    gridUi_.combopag->setMinimumWidth(charsWide(gridUi_.combopag->font(), 6));
    connect(gridUi_.combopag, &QComboBox::currentTextChanged, this,
            [this](const QString& t) { ws_.rowsPerPage = t; });
    p->addWidget(gridUi_.combopag);
    btnprev = ui::button(paginador, "btnprev", QStringLiteral("◀ Prev"), QIcon(), QSize(),
                         ui::kPagerButton);
    btnnext = ui::button(paginador, "btnnext", QStringLiteral("Next ▶"), QIcon(), QSize(),
                         ui::kPagerButton);
    p->addWidget(btnprev);
    p->addWidget(btnnext);
    h->addWidget(paginador);
    parent->layout()->addWidget(etiquetas_frame);
}

}  // namespace tarvo
