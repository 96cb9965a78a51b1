#pragma once
// The script log: generated code and comments in the order the work was done, each entry with
// at most one table tag. Replay, the Code views, the script file and the project store read it.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

namespace tarvo {

inline const QString kTagDeleted = QStringLiteral("deleted");
inline const QString kTagEmail = QStringLiteral("email...");

struct LogEntry {
    QString text;
    QString tag;  // empty: untagged
    // Given by the log when the entry comes in and kept while it stays (Undo, Delete and the
    // mail clean-up move entries around), so a step can name its entries; 0: not yet given.
    quint64 id = 0;
};

// One row of a Code view, in the column order of that view.
struct CodeRow {
    QString first;
    QString second;
};

class ScriptLog {
public:
    // An entry whose text starts with "#" is a comment and is kept on one line (code::comment).
    void append(const QString& text, const QString& tag = {});
    // Puts `added` before the entry at `at` (clamped to the log's ends). Entries that carry an id
    // keep it (entries taken out and put back); the others get new ones.
    void insert(qsizetype at, const std::vector<LogEntry>& added);
    // The id the next new entry gets; every entry that came in later has an id at least this.
    quint64 nextId() const { return nextId_; }
    const std::vector<LogEntry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    void clear();
    // Every entry tagged `scriptName` gets the tag "deleted".
    void markDeleted(const QString& scriptName);

    // The 26 header lines, "# Code: <started>" first.
    static QStringList header(const QDateTime& started);
    // Appends the header when the log holds fewer than five entries.
    void writeHeader(const QDateTime& started);

    // Full view: (text, tag) per entry.
    std::vector<CodeRow> fullViewRows() const;
    // Per-table view of a short name, by the word rule: (tag, text) per listed entry.
    std::vector<CodeRow> tableViewRows(const QString& corto) const;
    // Script file contents: every text followed by two line breaks; "deleted" entries are left
    // out unless `includeDeleted`.
    QString scriptText(bool includeDeleted) const;

private:
    LogEntry entry(const QString& text, const QString& tag, quint64 id = 0);

    std::vector<LogEntry> entries_;
    quint64 nextId_ = 1;  // never reset, so an id is not given twice
};

// Writes the script file "<projectName>.py" in `folder`. Gives an empty text or the failure.
QString writeScriptFile(const QString& folder, const QString& projectName, const QString& text);

}  // namespace tarvo
