#pragma once
// The process-wide working state shared by every operation.

#include "core/registry.h"
#include "core/scriptlog.h"
#include "core/steps.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

namespace tarvo {

struct SessionState {
    QStringList data;              // rows behind the search box
    int compax = 2;                // 2: field overview, 0: merge grid
    QString path;                  // current project store
    QString savedStore;            // the store the last save wrote
    int saves = 0;                 // saves that landed in this session
    QStringList tablascgpt;
    QStringList xyzfavoritos;
    QString selected_item;
};

struct Condicion {
    QString tabla, campo, valor, condicion;
};

struct Workspace {
    Registry tablas;
    ScriptLog log;
    StepList steps;                    // one per operation, beside the log entries it wrote
    StepRecorder* recording = nullptr;  // the innermost operation recording its step now
    // Ids of the log entries that failed in the last Run (the check before Run lists them).
    std::vector<quint64> failedLastRun;
    Contador contador;
    SessionState session_state;
    std::vector<Condicion> xyzcondiciones;
    QDateTime started = QDateTime::currentDateTime();
    QString rowsPerPage = QStringLiteral("50000");
    QString chartType = QStringLiteral("line");
};

}  // namespace tarvo
