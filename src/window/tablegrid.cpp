#include "window/tablegrid.h"

#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <stdexcept>

#include "window/codeview.h"
#include "core/console.h"
#include "core/frame.h"
#include "core/interpreter.h"
#include "window/mainwindow.h"
#include "window/paintlater.h"
#include "core/workspace.h"
#include "view/gridcolour.h"
#include "view/gridformat.h"
#include "view/gridmodel.h"
#include "view/gridview.h"

namespace tarvo {

namespace {

const QSize kPlainSize(900, 500);
const QSize kExplicitSize(800, 400);

// A failure the explicit display reports on the status line rather than per record.
struct DisplayFailure : std::runtime_error {
    DisplayFailure() : std::runtime_error("display failure") {}
};

// A negative float precision cannot format a decimal; it only matters when one is shown.
bool canFormat(const FrameAccess& frame, int decimals, qint64 rowsShown) {
    if (decimals >= 0 || rowsShown == 0) return true;
    for (const ColumnAccess& c : frame.columns())
        if (c.kind == ColumnKind::Float) return false;
    return true;
}

QStringList columnNames(const FrameAccess& frame) {
    QStringList names;
    for (const ColumnAccess& c : frame.columns()) names << c.name;
    return names;
}

QString fileLabel(const QString& ope) {
    QString text = ope;
    return text.replace(u'|', QStringLiteral("  |  "));
}

}  // namespace

TableGrid::TableGrid(Workspace& ws, MainWindow& window, GridWidgets ui, QObject* parent)
    : QObject(parent), ws_(ws), win_(window), ui_(std::move(ui)), alive_(&window) {
    connect(&win_, &MainWindow::tableShown, this, [this](const QString& c) { mostrardatos2(c, 0); });
    connect(&win_, &MainWindow::filterReset, this, [this] { resetFilter(); });
    connect(&win_, &MainWindow::rowsShown, this,
            [this](const QString& c, const PyRef& rows) {
                current_filter = 1;  // paging now goes through these rows
                mostrardatos(c, rows, 0);
            });
    // The pager buttons said "not available" until now.
    win_.bind(Command::PrevPage, this, [this] { pagina_anterior(); });
    win_.bind(Command::NextPage, this, [this] { pagina_siguiente(); });
    connect(ui_.combopag, &QComboBox::activated, this, [this] { mostrardatos3(); });
    connect(&win_, &MainWindow::noTableShown, this, [this] { clearLegend(); });
}

TableGrid::~TableGrid() = default;

const tabla* TableGrid::firstRecord(const QString& corto) const {
    for (const auto& t : ws_.tablas.records())
        if (t->corto == corto) return t.get();
    return nullptr;
}

void TableGrid::limpiar_frame(QWidget* container) {
    if (!container) return;
    for (QWidget* w : container->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        w->hide();
        w->deleteLater();
    }
}

void TableGrid::hideCodeView() {
    if (auto* code = qobject_cast<CodeView*>(win_.tableAreaWidget())) code->hide();
}

void TableGrid::clearLegend() {
    const QPixmap blank = win_.icons().pixmap(QStringLiteral("tab.png"), QSize(1, 1));
    for (qsizetype i = 0; i < ui_.tagIcons.size() && i < ui_.tagTexts.size(); ++i) {
        ui_.tagTexts[i]->setText(QString());
        ui_.tagIcons[i]->setPixmap(blank);
        ui_.tagTexts[i]->hide();
        ui_.tagIcons[i]->hide();
    }
}

void TableGrid::fillLegend(const std::vector<LegendEntry>& entries) {
    const qsizetype slots = std::min(ui_.tagIcons.size(), ui_.tagTexts.size());
    for (qsizetype i = 0; i < slots && i < static_cast<qsizetype>(entries.size()); ++i) {
        const LegendEntry& e = entries[static_cast<std::size_t>(i)];
        QLabel* icon = ui_.tagIcons[i];
        QLabel* text = ui_.tagTexts[i];
        icon->setPixmap(win_.icons().ico(e.color));
        text->setFont(QFont(QStringLiteral("Arial"), 9));
        text->setStyleSheet(QStringLiteral("QLabel { color: black; background-color: white; }"));
        text->setText(e.nombre);
        icon->show();
        text->show();
    }
}

GridModel::Page TableGrid::pageContent(const FrameAccess& frame, const grid::Page& page,
                                       int decimals, bool explicitDisplay) {
    GridModel::Page content;
    content.frame = frame;
    content.start = page.start;
    content.count = page.count();
    content.ownLabels = page.all;
    content.decimals = std::max(decimals, 0);
    content.explicitLook = explicitDisplay;
    content.rightAligned.reserve(frame.columns().size());
    for (const ColumnAccess& c : frame.columns()) content.rightAligned.push_back(c.numeric());
    return content;
}

PyRef TableGrid::filteredRows() const {
    return takeRows(df_filtro);
}

GridView* TableGrid::showGrid(bool explicitDisplay, GridModel::Page content, const QString& name) {
    const GridView::Mode mode = explicitDisplay ? GridView::Mode::Explicit : GridView::Mode::Plain;
    const QSize size = explicitDisplay ? kExplicitSize : kPlainSize;
    if (sheet && sheet->gridModel() && win_.tableAreaWidget() == sheet.data() &&
        sheet->isVisible()) {
        // The grid on show takes the new page: no widget is built or laid out again.
        GridView* view = sheet;
        view->setMode(mode, size);
        view->gridModel()->setPage(std::move(content));
        view->setAccessibleName(name);
        win_.setTableAreaWidget(view);
        return view;
    }
    auto* view = new GridView(mode, size);
    view->setObjectName(QStringLiteral("sheet"));
    // A screen reader names the grid by the table it shows.
    view->setAccessibleName(name);
    auto* model = new GridModel(view);
    model->setPage(std::move(content));
    view->setModel(model);
    win_.setTableAreaWidget(view);  // destroys the previous grid
    // Lay the window out now: the status lines below repaint at once, and would otherwise paint
    // the new grid at its provisional size before painting it again at its real one.
    if (QLayout* top = win_.layout()) top->activate();
    sheet = view;
    return view;
}

// The colouring is worked out before the grid is shown so the first paint is the final one;
// its failure (a page size that does not parse) still leaves the colours given so far and no
// legend, as if it had run on the shown grid.
void TableGrid::mostrardatos2(const QString& corto, int source) {
    df_filtro.reset();
    current_filter = 0;
    if (source == 0) current_page = 0;
    if (!corto.isEmpty()) current_table = corto;
    const QString name = current_table;
    const PaintLater once;  // the page and its lines are painted together when it is shown
    hideCodeView();
    clearLegend();
    // Any failure stops the display silently where it got to.
    try {
        const tabla* record = firstRecord(name);
        if (!record) return;
        const int decimals = grid::decimalsFrom(win_.floatPrecisionText());
        rows_per_page = ui_.combopag->currentText();
        const FrameAccess frame = FrameAccess::of(record->data);
        totalrows = frame.rows();
        const grid::Page page = grid::pageOf(totalrows, rows_per_page, current_page);
        win_.setRecords(grid::recordLabelPlain(page, totalrows, current_page));
        if (!canFormat(frame, decimals, page.count())) return;

        GridModel::Page content = pageContent(frame, page, decimals, false);
        const SourceColouring colouring =
            colourBySource(ws_.tablas, record->nombre, columnNames(frame), rows_per_page);
        content.colours = colouring.colours;
        showGrid(false, std::move(content), name);
        win_.setStatus(QStringLiteral("%1... (%2 rows x %3 columns)")
                           .arg(grid::statusName(name))
                           .arg(totalrows)
                           .arg(frame.columnCount()));
        win_.setFileInfo(fileLabel(record->ope));
        if (colouring.failed) return;
        fillLegend(colouring.legend);
    } catch (const std::exception&) {
        return;
    }
}

void TableGrid::showExplicit(const tabla& record, const FrameAccess& frame, const QString& name) {
    const int decimals = grid::decimalsFrom(win_.floatPrecisionText());
    rows_per_page = ui_.combopag->currentText();
    totalrows = frame.rows();
    const grid::Page page = grid::pageOf(totalrows, rows_per_page, current_page);
    win_.setRecords(grid::recordLabelExplicit(page, totalrows, current_page));
    if (!canFormat(frame, decimals, page.count())) throw DisplayFailure();

    GridModel::Page content = pageContent(frame, page, decimals, true);
    const QStringList columns = columnNames(frame);
    const SourceColouring colouring =
        colourBySource(ws_.tablas, record.nombre, columns, rows_per_page);
    // Columns numeric in a source stay right-aligned even when the rows hold them as text.
    for (int c = 0; c < columns.size(); ++c)
        if (colouring.numericColumns.contains(columns[c]))
            content.rightAligned[static_cast<std::size_t>(c)] = true;
    content.colours = colouring.colours;
    showGrid(true, std::move(content), name);
    win_.setStatus(grid::statusName(name) + QStringLiteral("..."));
    if (colouring.failed) throw DisplayFailure();
    fillLegend(colouring.legend);
}

void TableGrid::mostrardatos(const QString& corto, PyRef rows, int source) {
    df_filtro = rows;
    if (source == 0) current_page = 0;
    if (!corto.isEmpty()) current_table = corto;
    const QString name = current_table;
    const PaintLater once;
    clearLegend();
    try {
        if (!firstRecord(name)) throw DisplayFailure();
        const FrameAccess frame = FrameAccess::of(rows);
        for (const auto& t : ws_.tablas.records()) {
            if (t->corto != name) continue;
            try {
                showExplicit(*t, frame, name);
            } catch (const DisplayFailure&) {
                throw;
            } catch (const std::exception&) {
                console::line(QStringLiteral("⚠️ Error processing table %1.").arg(name));
            }
        }
    } catch (const std::exception&) {
        win_.setStatus(QStringLiteral("The table could not be loaded, please try again."), false);
    }
}

void TableGrid::mostrardatos3() {
    current_page = 0;
    if (current_filter == 1)
        mostrardatos(current_table, df_filtro, 0);
    else
        mostrardatos2(current_table, 0);
}

void TableGrid::redisplay() {
    if (current_filter == 1)
        mostrardatos(current_table, df_filtro, 1);
    else
        mostrardatos2(current_table, 1);
}

void TableGrid::pagina_siguiente() {
    if (!grid::hasNextPage(totalrows, ui_.combopag->currentText(), current_page)) return;
    ++current_page;
    redisplay();
}

void TableGrid::pagina_anterior() {
    if (ui_.combopag->currentText() == QLatin1String("All") || current_page <= 0) return;
    --current_page;
    redisplay();
}

}  // namespace tarvo
