#include "core/replay.h"
#include "core/branch.h"
#include "core/console.h"
#include "core/headerbinding.h"
#include "core/interpreter.h"
#include "core/scriptlog.h"
#include "core/workspace.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <cfenv>
#include <cmath>

namespace tarvo {

namespace {

// A mail entry left unsent by the setting is the user's choice, not a failure of the run.
const QString kMailNote =
    QStringLiteral("✉ Email sending disabled in ⚙ Settings: the mail entry was not sent.");

// The first line of an entry, cut to 100 characters where a status text shows it.
QString firstLine(const QString& text) {
    QString line = text.section(u'\n', 0, 0);
    if (line.size() >= 101) line = line.left(100);
    return line;
}

// The header's import lines, which replay binds as start-up does (heavy libraries on first use).
bool isHeaderLine(const QString& text) {
    static const QSet<QString> lines = [] {
        const QStringList header = ScriptLog::header(QDateTime::currentDateTime());
        return QSet<QString>(header.begin() + 1, header.end());
    }();
    return lines.contains(text);
}

void reportFailure(const QString& message, const QString& text) {
    console::line(QStringLiteral("❌ Run: error: ") + message);
    console::line(text);
}

}  // namespace

int replayPercentage(long long step, long long total) {
    if (total <= 0) return -1;
    const double value = static_cast<double>(step) / static_cast<double>(total) * 100.0 - 1.0;
    // nearbyint follows the current rounding mode, which is round-half-to-even by default.
    std::fesetround(FE_TONEAREST);
    return static_cast<int>(std::nearbyint(value));
}

QString replayBranch(const QString& kind) {
    // Plots are drawn anew by their own windows, never refreshed by a run.
    const std::optional<Branch> b = branchOfKind(kind);
    if (!b || kind.size() != 1 || *b == Branch::Plots) return {};
    return branchId(*b);
}

Result execute_code(Workspace& ws, const ReplayUi& ui, const QString& desde,
                    const QString& hasta) {
    Result result;
    QString lastKind = QStringLiteral("t");  // of the last table refreshed in the run
    QString lastShortName;                   // refreshed in the latest turn that refreshed one
    QString mailNote;
    auto& py = Interpreter::instance();
    const Namespace ns = py.freshNamespace();
    const auto& entries = ws.log.entries();
    // One line per entry: written together every few milliseconds rather than one by one.
    const console::Batch batch;
    auto status = [&ui](const QString& text, ReplayUi::Colour colour) {
        if (ui.status) ui.status(text, colour);
    };
    auto isExportLine = [&ui](const tabla& record, const QString& text) {
        return ui.exports.isExport && ui.exports.write && ui.exports.isExport(record, text);
    };
    // An export line of the turn's table: the table is refreshed as any line would leave it and
    // the file is written by the export itself, whose styling the line cannot reproduce.
    // What failed is kept for the check before the next Run.
    ws.failedLastRun.clear();
    auto rewriteExport = [&](tabla& record, const LogEntry& entry) {
        const QString& text = entry.text;
        const QString name = record.scriptName();
        const PyRef value = py.get(ns, name);
        if (!value)
            throw PyError(QStringLiteral("NameError"),
                          QStringLiteral("name '%1' is not defined").arg(name), QString());
        record.data = value;
        lastKind = record.tipo;
        lastShortName = record.corto;
        const Result written = ui.exports.write(record);
        for (const QString& line : written.console) console::line(line);
        if (written.failed()) {
            reportFailure(written.status, text);
            ++result.failures;
            ws.failedLastRun.push_back(entry.id);
        }
    };

    // First pass: the shared statements.
    for (const LogEntry& e : entries) {
        if (!e.tag.isEmpty() || e.text.startsWith(u'#')) continue;
        try {
            if (isHeaderLine(e.text))
                bindHeaderLine(e.text, ns);
            else
                py.exec(e.text, ns);
            status(QStringLiteral("Run: ") + firstLine(e.text), ReplayUi::Colour::Black);
        } catch (const PyError& err) {
            status(QStringLiteral("Run: error!"), ReplayUi::Colour::Black);
            reportFailure(err.message(), e.text);
            ++result.failures;
            ws.failedLastRun.push_back(e.id);
        }
    }

    // Second pass: one turn per tag, in order of first appearance. Each turn walks only its
    // own entries (found in one pass), though progress still counts every entry of the log
    // per turn, as a turn reads the whole log.
    QStringList tags;
    QHash<QString, QList<qsizetype>> entriesOf;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const LogEntry& e = entries[i];
        if (e.tag.isEmpty()) continue;
        auto it = entriesOf.find(e.tag);
        if (it == entriesOf.end()) {
            tags << e.tag;
            it = entriesOf.insert(e.tag, {});
        }
        if (!e.text.startsWith(u'#')) it->append(i);
    }
    // Each turn's record, looked up once per run rather than per entry; with two records of
    // one script name the later one is refreshed, as a scan would find it last.
    QHash<QString, tabla*> recordOf;
    for (const auto& r : ws.tablas.records()) recordOf.insert(r->scriptName(), r.get());
    const long long total = static_cast<long long>(entries.size()) * tags.size();
    long long walked = 0;  // entries of the log read by the turns run so far
    bool running = true;
    for (const QString& turn : tags) {
        if (!desde.isEmpty() && turn == desde) running = false;
        lastShortName.clear();
        if (running && turn != kTagDeleted) {
            for (const qsizetype i : std::as_const(entriesOf[turn])) {
                const LogEntry& e = entries[i];
                const QString progress =
                    QStringLiteral("Run %1%: ").arg(replayPercentage(walked + i + 1, total));
                try {
                    if (turn == kTagEmail) {
                        status(progress + kTagEmail, ReplayUi::Colour::Unchanged);
                        if (!(ui.mailSendingEnabled && ui.mailSendingEnabled())) {
                            console::line(QStringLiteral("ℹ️ ") + kMailNote);
                            mailNote = kMailNote;
                            status(QStringLiteral("✉ Email sending disabled in ⚙ Settings"),
                                   ReplayUi::Colour::Black);
                            continue;
                        }
                        console::line(QStringLiteral("✅ ") + e.text);
                        py.exec(e.text, ns);
                        continue;
                    }
                    status(progress + firstLine(e.text), ReplayUi::Colour::Unchanged);
                    console::line(QStringLiteral("✅ ") + e.text);
                    tabla* record = recordOf.value(turn, nullptr);
                    if (record != nullptr && isExportLine(*record, e.text)) {
                        rewriteExport(*record, e);
                        continue;
                    }
                    py.exec(e.text, ns);
                    if (!e.text.contains(turn)) continue;
                    if (record == nullptr) continue;
                    const PyRef value = py.get(ns, turn);
                    // The line ran but binds no table yet: the name only stood in a text (a
                    // path such as '/x/ventas.pdf' in a block that defines `ventas` later).
                    if (!value) continue;
                    record->data = value;  // taken over, not copied
                    lastKind = record->tipo;
                    lastShortName = record->corto;
                } catch (const PyError& err) {
                    reportFailure(err.message(), e.text);
                    ++result.failures;
                    ws.failedLastRun.push_back(e.id);
                }
            }
        } else if (!desde.isEmpty() && turn == desde) {
            // The kept table: later turns compute from its current contents.
            if (tabla* record = recordOf.value(turn, nullptr)) py.set(ns, turn, record->data);
        }
        if (running) walked += entries.size();
        if (!hasta.isEmpty() && turn == hasta) running = false;
        if (!desde.isEmpty() && turn == desde) running = true;
    }

    // The final line also travels in the result: the re-selection below writes the table's own
    // line, and the user must still see how the run went. Failed entries never end on "ok!".
    if (result.failures == 0) {
        result.status = QStringLiteral("Run 100% ok!  ") + mailNote;
        result.colour = Result::Colour::Unchanged;
        status(result.status, ReplayUi::Colour::Unchanged);
    } else {
        result.status = QStringLiteral("Run 100%: %1 entries failed, see the console.  ")
                            .arg(result.failures) + mailNote;
        result.colour = Result::Colour::Red;
        status(result.status, ReplayUi::Colour::Red);
    }
    // The run ends on the last table it refreshed, or on that kind's branch.
    const QString branch = replayBranch(lastKind);
    if (!branch.isEmpty())
        result.selecting(branch, lastShortName);
    return result;
}

}  // namespace tarvo
