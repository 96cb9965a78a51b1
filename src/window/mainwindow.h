#pragma once
// The main window: the paned layout, the panels and every control, the status line, the main
// menu and the small operations that switch panels and controls. The construction is split
// over mainwindow_*.cpp by panel.

#include "window/commandhook.h"
#include "window/commands.h"
#include "window/panels.h"
#include "window/panelwidgets.h"
#include "window/icons.h"
#include "core/registry.h"
#include "core/result.h"
#include "core/settings.h"
#include "operations/sample.h"  // kSampleHint, the sample-size entry's placeholder

#include <QList>
#include <QSignalBlocker>
#include <QPoint>
#include <QMainWindow>
#include <QUrl>
#include <array>
#include <functional>
#include <initializer_list>
#include <memory>

class QAbstractButton;
class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QSplitter;
class QTextEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarvo {

struct Workspace;
class HintEntry;
class PromptArea;
class SettingsPanel;

// Role of a tree node's id ("I001".."I009" for the branches).
inline constexpr int kNodeIdRole = Qt::UserRole;
// Role of a node's tag: "bold" for a marked table.
inline constexpr int kNodeTagRole = Qt::UserRole + 1;

inline const QString kSearchHint = QStringLiteral("🔍 Search");
inline const QString kPromptStart = QStringLiteral("Select one or more tables and order something...");
inline const QString kProjectNameStart = QStringLiteral("Project-Name");
// The status line's texts before any table is shown.
inline const QString kRecordsStart = QStringLiteral("📝 Records:");
inline const QString kFileStart = QStringLiteral("📁 Archivo:");
inline const QString kKindStart = QStringLiteral("📁 Tipo de archivo:");

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(Workspace& ws, const InstallationSettings& settings, const QString& imgDir,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    Workspace& workspace() { return ws_; }
    const InstallationSettings& settings() const { return settings_; }
    Icons& icons() { return icons_; }

    // --- panels ---
    // Shows `p` in its place, hiding the panel that was there; the only code that shows or hides
    // a panel.
    void showPanel(Panel p);
    // Leaves `place` empty.
    void closePlace(Place place);
    bool isShown(Panel p) const { return shown_[static_cast<int>(placeOf(p))] == static_cast<int>(p); }
    void load_tree();
    void load_settings();
    void mostrar_dashboard_funciones_rapidas();
    void new_file();
    // Puts the hints of the import settings back; the settings panel fills this in.
    void resetImportHints();
    // The panels, entries and tree of a new project: no tables, every hint back, the quick
    // access shown. The workspace itself is the project controller's to empty.
    void resetForNewProject();
    // The views of no table at all: the status line's record, file and kind texts back to their
    // start, no source tags, no fields, the work controls off, the quick access shown.
    void showNoTable();
    // Shows the tree's selection as the user made it: the current table as a single selection
    // shows it, then the other selected tables joined to it.
    void reshowSelection();
    // Replaces the content of the table area, shows it and hides the welcome area.
    void setTableAreaWidget(QWidget* content);
    QWidget* tableAreaWidget() const { return tableContent_; }

    // --- code views ---
    void code();
    void code_table(const QString& corto);
    void mostrar_code();

    // --- status line (each change is painted at once) ---
    void setStatus(const QString& text, bool failure = false);
    void setStatusText(const QString& text);  // colour as it was
    void setRecords(const QString& text);
    void setFileInfo(const QString& text);
    // Progress on the file line, shown until `endFileProgress` puts the file line back.
    void setFileProgress(const QString& text);
    void endFileProgress();
    void setHover(const QString& text);
    // What the status line says, and whether it reports a failure.
    const QString& statusText() const { return status_; }
    bool statusFailed() const { return statusFailed_; }
    // Greys the status text, as for an answer that is only informative.
    void dimStatus();

    // Shows what an operation handed back: console lines, file line, the table it names, and
    // last the status text, so it is what stays on the status line.
    void showResult(const Result& result);

    // An operation that is not built yet: says so on the status line and the console.
    void notAvailable(const QString& operation);
    // A quick-access batch function by name ("cargar_csv", ...); a controller gives them their
    // operation with bindBatch, until then they report "not available yet".
    void runBatch(const QString& name);
    void bindBatch(std::function<void(const QString& name)> run) { batch_ = std::move(run); }

    // --- tree ---
    void insertNode(const NodeRequest& r);
    NodeInserter nodeInserter() { return [this](const NodeRequest& r) { insertNode(r); }; }
    QTreeWidgetItem* nodeById(const QString& id) const;
    QTreeWidgetItem* branch(int index) const;
    QString firstSelectedText() const;
    // The branches ("I001".."I009") in their order.
    QList<QTreeWidgetItem*> branches() const;
    // The selected nodes in the tree's order, and the current one (selected or not).
    QList<QTreeWidgetItem*> selectedNodes() const;
    QTreeWidgetItem* currentNode() const;
    // Makes `item` current; `selectOnly` also makes it the one selected node.
    void setCurrentNode(QTreeWidgetItem* item, bool selectOnly);
    void clearTreeSelection();
    // The node at `pos` of the tree's viewport, and that point on the screen.
    QTreeWidgetItem* nodeAt(const QPoint& pos) const;
    QPoint treeToGlobal(const QPoint& pos) const;
    // While the blocker lives, nodes put, removed or restored are no new selection.
    [[nodiscard]] QSignalBlocker quietTree() const;

    // --- replay ---
    // Full run with neither argument; see `tarvo::execute_code`.
    void execute_code(const QString& desde = {}, const QString& hasta = {});
    void updatetable();  // "Update...": up to the selected table
    void updatenext();   // "Run next...": keeps the selected table, recomputes the rest

    // --- selection (the tree's selection handler `gg`) ---
    void gg();
    // From the first table node on, a plain click on the one selected node runs `gg` again.
    void watchReclicks();
    void expandir_y_seleccionar_rama(const QString& parentId, const QString& text);
    void seleccionar_rama(const QString& parentId, const QString& entry);
    void ponerico(int colour, const QString& text, const QString& parentId);
    void on_item_click();
    // Takes a table node's mark away: plain text and its colour icon back (none for colour 0).
    void unmarkNode(QTreeWidgetItem* item);
    // Toggles a favourites entry: 0 removed, 1 added, 2 added and already exported.
    int gestionar_favoritos(const QString& entry);
    // The table the user selected on its own last, and the selected tables in their order:
    // that one first, then the others as the tree lists them.
    const QString& primera_table() const { return primera_table_; }
    const QStringList& selected_tables() const { return selected_tables_; }
    // "Delete" removes the selected column once a table was selected, else the condition.
    bool deleteDeletesColumn() const { return deleteDeletesColumn_; }
    void setDeleteDeletesColumn(bool column) { deleteDeletesColumn_ = column; }

    // The widgets of a panel, handed once to the controller that owns them (Workbench does it
    // at assembly); the window keeps them only to lay them out and show their panel.
    AssistantWidgets takeAssistantWidgets();
    ChartWidgets takeChartWidgets();
    GridWidgets takeGridWidgets();
    ModelWidgets takeModelWidgets();
    MergeWidgets takeMergeWidgets();
    ConditionWidgets takeConditionWidgets();
    OverviewWidgets takeOverviewWidgets();

    // The import settings panel of the left column; subsystems add their boxes to it.
    SettingsPanel& settingsPanel() const { return *settingsPanel_; }

    // The action of a named command: its buttons and menu entries trigger it.
    QAction* command(Command c) const;
    // Gives a command its operation (run in `receiver`'s lifetime), replacing the "not
    // available yet" report or an earlier binding.
    void bind(Command c, QObject* receiver, const std::function<void()>& operation);
    // Runs every bound command's operation (the undo history's notes, the unsaved-work
    // question); an empty hook runs operations directly.
    void setCommandHook(CommandHook hook) { commandHook_ = std::move(hook); }
    void runCommand(Command c, const std::function<void()>& operation);
    // Puts `menu` into the "Begin" menu, above "Quit".
    void addBeginSubmenu(QMenu* menu);
    // The look of a command's button: ready to press, or greyed out.
    void enable(Command c);
    void disable(Command c);
    void enable(std::initializer_list<Command> cs) { for (Command c : cs) enable(c); }
    void disable(std::initializer_list<Command> cs) { for (Command c : cs) disable(c); }
    // Tool tips naming a shortcut: a command's (its action and its button), Run's and the
    // search box's.
    void setCommandTip(Command c, const QString& tip);
    void setRunTip(const QString& tip);
    void setSearchTip(const QString& tip);
    // Puts the keyboard focus in the search box above the fields; false while it is not shown.
    bool focusSearch();
    // An action that works while the tree has the focus.
    void addTreeAction(QAction* action);
    // The Run button: the whole script again, when the button is ready (F5 comes here too).
    bool runEnabled() const;
    void runAll();
    // Where the tree's context menu was last asked for, in the tree's viewport.
    QPoint treeMenuPosition() const { return treeMenuPos_; }

    // The main menu's entries, in the order they are listed.
    const QList<QAction*>& menuActions() const { return menuActions_; }

    // The project's name as the user typed it in the welcome texts.
    QString projectName() const;
    void setProjectName(const QString& name);
    // What the user typed as the sample size ("", the hint, a count or a share).
    QString sampleSizeText() const;
    // The heading above the field overview ("Data Overview.", a project's progress), painted
    // at once.
    void setOverviewHeader(const QString& text);

    // Text of the float-precision setting.
    QString floatPrecisionText() const;

    // Opens a web page; tests replace it to see the address.
    std::function<void(const QUrl&)> openUrl;

    // --- widgets several controllers still share ---
    HintEntry *entryc = nullptr, *entryn = nullptr, *entryv = nullptr, *entrypo = nullptr;

Q_SIGNALS:
    // What a selection shows, in this order: the grid filter back to none, then the table
    // (grid), then its conditions and fields. A chart node asks for its chart before its table.
    void filterReset();
    void tableShown(const QString& corto);
    void conditionsShown(const QString& corto);
    void fieldsShown(const QString& corto);
    void chartShown(const QString& corto, const QString& chartType);
    // Rows to show under a table's name (a filter result, an ordered table), from the first page.
    void rowsShown(const QString& corto, const tarvo::PyRef& rows);
    // A panel took its place; the popups of the panels it replaced close.
    void panelShown(tarvo::Panel p);
    // Run went through the whole script.
    void ranAll();
    // A new project emptied the window; no table is shown any more.
    void projectReset();
    void noTableShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AssistantWidgets assistantUi_;
    ChartWidgets chartUi_;
    GridWidgets gridUi_;
    ModelWidgets modelUi_;
    MergeWidgets mergeUi_;
    ConditionWidgets conditionUi_;
    OverviewWidgets overviewUi_;
    // Which panels' widgets were handed out (a bit per take...Widgets).
    unsigned taken_ = 0;
    void markTaken(unsigned bit, const char* what);
    std::function<void(const QString&)> batch_;
    QList<QAction*> menuActions_;
    CommandHook commandHook_;
    QMenu* beginMenu_ = nullptr;
    QAction* quitSeparator_ = nullptr;
    // The panel each place shows (a Panel as int), -1 for none.
    std::array<int, kPlaceCount> shown_{-1, -1, -1, -1, -1};
    QString status_;
    bool statusFailed_ = false;
    QString primera_table_;
    QStringList selected_tables_;
    bool deleteDeletesColumn_ = false;
    QList<QWidget*> panelWidgets(Panel p) const;
    QString fileLine_ = kFileStart;  // what the file line shows between progress texts
    void buildFrame();
    void buildNavigation();
    void buildIntro();
    void buildOverview();
    void buildToolbar();
    void buildStatusLine(QWidget* parent);
    void buildTagStrip(QWidget* parent);
    // One row of tools when they fit, two rows on a narrow window.
    void fitToolbar();
    void fitOverviewHeader();
    void buildAssistant();
    void buildWelcome();
    void buildHiddenControls();
    void buildMenu();
    void createBranches();
    void disableWorkControls();
    void enterWorkingState();
    void createCommands();
    void wireOperations();
    void attachSelectionHandler();
    void placeOverlays();
    void setStatusLabel(QLabel* label, const QString& text, const QColor& colour);

    // Hook for the tree's context menu.
    void mostrar_menu(const QPoint& pos);

    // The shell's own widgets: layout frames, the tree, navigation, toolbar buttons, status labels.
    QTreeWidget* tv = nullptr;
    HintEntry* entrys = nullptr;  // the sample size, greyed with the other work controls
    // --- layout ---
    QSplitter* main_paned = nullptr;
    QFrame* nav_frame = nullptr;
    QFrame* nav_content = nullptr;
    QFrame* nav_btns = nullptr;
    QFrame* right_frame = nullptr;
    QFrame* grid_intro = nullptr;
    QFrame* grid_frame = nullptr;
    QFrame* grid_framegpt = nullptr;
    QFrame* toolbar_container = nullptr;
    QFrame* bottom = nullptr;
    QFrame* table_frame = nullptr;
    QFrame* settings_frame = nullptr;
    QFrame* tree_button_frame = nullptr;
    QFrame* dashboard_frame = nullptr;
    QFrame* overview_header = nullptr;
    QFrame* overview_right = nullptr;
    QFrame* newcolumn_controls = nullptr;
    QFrame* toolbar_frame = nullptr;
    QFrame* grid_labels = nullptr;
    QFrame* etiquetas_frame = nullptr;
    QFrame* paginador = nullptr;
    QLabel* datasets_label = nullptr;
    QLabel* logo_label = nullptr;


    // --- buttons ---
    QPushButton *btnof = nullptr, *btnrun = nullptr, *btnPro = nullptr, *btncode = nullptr;
    QPushButton *btnnav = nullptr, *btnset = nullptr;
    QPushButton *btnJoint = nullptr, *btng = nullptr, *btne = nullptr, *btnd = nullptr,
                *btnorder = nullptr, *btns = nullptr;
    QPushButton *btn = nullptr, *btndc = nullptr, *btnr = nullptr, *btnty = nullptr,
                *btnn = nullptr, *btnc = nullptr, *btna = nullptr, *btnv = nullptr,
                *btnt = nullptr, *btnpl = nullptr, *moveall = nullptr, *bcgpt = nullptr,
                *btnf = nullptr;
    QPushButton *btnBF = nullptr, *btnB = nullptr;
    QPushButton *btnplay = nullptr, *btnback = nullptr, *btncapture = nullptr;
    QPushButton *btnprev = nullptr, *btnnext = nullptr;
    QList<QPushButton*> quickAccess;  // carry their batch function in the property "batch"
    QList<QToolButton*> cards;

    // --- entries and lists ---
    QLineEdit* entryp = nullptr;

    // --- labels ---
    QLabel *label6 = nullptr, *label8 = nullptr, *label9 = nullptr, *label10 = nullptr;
    QLabel* label_overview = nullptr;
    QLabel* intro_link = nullptr;

    Workspace& ws_;
    InstallationSettings settings_;
    Icons icons_;
    QWidget* tableContent_ = nullptr;
    std::unique_ptr<SettingsPanel> settingsPanel_;
    std::array<QAction*, kCommandCount> commands_{};
    std::array<QMetaObject::Connection, kCommandCount> handlers_{};
    std::array<QAbstractButton*, kCommandCount> commandButtons_{};
    QPoint treeMenuPos_;
    int nextNodeId_ = 10;
    QList<QPair<QWidget*, int>> toolColumns_;  // each tool and its column in the single row
    bool toolbarTwoRows_ = false;
    bool fittingToolbar_ = false;
};

}  // namespace tarvo
