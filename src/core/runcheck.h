#pragma once
// The check before Run: what a replay would not find or would do differently from the last time,
// read from the steps and the log, without running anything. The window shows the findings
// before Run starts; `tarvo --run P.tarvo --check` prints them.

#include <QString>
#include <QStringList>
#include <vector>

namespace tarvo {

struct Workspace;

struct Finding {
    enum class Kind {
        MissingFile,     // a source file is gone
        UnreadableFile,  // there, but cannot be read
        ChangedFile,     // size, time or content differ from when it was imported
        NotRebuilt,      // a table no log line makes (or missing from the store without lines)
        MailSkipped,     // mail blocks Run will not send: sending is off
        FailedLastRun,   // an entry that failed in the last Run
    };
    Kind kind;
    QString subject;         // the path, short name or entry's first line
    QString detail;          // what differs or why
    QStringList dependents;  // short names of the tables made from it, directly or further on

    // One line, as `--check` prints it.
    QString text() const;
    // A note does not stop Run from finding everything (mail left unsent by the setting).
    bool isNote() const { return kind == Kind::MailSkipped; }
};

struct CheckOptions {
    bool mailSendingEnabled = false;
    QStringList missingTables;  // tables the store did not hold (as opening it found)
};

// Files are compared by size and time first; their bytes are read only when those differ.
std::vector<Finding> checkBeforeRun(const Workspace& ws, const CheckOptions& options = {});

// Whether Run would find everything: no finding but notes.
bool checkPasses(const std::vector<Finding>& findings);

}  // namespace tarvo
