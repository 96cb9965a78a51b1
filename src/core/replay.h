#pragma once
// Replay of the script log (`execute_code`): untagged statements first, then each table's entries
// in that table's turn, refreshing every table from the variable of its script name.

#include "core/result.h"

#include <QString>
#include <functional>

namespace tarvo {

struct Workspace;
struct tabla;

// Files an export wrote, written again as the export wrote them. A caller that can write them
// fills both; core knows nothing of the formats. An entry of a table's turn that `isExport`
// recognises as exactly that table's export line is not run as code: the table is refreshed
// from its variable, then `write` writes the file from the refreshed data. Unset: every entry
// runs as code.
struct ReplayExport {
    std::function<bool(const tabla& table, const QString& text)> isExport;
    std::function<Result(const tabla& table)> write;
};

struct ReplayUi {
    enum class Colour { Unchanged, Black, Red };
    // `label6`, painted at once.
    std::function<void(const QString& text, Colour colour)> status;
    // Whether mail sending is enabled in the settings; unset means disabled.
    std::function<bool()> mailSendingEnabled;
    ReplayExport exports;
};


// `desde`: script name kept as it is ("Run next..."); `hasta`: last script name recomputed
// ("Update..."). Both empty: a full run. Progress, the mail note and the final "Run 100% ok!"
// go through `ui.status`; the result counts the failed entries and selects the last table
// refreshed (or that kind's branch).
Result execute_code(Workspace& ws, const ReplayUi& ui, const QString& desde = {},
                          const QString& hasta = {});

// Progress of a step: step / total * 100 - 1, rounded half to even.
int replayPercentage(long long step, long long total);

// The branch a run ends on for a kind ("t" -> I001 ... "s" -> I006); empty for other kinds.
QString replayBranch(const QString& kind);

}  // namespace tarvo
