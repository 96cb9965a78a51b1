#pragma once
// The window's named commands. Each is one QAction owned by the window: its buttons, cards and
// menu entries trigger that action, and a controller gives it its operation with
// `MainWindow::bind`. Until then the action reports "<label>: not available yet.".

#include <QString>

namespace tarvo {

enum class Command {
    // "Begin" menu
    NewProject,
    SaveProjectAs,
    CloseProject,
    FileUpload,    // also the "File Upload..." button and the five format cards
    FolderUpload,  // also the "Folder Upload..." button
    ImportFromProject,
    // tree buttons
    Save,
    // operations above the field overview
    Merge,
    GroupBy,
    Extract,
    Concat,
    Order,
    Sample,
    // toolbar
    Compatibility,
    Delete,
    Reset,
    Type,
    NewField,
    Conditions,
    DoIt,
    Show,
    ToExcel,
    Plot,
    Move,
    Assistant,
    FilterOrder,
    // assistant panel
    Play,
    GoBack,
    Capture,
    // pager
    PrevPage,
    NextPage,
    // model templates
    Dummies,
    PredictKnn,
    LogisticRegression,
    LinearRegression,
    // the tree's context menu: opening it, then its entries
    TreeMenu,
    Edit,
    History,
    Favorite,
    TableCode,
    DeleteTable,
    UpdateTable,
    RunNext,
    TableToExcel,
    ToCsv,
    ToTxt,
    SendByEmail,
    Recycle,
    MoveToFolder,
    Restore,
    RenameFolder,
    AddSubprocess,
    DeleteEmail,
};
inline constexpr int kCommandCount = static_cast<int>(Command::DeleteEmail) + 1;

// The text of a command's menu entry and of its "not available yet" report.
QString commandLabel(Command c);

}  // namespace tarvo
