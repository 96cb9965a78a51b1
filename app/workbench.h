#pragma once
// The assembly of the workbench: the engine's start-up options, and the window with one
// controller per subsystem wired to each other. The program, the Qt tests and the headless run
// share it, so what a test drives is what a user gets.

#include "core/interpreter.h"

#include <QString>
#include <memory>

namespace tarvo {

class AnalystController;
class AssistantController;
class ChartController;
class DesktopController;
class ExportController;
class HistoryController;
class ImportController;
class MailController;
class MainWindow;
class MergeController;
class MlController;
class NewFieldController;
class ProjectController;
class TableGrid;
class TableOpsController;
class TreeMenuController;
class UndoController;
struct InstallationSettings;
struct Workspace;

// Our stand-in Python modules beside the program (else `fallbackPylib`), and the modules the
// diagnostic variable TARVO_BLOCK_MODULES makes unimportable.
InterpreterOptions engineOptions(const QString& fallbackPylib);

class Workbench {
public:
    Workbench(Workspace& ws, const InstallationSettings& settings, const QString& imgDir);
    ~Workbench();
    Workbench(const Workbench&) = delete;
    Workbench& operator=(const Workbench&) = delete;

    MainWindow& window() { return *window_; }
    TableGrid& grid() { return *grid_; }
    AnalystController& analyst() { return *analyst_; }
    ImportController& imports() { return *imports_; }
    ProjectController& projects() { return *projects_; }
    TableOpsController& tableOps() { return *tableOps_; }
    MergeController& merges() { return *merges_; }
    NewFieldController& newFields() { return *newFields_; }
    TreeMenuController& treeMenu() { return *treeMenu_; }
    HistoryController& history() { return *history_; }
    ExportController& exports() { return *exports_; }
    ChartController& charts() { return *charts_; }
    AssistantController& assistant() { return *assistant_; }
    MailController& mail() { return *mail_; }
    UndoController& undo() { return *undo_; }
    DesktopController& desktop() { return *desktop_; }
    MlController& models() { return *models_; }

private:
    // Controllers go before the window they are bound to.
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<ProjectController> projects_;
    std::unique_ptr<TableGrid> grid_;
    std::unique_ptr<AnalystController> analyst_;
    std::unique_ptr<ImportController> imports_;
    std::unique_ptr<TableOpsController> tableOps_;
    std::unique_ptr<MergeController> merges_;
    std::unique_ptr<NewFieldController> newFields_;
    std::unique_ptr<TreeMenuController> treeMenu_;
    std::unique_ptr<HistoryController> history_;
    std::unique_ptr<ExportController> exports_;
    std::unique_ptr<ChartController> charts_;
    std::unique_ptr<AssistantController> assistant_;
    std::unique_ptr<MailController> mail_;
    // Last: they wrap the commands and entry points the others set up.
    std::unique_ptr<UndoController> undo_;
    std::unique_ptr<DesktopController> desktop_;
    std::unique_ptr<MlController> models_;
};

}  // namespace tarvo
