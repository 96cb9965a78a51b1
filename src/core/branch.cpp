/*
 * Translates between branches, their ids and labels, and table kinds. The lookups go by position,
 * so kBranches and the two text arrays must keep the order of the enum.
 */
#include "core/branch.h"

namespace tarvo {

namespace {

// The enum starts at 1 and the arrays at 0.
int indexOf(Branch b) { return static_cast<int>(b) - 1; }

}  // namespace

QString branchId(Branch b) { return QString::fromLatin1(kBranchIds[indexOf(b)]); }

QString branchLabel(Branch b) { return QString::fromLatin1(kBranchLabels[indexOf(b)]); }

std::optional<Branch> branchFromId(const QString& id) {
    for (const Branch b : kBranches)
        if (id == QLatin1String(kBranchIds[indexOf(b)])) return b;
    return std::nullopt;
}

std::optional<Branch> branchOfKind(const QString& tipo) {
    const qsizetype bar = tipo.indexOf(u'|');
    if (bar >= 0)
        return tipo.left(bar) == QLatin1String("recycle") ? Branch::Recycle : Branch::Process;
    // A letter's place is its index in kBranches: "g" at 2 gives Groupbys.
    static const QString codes = QStringLiteral("tjgecsd");
    if (tipo.size() != 1) return std::nullopt;
    const qsizetype i = codes.indexOf(tipo.at(0));
    if (i < 0) return std::nullopt;
    return kBranches[static_cast<std::size_t>(i)];
}

QString branchForKind(const QString& tipo) {
    const std::optional<Branch> b = branchOfKind(tipo);
    return b ? branchId(*b) : QString();
}

}  // namespace tarvo
