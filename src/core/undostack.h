#pragma once
// Taking the workspace back: what an operation changed in the registry, the tables' data, the
// script log, the conditions, the counter and the favourites, kept as cheap references.
//
// Operations mostly put new frames into the registry, so holding the old frame is enough to
// take a step back. Some change a frame in place; for those the caller copies the frames the
// operation may touch beforehand (`copyFrames`), and the copy is kept only when the frame did
// change.

#include "core/pyref.h"
#include "core/registry.h"
#include "core/scriptlog.h"
#include "core/workspace.h"

#include <QString>
#include <QStringList>
#include <cstddef>
#include <deque>
#include <map>
#include <utility>
#include <vector>

namespace tarvo {

// A record's name across one step: its short name, and which of the records with that short
// name it is (a name is normally unique).
using RecordKey = QString;

// The undoable part of the workspace at one moment.
struct WorkspaceState {
    std::vector<std::pair<RecordKey, tabla>> records;
    std::vector<LogEntry> log;
    std::vector<Step> steps;
    Contador contador;
    std::vector<Condicion> conditions;
    QStringList favourites;
    QStringList assistantTables;
};

// Copies of frames taken before an operation that may change them in place, by record.
using FrameCopies = std::map<RecordKey, PyRef>;

WorkspaceState captureWorkspace(const Workspace& ws);
// Deep copies of the frames of the records named by these short names (missing ones skipped).
FrameCopies copyFrames(const Workspace& ws, const QStringList& cortos);
// Same columns, dtypes, index and values. False when either is missing or the test fails.
bool framesEqual(const PyRef& a, const PyRef& b);

// What takes a later state back to an earlier one: every record's fields, and the frame only for
// the records whose frame is no longer in the later state; the log as a kept prefix and the
// earlier tail.
struct WorkspaceDelta {
    struct Record {
        tabla fields;        // `fields.data` empty: the frame is the one `dataFrom` has then
        RecordKey dataFrom;  // the record of the later state holding the same frame
    };
    std::vector<Record> records;
    std::size_t logPrefix = 0;
    std::vector<LogEntry> logTail;
    std::vector<Step> steps;  // small plain records: kept whole
    Contador contador;
    std::vector<Condicion> conditions;
    QStringList favourites;
    QStringList assistantTables;
};

// Whether two states differ, by record fields, frame identity and the other lists. Frames changed
// in place are seen only through `copies` (taken before `after`).
bool workspaceChanged(const WorkspaceState& before, const WorkspaceState& after,
                      const FrameCopies& copies = {});
// The delta that takes `after` back to `before`.
WorkspaceDelta workspaceDelta(const WorkspaceState& before, const WorkspaceState& after,
                              const FrameCopies& copies = {});
// Applies a delta to the workspace, which must be in the later state the delta was made from.
void restoreWorkspace(Workspace& ws, const WorkspaceDelta& delta);

// Undo and redo lists with a limit: the oldest step is dropped beyond it; a new step empties the
// redo list.
template <typename Step>
class UndoHistory {
public:
    explicit UndoHistory(int limit = 20) : limit_(limit) {}

    int limit() const { return limit_; }
    void setLimit(int limit)
    {
        limit_ = limit < 1 ? 1 : limit;
        while (static_cast<int>(undo_.size()) > limit_)
            undo_.pop_front();
        while (static_cast<int>(redo_.size()) > limit_)
            redo_.pop_front();
    }

    void push(Step step)
    {
        redo_.clear();
        pushUndo(std::move(step));
    }
    // Keeps the redo list (a redone step goes back onto the undo list).
    void pushUndo(Step step)
    {
        undo_.push_back(std::move(step));
        while (static_cast<int>(undo_.size()) > limit_)
            undo_.pop_front();
    }
    void pushRedo(Step step)
    {
        redo_.push_back(std::move(step));
        while (static_cast<int>(redo_.size()) > limit_)
            redo_.pop_front();
    }
    Step takeUndo()
    {
        Step s = std::move(undo_.back());
        undo_.pop_back();
        return s;
    }
    Step takeRedo()
    {
        Step s = std::move(redo_.back());
        redo_.pop_back();
        return s;
    }

    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    const Step& nextUndo() const { return undo_.back(); }
    const Step& nextRedo() const { return redo_.back(); }
    std::size_t undoCount() const { return undo_.size(); }
    std::size_t redoCount() const { return redo_.size(); }
    void clear()
    {
        undo_.clear();
        redo_.clear();
    }

private:
    int limit_;
    std::deque<Step> undo_;
    std::deque<Step> redo_;
};

}  // namespace tarvo
