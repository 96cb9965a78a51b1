#pragma once
// Steps of the work: what each operation did, kept beside the log lines it wrote, as plain
// values. The check before Run, stale marks and the project store read these, never the log text.

#include "core/scriptlog.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <vector>

namespace tarvo {

struct Workspace;
struct tabla;

// A file an operation read, as it was then. The hash is SHA-256 over the size, the first and the
// last MiB and 16 blocks of 64 KiB spread evenly between them: at most 3 MiB are read whatever
// the file's size, so a 1 GB import pays a few milliseconds for it rather than a second read of
// the whole file. The check compares size and time first and reads nothing while both agree.
struct SourceFile {
    QString path;          // absolute
    qint64 size = -1;      // -1: could not be read when recorded
    qint64 mtimeMs = 0;    // modification time, ms since the epoch (UTC)
    QString hash;          // hex; empty when the file could not be read

    bool operator==(const SourceFile&) const = default;
};

// Takes the fingerprint of a file now (size -1 and no hash when it is not a readable file).
SourceFile fingerprint(const QString& path);
// The sampled hash described above; empty when the file cannot be read.
QString sampledHash(const QString& path, qint64 size);

struct Step {
    quint64 id = 0;
    QString kind;                   // stable text: "import", "merge", "groupby", ...
    QString target;                 // short name of the table made or changed; empty: none
    QString targetScript;           // its script name
    QStringList sources;            // short names of the tables it was made from, in order
    std::vector<SourceFile> files;  // files it read
    QVariantMap params;             // plain values only: texts, numbers, booleans, lists of those
    std::vector<quint64> entries;   // ids of the log entries it wrote
    QDateTime time;                 // when it was done (UTC)
    bool deleted = false;           // its table was deleted later (its entries are "deleted")

    bool operator==(const Step&) const = default;
};

class StepList {
public:
    // Gives the step its id and keeps it; a step without entries is not kept.
    void append(Step step);
    const std::vector<Step>& steps() const { return steps_; }
    std::size_t size() const { return steps_.size(); }
    void clear() { steps_.clear(); }
    // The id the next kept step gets.
    quint64 nextId() const { return nextId_; }
    // Puts back steps taken earlier (Undo); the ids stay as they were.
    void restore(std::vector<Step> steps);
    // Steps whose target is this script name are marked deleted (with their log entries).
    void markDeleted(const QString& scriptName);
    // Drops entry ids no longer in the log, then steps left without entries.
    void prune(const ScriptLog& log);

private:
    std::vector<Step> steps_;
    quint64 nextId_ = 1;
};

// The text form kept in the project store: entries as positions in the log at save time.
QJsonObject stepToJson(const Step& step, const ScriptLog& log);
// A step read back from its text form, the entry positions counted from `logOffset` in `log`.
// Anything not of the form written above (unknown fields' types, entries outside the stored
// log, params that are not plain values, oversized texts) gives nothing and the reason.
std::optional<Step> stepFromJson(const QJsonObject& o, const ScriptLog& log, std::size_t logOffset,
                                 std::size_t logCount, QString* why = nullptr);

// Records one step for the operation running while it lives: every log entry that comes in
// meanwhile and is not claimed by a step recorded inside it (a nested recorder, publish()) is
// this step's. The step is kept when the recorder ends, and only when it got entries: an
// operation that logged nothing leaves no step.
class StepRecorder {
public:
    StepRecorder(Workspace& ws, QString kind);
    ~StepRecorder();
    StepRecorder(const StepRecorder&) = delete;
    StepRecorder& operator=(const StepRecorder&) = delete;

    Step& step() { return step_; }
    void setTarget(const tabla& t);
    void setTarget(const QString& corto, const QString& scriptName);
    // The registered table of that short name; nothing when there is none.
    void setTarget(const QString& corto);
    void addSource(const QString& corto);
    // Fingerprints the file now; the same path twice is kept once.
    void addFile(const QString& path);
    // Kept in the form the store gives back (lists of texts become lists of values), so a step
    // read back equals the one recorded.
    void setParam(const QString& key, const QVariant& value);
    // The innermost recorder open on `ws`, or null.
    static StepRecorder* current(Workspace& ws);
    // Nothing is recorded (an operation whose work is recorded elsewhere, as opening a project).
    void discard() { discarded_ = true; }

private:
    Workspace& ws_;
    Step step_;
    quint64 mark_;
    quint64 firstStep_;
    StepRecorder* outer_;
    bool discarded_ = false;
};

}  // namespace tarvo
