/*
 * Builds the main window in a fixed order, then serves as the shared surface that controllers act
 * on: panels, code views, status line and tree. Panels are grouped by place, and showPanel() swaps
 * the one a place shows and announces it with panelShown. Operations report through showResult(),
 * which passes tables on by signal or by selecting a tree node, then writes the status text. Tree
 * changes drive the selection handler gg(), so code that rearranges nodes blocks the tree's
 * signals first. Controllers take their panel's widgets once, while the window keeps its own
 * copies of the pointers for layout.
 */
#include "window/mainwindow.h"
#include "window/paintlater.h"

#include "window/codeview.h"
#include "core/console.h"
#include "window/controlstate.h"
#include "window/hintentry.h"
#include "window/settingspanel.h"
#include "core/workspace.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace tarvo {

// The order of the build steps matters: widget members start as null and later steps use what
// earlier ones created. The workspace is held by reference, so it must outlive the window; the
// settings are copied.
MainWindow::MainWindow(Workspace& ws, const InstallationSettings& settings, const QString& imgDir,
                       QWidget* parent)
    : QMainWindow(parent), ws_(ws), settings_(settings), icons_(imgDir)
{
    openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    // Window, paned layout, tree and settings panel; icons load as the controls ask for them.
    buildFrame();
    buildNavigation();
    // settings_frame starts as null, so the panel can be made only once the frames exist.
    settingsPanel_ = std::make_unique<SettingsPanel>(settings_frame);

    ws_.session_state.data.clear();
    ws_.session_state.compax = 2;
    ws_.session_state.path.clear();

    buildIntro();

    buildOverview();
    buildToolbar();
    buildAssistant();
    ws_.session_state.tablascgpt.clear();
    buildWelcome();

    buildHiddenControls();
    disableWorkControls();

    createBranches();

    ws_.log.writeHeader(ws_.started);

    ws_.rowsPerPage = QStringLiteral("50000");
    ws_.chartType = QStringLiteral("line");

    // Without this policy Qt does not emit customContextMenuRequested, and mostrar_menu() would
    // not run.
    tv->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tv, &QWidget::customContextMenuRequested, this, &MainWindow::mostrar_menu);

    // The panels a new window shows: the tree, the welcome texts and the quick access.
    showPanel(Panel::Tree);
    showPanel(Panel::Fields);
    closePlace(Place::Tools);
    // The shortcuts to operations go through QAction objects held in commands_, which is all null
    // until it is filled.
    createCommands();
    enterWorkingState();
    wireOperations();
    placeOverlays();
}

// Defined here rather than in the header because unique_ptr needs the complete SettingsPanel type
// to delete it, and the header only declares that class.
MainWindow::~MainWindow() = default;

// ---------------------------------------------------------------------------------------------
// Panels

QString MainWindow::projectName() const { return entryp->text(); }

// The name lives in the entry itself. code() and code_table() read it from there, so a change
// takes effect with the next script file written.
void MainWindow::setProjectName(const QString& name) { entryp->setText(name); }

QString MainWindow::sampleSizeText() const { return entrys->text(); }

void MainWindow::setOverviewHeader(const QString& text)
{
    label_overview->setText(text);
    // repaint() paints at once, where update() would wait for the event loop, so progress is
    // visible during long work.
    label_overview->repaint();
}

void MainWindow::markTaken(unsigned bit, const char* what)
{
    // Two owners of one panel would fight over what it shows: an assembly fault.
    if (taken_ & bit)
        qFatal("The %s widgets were handed out twice", what);
    // Each panel has its own bit. After the assistant (1) and the chart (2) are taken, taken_ is
    // 3; a second request for the chart finds 3 & 2 non-zero and ends the program.
    taken_ |= bit;
}

// Hands out a copy of the widget pointers. Like the other take methods, it must be called after
// construction has filled them, and once at most.
AssistantWidgets MainWindow::takeAssistantWidgets()
{
    markTaken(1u << 0, "assistant");
    return assistantUi_;
}

ChartWidgets MainWindow::takeChartWidgets()
{
    markTaken(1u << 1, "chart");
    return chartUi_;
}

GridWidgets MainWindow::takeGridWidgets()
{
    markTaken(1u << 2, "grid");
    return gridUi_;
}

ModelWidgets MainWindow::takeModelWidgets()
{
    markTaken(1u << 3, "model");
    return modelUi_;
}

MergeWidgets MainWindow::takeMergeWidgets()
{
    markTaken(1u << 4, "merge");
    return mergeUi_;
}

ConditionWidgets MainWindow::takeConditionWidgets()
{
    markTaken(1u << 5, "condition");
    return conditionUi_;
}

OverviewWidgets MainWindow::takeOverviewWidgets()
{
    markTaken(1u << 6, "overview");
    return overviewUi_;
}

// Entries may be null, so callers test each pointer before using it. A value without a case gives
// an empty list, which makes showing or hiding it a no-op.
QList<QWidget*> MainWindow::panelWidgets(Panel p) const
{
    switch (p) {
    case Panel::Tree: return {tv, tree_button_frame};
    case Panel::Settings: return {settings_frame};
    case Panel::Intro: return {grid_intro};
    case Panel::Overview: return {grid_frame};
    case Panel::Chat: return {grid_framegpt};
    case Panel::Welcome: return {bottom};
    case Panel::Table: return {table_frame};
    case Panel::Fields: return {overviewUi_.compa2};
    case Panel::Merge: return {mergeUi_.compa};
    case Panel::Conditions: return {conditionUi_.compa3};
    case Panel::Models: return {modelUi_.compa4};
    case Panel::ModelTools: return {modelUi_.model_controls};
    }
    return {};
}

// Showing a panel that is already shown is allowed: its widgets are shown again and panelShown is
// still emitted.
void MainWindow::showPanel(Panel p)
{
    const Place place = placeOf(p);
    // Hide first: two panels of one place never share the layout, not even for one paint.
    for (int i = 0; i < kPanelCount; ++i) {
        const auto other = static_cast<Panel>(i);
        if (other != p && placeOf(other) == place)
            for (QWidget* w : panelWidgets(other))
                if (w) w->hide();
    }
    for (QWidget* w : panelWidgets(p))
        if (w) w->show();
    // Of the lists sharing the place, the one shown keeps its scroll bar in view.
    if (place == Place::List)
        for (int i = 0; i < kPanelCount; ++i) {
            const auto list = static_cast<Panel>(i);
            if (placeOf(list) != place) continue;
            for (QWidget* w : panelWidgets(list))
                if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
                    area->setVerticalScrollBarPolicy(list == p ? Qt::ScrollBarAlwaysOn
                                                               : Qt::ScrollBarAlwaysOff);
        }
    // Recorded before the signal, so a receiver that calls isShown() already gets the new panel.
    shown_[static_cast<int>(place)] = static_cast<int>(p);
    Q_EMIT panelShown(p);
}

void MainWindow::closePlace(Place place)
{
    for (int i = 0; i < kPanelCount; ++i) {
        const auto p = static_cast<Panel>(i);
        if (placeOf(p) == place)
            for (QWidget* w : panelWidgets(p))
                if (w) w->hide();
    }
    // Panel values count from 0, so -1 matches none of them and isShown() is false for every panel
    // of this place. Unlike showPanel(), this emits no signal.
    shown_[static_cast<int>(place)] = -1;
}

void MainWindow::load_tree() { showPanel(Panel::Tree); }

void MainWindow::load_settings() { showPanel(Panel::Settings); }

void MainWindow::mostrar_dashboard_funciones_rapidas()
{
    showPanel(Panel::Intro);
    showPanel(Panel::Welcome);
}

void MainWindow::new_file()
{
    resetImportHints();
    mostrar_dashboard_funciones_rapidas();
    load_settings();
}

void MainWindow::resetImportHints()
{
    settingsPanel_->resetHints();
}

void MainWindow::resetForNewProject()
{
    load_tree();
    // Nodes go first: removing a selected node runs the selection handler, which switches panels.
    {
        const QSignalBlocker block(tv);
        // The branches stay and just their children go. takeChildren() hands ownership to the
        // caller, hence the delete; nextNodeId_ is not reset here.
        for (int i = 0; i < tv->topLevelItemCount(); ++i)
            qDeleteAll(tv->topLevelItem(i)->takeChildren());
        tv->clearSelection();
    }
    showNoTable();
    deshabilitar(bcgpt);
    label_overview->setText(QStringLiteral("Data Overview."));
    label6->setFont(QFont(QStringLiteral("Arial"), 10, QFont::Bold));

    resetImportHints();
    entryc->setText(QStringLiteral("Filter..."));
    setTextColour(entryc, QStringLiteral("gray"));
    entryv->setText(QStringLiteral("Value Field..."));
    setTextColour(entryv, QStringLiteral("gray"));
    entryp->setText(kProjectNameStart);
    // Emitted last, so receivers find the tree, entries and table state already emptied.
    Q_EMIT projectReset();
}

void MainWindow::showNoTable()
{
    // These are cleared by hand because the tree's signals may be blocked by the caller, as in
    // resetForNewProject(), in which case gg() does not run.
    primera_table_.clear();
    selected_tables_.clear();
    setRecords(kRecordsStart);
    setFileInfo(kFileStart);
    setHover(kKindStart);
    ws_.session_state.data.clear();
    // With no table the work controls have nothing to work on, as at start.
    disableWorkControls();
    mostrar_dashboard_funciones_rapidas();
    Q_EMIT noTableShown();
}

// With A, B and C selected and B current, gg() first sees B alone and then all three, which makes
// B the first table. With one node selected, only the final gg() runs.
void MainWindow::reshowSelection()
{
    QList<QTreeWidgetItem*> selected = tv->selectedItems();
    if (selected.isEmpty()) {
        showNoTable();
        return;
    }
    QTreeWidgetItem* first = tv->currentItem();
    // The current node need not be selected, for example after a Ctrl+click that deselects it; the
    // first selected node then takes its role.
    if (first == nullptr || !first->isSelected())
        first = selected.first();
    if (selected.size() > 1) {
        {
            // Blocked so that the intermediate selection does not start gg() by itself; it is
            // called explicitly once the selection is complete.
            const QSignalBlocker block(tv);
            tv->clearSelection();
            first->setSelected(true);
        }
        // `selected` holds plain pointers across this call, so gg() must not delete tree nodes.
        gg();
        const QSignalBlocker block(tv);
        for (QTreeWidgetItem* item : std::as_const(selected))
            item->setSelected(true);
    }
    gg();
}

// Takes ownership of `content` by making it a child of table_frame. The previous widget is deleted
// when control returns to the event loop, so callers must not keep using it. Null empties the area
// but still shows the panel.
void MainWindow::setTableAreaWidget(QWidget* content)
{
    if (tableContent_ && tableContent_ != content) {
        // Hidden at once because deleteLater() leaves the old widget alive for now, and it would
        // share the layout with the new one.
        tableContent_->hide();
        tableContent_->deleteLater();
    }
    if (content && content == tableContent_) {  // the same grid showing other rows
        showPanel(Panel::Table);
        return;
    }
    tableContent_ = content;
    if (content) {
        content->setParent(table_frame);
        table_frame->layout()->addWidget(content);
        content->show();
    }
    showPanel(Panel::Table);
}

// ---------------------------------------------------------------------------------------------
// Code views

void MainWindow::code()
{
    // The view is put up before the script is written, so a failed write still leaves the code on
    // screen.
    setTableAreaWidget(new CodeView({QStringLiteral("Code"), QStringLiteral("Tabla")}, {1000, 400},
                                    ws_.log.fullViewRows()));
    // The script goes to the process's current directory, under the name in the project entry. An
    // empty return means success; any other text is the error, which goes to the console.
    const QString err =
        writeScriptFile(QDir::currentPath(), entryp->text(), ws_.log.scriptText(false));
    if (!err.isEmpty())
        console::line(QStringLiteral("❌ ") + err);
}

void MainWindow::code_table(const QString& corto)
{
    setTableAreaWidget(new CodeView({QStringLiteral("Tabla"), QStringLiteral("Code")}, {300, 1100},
                                    ws_.log.tableViewRows(corto)));
    const QString err =
        writeScriptFile(QDir::currentPath(), entryp->text(), ws_.log.scriptText(true));
    if (!err.isEmpty())
        console::line(QStringLiteral("❌ ") + err);
}

void MainWindow::mostrar_code()
{
    // With nothing selected the text is empty, and the table area stays as it is.
    const QString text = firstSelectedText();
    if (!text.isEmpty())
        code_table(text);
}

// ---------------------------------------------------------------------------------------------
// Status line

void MainWindow::setStatusLabel(QLabel* label, const QString& text, const QColor& colour)
{
    // Painting at once also paints whatever else waits to be painted (a grid half laid out):
    // a label that would look the same is left alone.
    if (label->text() == text && label->palette().color(QPalette::WindowText) == colour &&
        label->palette().color(QPalette::Window) == QColor(Qt::white))
        return;
    // The label's own palette is changed and put back, so its other colours survive.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::Window, Qt::white);
    label->setPalette(p);
    label->setText(text);
    // While PaintLater is active the immediate paint is skipped; setText() and setPalette() have
    // already scheduled an ordinary one.
    if (!PaintLater::active())
        label->repaint();
}

void MainWindow::setStatus(const QString& text, bool failure)
{
    status_ = text;
    statusFailed_ = failure;
    setStatusLabel(label6, text, failure ? QColor(Qt::red) : QColor(Qt::black));
}

void MainWindow::setStatusText(const QString& text)
{
    // statusFailed_ is left as it was, like the colour: after a failure, new text set this way
    // still counts as failed and stays red.
    status_ = text;
    label6->setText(text);
    label6->repaint();
}

// Changes the colour but not status_ or statusFailed_. A later setStatus() with the same text
// still restores black or red, since setStatusLabel() compares colours as well.
void MainWindow::dimStatus()
{
    QPalette p = label6->palette();
    p.setColor(QPalette::WindowText, Qt::gray);
    label6->setPalette(p);
    label6->repaint();
}

void MainWindow::setRecords(const QString& text) { setStatusLabel(label8, text, Qt::black); }
void MainWindow::setFileInfo(const QString& text)
{
    // Remembered so that endFileProgress() can bring it back; setFileProgress() writes the label
    // without touching fileLine_.
    fileLine_ = text;
    setStatusLabel(label9, text, Qt::black);
}
void MainWindow::setFileProgress(const QString& text) { setStatusLabel(label9, text, Qt::black); }
void MainWindow::endFileProgress() { setStatusLabel(label9, fileLine_, Qt::black); }
void MainWindow::setHover(const QString& text) { setStatusLabel(label10, text, Qt::black); }

// Console lines come first, then the file line, then the table. Displaying a table may write to
// the status line, so its order against the status text matters.
void MainWindow::showResult(const Result& r)
{
    for (const QString& line : r.console)
        console::line(line);
    if (!r.fileLine.isEmpty())
        setFileInfo(r.fileLine);
    switch (r.show) {
    case Result::Show::Nothing:
        break;
    case Result::Show::Select:
        expandir_y_seleccionar_rama(r.branch, r.table);
        break;
    case Result::Show::Table:
        Q_EMIT tableShown(r.table);
        break;
    case Result::Show::Rows:
        Q_EMIT rowsShown(r.table, r.rows);
        break;
    case Result::Show::Changed:
        Q_EMIT tableShown(r.table);
        Q_EMIT fieldsShown(r.table);
        break;
    }
    // Last, so the operation's text stays over the line the table's display writes. An empty
    // status leaves the label: the operation reported as it went.
    if (r.status.isEmpty())
        return;
    // Unchanged keeps both the label's colour and the failure flag; otherwise r.failed() decides
    // both.
    if (r.colour == Result::Colour::Unchanged)
        setStatusText(r.status);
    else
        setStatus(r.status, r.failed());
}

void MainWindow::notAvailable(const QString& operation)
{
    const QString text = operation + QStringLiteral(": not available yet.");
    setStatus(text, true);
    console::line(QStringLiteral("⚠️ ") + text);
}

void MainWindow::runBatch(const QString& name) {
    if (batch_) {
        batch_(name);
    } else {
        notAvailable(name);
    }
}

// ---------------------------------------------------------------------------------------------
// Tree

QTreeWidgetItem* MainWindow::nodeById(const QString& id) const
{
    // Walks the whole tree in display order, branches included, and stops at the first match. The
    // cost grows with the number of nodes.
    for (QTreeWidgetItemIterator it(tv); *it; ++it)
        if ((*it)->data(0, kNodeIdRole).toString() == id)
            return *it;
    return nullptr;
}

// An index outside the top level gives null.
QTreeWidgetItem* MainWindow::branch(int index) const { return tv->topLevelItem(index); }

QList<QTreeWidgetItem*> MainWindow::branches() const
{
    QList<QTreeWidgetItem*> out;
    for (int i = 0; i < tv->topLevelItemCount(); ++i)
        out << tv->topLevelItem(i);
    return out;
}

QList<QTreeWidgetItem*> MainWindow::selectedNodes() const
{
    QList<QTreeWidgetItem*> out;
    for (QTreeWidgetItemIterator it(tv, QTreeWidgetItemIterator::Selected); *it; ++it)
        out << *it;
    return out;
}

QTreeWidgetItem* MainWindow::currentNode() const { return tv->currentItem(); }

void MainWindow::setCurrentNode(QTreeWidgetItem* item, bool selectOnly)
{
    // NoUpdate moves the current node without touching the selection, while ClearAndSelect can
    // change it and so start gg(), unless a quietTree() blocker is alive.
    tv->setCurrentItem(item, 0,
                       selectOnly ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::NoUpdate);
}

void MainWindow::clearTreeSelection() { tv->clearSelection(); }

// Null when `pos` is over empty space, so callers must test the result.
QTreeWidgetItem* MainWindow::nodeAt(const QPoint& pos) const { return tv->itemAt(pos); }

QPoint MainWindow::treeToGlobal(const QPoint& pos) const
{
    // Mapped from the viewport, not the tree widget, because item positions do not count the
    // header or the frame.
    return tv->viewport()->mapToGlobal(pos);
}

// The caller must keep the result in a named variable; signals resume when it is destroyed. Only
// the tree widget's own signals are held back, so its display still updates.
QSignalBlocker MainWindow::quietTree() const { return QSignalBlocker(tv); }

QString MainWindow::firstSelectedText() const
{
    // Returns on the first pass: the topmost selected node in tree order, which need not be the
    // current one.
    for (QTreeWidgetItemIterator it(tv, QTreeWidgetItemIterator::Selected); *it; ++it)
        return (*it)->text(0);
    return {};
}

void MainWindow::insertNode(const NodeRequest& r)
{
    QTreeWidgetItem* parent = nodeById(r.parentId);
    // An unknown parent drops the request with a console line; no node is created and no id is
    // used up.
    if (!parent) {
        console::line(QStringLiteral("⚠️ No tree node %1 for %2").arg(r.parentId, r.text));
        return;
    }
    auto* item = new QTreeWidgetItem({r.text});
    // The id is the counter in upper-case hexadecimal, padded to three digits. It starts at 10,
    // just past the branches' I009: 10 gives I00A, 16 gives I010 and 4096 simply grows to I1000.
    item->setData(0, kNodeIdRole,
                  QStringLiteral("I%1").arg(nextNodeId_++, 3, 16, QLatin1Char('0')).toUpper());
    if (r.icon)
        item->setIcon(0, QIcon(icons_.ico(*r.icon)));
    // A negative or too large position means the end: with 3 children, -1 and 5 both give 3, while
    // 0 puts the node first.
    const int pos = (r.position < 0 || r.position > parent->childCount()) ? parent->childCount()
                                                                          : r.position;
    parent->insertChild(pos, item);
    attachSelectionHandler();
}

void MainWindow::attachSelectionHandler()
{
    // insertNode() comes here for every node. UniqueConnection rejects the repeats; without it,
    // gg() would run once per inserted node at each selection change.
    connect(tv, &QTreeWidget::itemSelectionChanged, this, &MainWindow::gg, Qt::UniqueConnection);
    watchReclicks();
}

// The controller bound to the tree menu reads the node under `treeMenuPosition()`.
void MainWindow::mostrar_menu(const QPoint& pos)
{
    // Stored before the trigger, because the bound operation reads it while the trigger runs.
    treeMenuPos_ = pos;
    command(Command::TreeMenu)->trigger();
}

}  // namespace tarvo
