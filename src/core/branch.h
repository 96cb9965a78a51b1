#pragma once
// The nine branches of the navigation tree and the kinds of table each one holds. Every id text
// ("I001" ... "I009") and every kind-to-branch choice comes from here.

#include <QString>
#include <array>
#include <optional>

namespace tarvo {

// In creation order; the value is the number in the id ("I001" is Tables).
enum class Branch {
    Tables = 1,
    Merges,
    Groupbys,
    Extracts,
    Concats,
    Samples,
    Plots,
    Recycle,
    Process,
};

inline constexpr std::array<Branch, 9> kBranches = {
    Branch::Tables,  Branch::Merges, Branch::Groupbys, Branch::Extracts, Branch::Concats,
    Branch::Samples, Branch::Plots,  Branch::Recycle,  Branch::Process};

// Branch ids and labels of the tree, in creation order (the window builds the branches from them).
inline constexpr const char* kBranchIds[9] = {"I001", "I002", "I003", "I004", "I005",
                                              "I006", "I007", "I008", "I009"};
inline constexpr const char* kBranchLabels[9] = {"Tables",  "Merges", "Groupbys",
                                                 "Extracts", "Concats", "Samples",
                                                 "Plots",   "Recycle", "Process"};

// "I001" ... "I009".
QString branchId(Branch b);
// "Tables" ... "Process".
QString branchLabel(Branch b);
// The branch whose id is `id`; none for any other node id.
std::optional<Branch> branchFromId(const QString& id);
// The branch a table of kind `tipo` lives under: the one-letter kinds t j g e c s d in branch
// order, "recycle|<kind>" in Recycle, "<folder>|<kind>" under Process. None for internal records
// ("i") and unknown kinds.
std::optional<Branch> branchOfKind(const QString& tipo);
// The id of `branchOfKind`, empty when none.
QString branchForKind(const QString& tipo);

}  // namespace tarvo
