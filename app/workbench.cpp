/*
 * Gathers the interpreter's start-up options, then assembles the window and its controllers. The
 * constructor builds the window first, hands groups of its widgets to controllers and shares
 * objects such as the field overview among them. It then joins the parts with a signal and with
 * callbacks that reach through the Workbench's own members when called. The undo and desktop
 * controllers are made last, and the destructor takes everything down in reverse.
 */
#include "workbench.h"

#include "core/settings.h"
#include "core/workspace.h"
#include "window/analystcontroller.h"
#include "window/assistantcontroller.h"
#include "window/chartcontroller.h"
#include "window/desktopcontroller.h"
#include "window/exportcontroller.h"
#include "window/fieldoverview.h"
#include "window/historycontroller.h"
#include "window/importcontroller.h"
#include "window/mailcontroller.h"
#include "window/mainwindow.h"
#include "window/mergecontroller.h"
#include "window/mlcontroller.h"
#include "window/newfieldcontroller.h"
#include "window/projectcontroller.h"
#include "window/tablegrid.h"
#include "window/tableopscontroller.h"
#include "window/treemenucontroller.h"
#include "window/undocontroller.h"
#include "core/recentprojects.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tarvo {

// Adds exactly one folder to extraPaths. applicationDirPath() needs a QCoreApplication, so the
// application object has to exist before this is called.
InterpreterOptions engineOptions(const QString& fallbackPylib)
{
    InterpreterOptions options;
    const QString local =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("python"));
    options.extraPaths << (QFileInfo::exists(local) ? local : fallbackPylib);
    // Diagnostic knob: start as if these packages were not installed.
    const QString blocked = qEnvironmentVariable("TARVO_BLOCK_MODULES");
    // Unset and empty both leave blockedModules at its default. Empty parts are dropped, so "a,,b"
    // gives two names, but spaces around a name are kept.
    if (!blocked.isEmpty())
        options.blockedModules = blocked.split(u',', Qt::SkipEmptyParts);
    return options;
}

// Members are initialised in the order the class declares them, whatever the order here. analyst_
// must precede the controllers that take its overview, grid_ must precede history_, and exports_
// must precede mail_. undo_ and desktop_ stay null until the body sets them.
Workbench::Workbench(Workspace& ws, const InstallationSettings& settings, const QString& imgDir)
    : window_(std::make_unique<MainWindow>(ws, settings, imgDir)),
      projects_(std::make_unique<ProjectController>(*window_)),
      grid_(std::make_unique<TableGrid>(ws, *window_, window_->takeGridWidgets())),
      analyst_(std::make_unique<AnalystController>(ws, *window_, window_->takeOverviewWidgets())),
      imports_(std::make_unique<ImportController>(ws, *window_)),
      tableOps_(std::make_unique<TableOpsController>(ws, *window_, analyst_->overview())),
      merges_(std::make_unique<MergeController>(ws, *window_, window_->takeMergeWidgets(),
                                                  analyst_->overview())),
      newFields_(std::make_unique<NewFieldController>(
          ws, *window_, window_->takeConditionWidgets(), *analyst_)),
      treeMenu_(std::make_unique<TreeMenuController>(ws, *window_, analyst_->overview())),
      history_(std::make_unique<HistoryController>(ws, *window_, *grid_)),
      exports_(std::make_unique<ExportController>(ws, *window_)),
      charts_(std::make_unique<ChartController>(ws, *window_, window_->takeChartWidgets(),
                                                       analyst_->overview())),
      assistant_(std::make_unique<AssistantController>(ws, *window_,
                                                           window_->takeAssistantWidgets())),
      mail_(std::make_unique<MailController>(ws, *window_, *exports_)),
      models_(std::make_unique<MlController>(ws, *window_, window_->takeModelWidgets(),
                                               analyst_->overview()))
{
    // The search box over the merge grid narrows the grid's rows.
    QObject::connect(&analyst_->overview(), &FieldOverview::mergeGridSearched, merges_.get(),
                     &MergeController::searchGrid);
    // The toolbar's "Delete" removes the focused column, or else the chosen condition.
    tableOps_->deleteCondition = [this] { newFields_->deleteCondition(); };
    const QString settingsFile = InstallationSettings::configPath();
    undo_ = std::make_unique<UndoController>(ws, *window_, undoLimitSetting(settingsFile));
    // A fill or a replace marked in the field overview runs at once, without a command.
    undo_->filterChangesData = [this] { return analyst_->overview().changesData(); };
    // The predicate assigned just above is passed along here, so that assignment has to come
    // first.
    undo_->wrapOperation(analyst_->overview().runFilter, commandLabel(Command::FilterOrder),
                         undo_->filterChangesData);
    desktop_ = std::make_unique<DesktopController>(ws, *window_, *undo_, *imports_, *projects_,
                                                   settingsFile);
    // A project store among the imported files is merged in as "Import from Project" would.
    imports_->openProject = [this](const QString& path) {
        // desktop_ is looked up at call time. Once the destructor has reset it, a call goes to
        // projects_, which outlives imports_.
        return desktop_ ? desktop_->openProjectStore(path) : projects_->openProject(path);
    };
}

// Left to themselves, the members would go in reverse order of declaration: models_ first,
// although it was built before undo_ and desktop_. unique_ptr also needs the complete controller
// types here to delete them.
Workbench::~Workbench()
{
    // In the reverse order of construction: controllers before what they are bound to.
    desktop_.reset();
    undo_.reset();
    models_.reset();
    mail_.reset();
    assistant_.reset();
    charts_.reset();
    exports_.reset();
    history_.reset();
    treeMenu_.reset();
    newFields_.reset();
    merges_.reset();
    tableOps_.reset();
    imports_.reset();
    // Goes only after the controllers that were given it or its overview.
    analyst_.reset();
    grid_.reset();
    projects_.reset();
    window_.reset();
}

}  // namespace tarvo
