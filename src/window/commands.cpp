/*
 * Maps each Command to the fixed text shown for it. The mapping is a plain switch without state,
 * so it can be called at any time and in any order. DesktopController also builds its shortcut
 * tips from these texts, for example "Save" followed by the key in brackets, so a changed label
 * shows up there as well.
 */
#include "window/commands.h"

namespace tarvo {

QString commandLabel(Command c)
{
    // There is no default case, so a compiler that checks switches over enums can point out a
    // command added to the enum without a label here.
    switch (c) {
    case Command::NewProject: return QStringLiteral("New Project");
    case Command::SaveProjectAs: return QStringLiteral("Save Project as...");
    case Command::CloseProject: return QStringLiteral("Close Project");
    case Command::FileUpload: return QStringLiteral("File Upload...");
    case Command::FolderUpload: return QStringLiteral("Folder Upload...");
    case Command::ImportFromProject: return QStringLiteral("Import from Project...");
    case Command::Save: return QStringLiteral("Save");
    case Command::Merge: return QStringLiteral("Merge");
    case Command::GroupBy: return QStringLiteral("Group | agg");
    case Command::Extract: return QStringLiteral("Extract");
    case Command::Concat: return QStringLiteral("Concat");
    case Command::Order: return QStringLiteral("Order");
    case Command::Sample: return QStringLiteral("Sample");
    case Command::Compatibility: return QStringLiteral("Compatibility");
    // The same text belongs to DeleteTable further down. Labels are therefore not unique, and a
    // command cannot be found again from its label.
    case Command::Delete: return QStringLiteral("Delete");
    case Command::Reset: return QStringLiteral("Reset");
    case Command::Type: return QStringLiteral("Type");
    case Command::NewField: return QStringLiteral("New Field");
    case Command::Conditions: return QStringLiteral("Conditions");
    case Command::DoIt: return QStringLiteral("Do it");
    case Command::Show: return QStringLiteral("Show");
    // Differs from TableToExcel only by the dots at the end; the two are separate commands with
    // their own operations.
    case Command::ToExcel: return QStringLiteral("To Excel");
    case Command::Plot: return QStringLiteral("Plot");
    case Command::Move: return QStringLiteral("Move");
    case Command::Assistant: return QStringLiteral("ChatGPT/Classic");
    case Command::FilterOrder: return QStringLiteral("Filter/Order");
    case Command::Play: return QStringLiteral("Play");
    case Command::GoBack: return QStringLiteral("go Back");
    case Command::Capture: return QStringLiteral("Capture");
    case Command::PrevPage: return QStringLiteral("◀ Prev");
    case Command::NextPage: return QStringLiteral("Next ▶");
    case Command::Dummies: return QStringLiteral("get Dummmies");
    case Command::PredictKnn: return QStringLiteral("Predict KNN");
    case Command::LogisticRegression:
        return QStringLiteral("Logistic Regression for binary classification ...");
    case Command::LinearRegression: return QStringLiteral("Linear Regression ...");
    case Command::TreeMenu: return QStringLiteral("Tree menu");
    case Command::Edit: return QStringLiteral("Edit...");
    case Command::History: return QStringLiteral("History");
    case Command::Favorite: return QStringLiteral("Favorite");
    case Command::TableCode: return QStringLiteral("Code");
    case Command::DeleteTable: return QStringLiteral("Delete");
    case Command::UpdateTable: return QStringLiteral("Update...");
    case Command::RunNext: return QStringLiteral("Run next...");
    case Command::TableToExcel: return QStringLiteral("To Excel...");
    case Command::ToCsv: return QStringLiteral("To CSV...");
    case Command::ToTxt: return QStringLiteral("To TXT...");
    case Command::SendByEmail: return QStringLiteral("Send By Email...");
    case Command::Recycle: return QStringLiteral("Recycle...");
    case Command::MoveToFolder: return QStringLiteral("Move to another folder...");
    case Command::Restore: return QStringLiteral("Restore");
    case Command::RenameFolder: return QStringLiteral("✏️ Rename");
    case Command::AddSubprocess: return QStringLiteral("➕ Add subprocess");
    case Command::DeleteEmail: return QStringLiteral("Delete Email...");
    }
    // Reached only by a value that is no enumerator, such as a number cast to Command; the caller
    // then gets an empty string.
    return {};
}

}  // namespace tarvo
