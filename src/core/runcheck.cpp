/*
 * Compares the source files recorded in the steps with the disk, and the registered tables with
 * the log, and returns what differs as findings without running Python. checkBeforeRun collects
 * the files of the live steps, and dependentsOf follows the steps' sources to name the tables a
 * file reaches. Findings come in a fixed order: files, tables without lines, unsent mail, entries
 * that failed in the last run. checkPasses then reduces the list to a yes or no.
 */
#include "core/runcheck.h"

#include "core/branch.h"
#include "core/registry.h"
#include "core/workspace.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <map>

namespace tarvo {

namespace {

// A line of 120 characters stays whole; one of 121 becomes its first 119 plus "…", again 120.
QString firstLine(const QString& text) {
    const QString line = text.section(u'\n', 0, 0);
    return line.size() > 120 ? line.left(119) + QChar(0x2026) : line;
}

QString timeText(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Short names of the tables made from `roots`, directly or through other tables, by the steps'
// sources, in the order the steps were done.
QStringList dependentsOf(const std::vector<const Step*>& live, QStringList roots) {
    QStringList out;
    // Starting from the roots keeps them out of `out`, and as a target enters only once, the loop
    // ends even if tables are made from each other.
    QSet<QString> reached(roots.begin(), roots.end());
    bool grew = true;
    // With root "1. a", the steps "2. b" from "1. a" and "3. c" from "2. b" are both found in the
    // first pass; the second finds nothing and stops. More passes serve a step listed before the
    // one that reaches its source.
    while (grew) {
        grew = false;
        for (const Step* s : live) {
            if (s->target.isEmpty() || reached.contains(s->target)) continue;
            if (std::any_of(s->sources.begin(), s->sources.end(),
                            [&reached](const QString& src) { return reached.contains(src); })) {
                reached.insert(s->target);
                out << s->target;
                grew = true;
            }
        }
    }
    return roots + out;
}

}  // namespace

QString Finding::text() const {
    QString head;
    switch (kind) {
        case Kind::MissingFile: head = QStringLiteral("Missing source file: "); break;
        case Kind::UnreadableFile: head = QStringLiteral("Unreadable source file: "); break;
        case Kind::ChangedFile: head = QStringLiteral("Changed since its import: "); break;
        case Kind::NotRebuilt: head = QStringLiteral("Run cannot rebuild: "); break;
        case Kind::MailSkipped: head = QStringLiteral("Mail not sent: "); break;
        case Kind::FailedLastRun: head = QStringLiteral("Failed in the last run: "); break;
    }
    QString line = head + subject;
    if (!detail.isEmpty()) line += QStringLiteral(" (") + detail + u')';
    if (!dependents.isEmpty())
        line += QStringLiteral("; affects ") + dependents.join(QStringLiteral(", "));
    return line;
}

// An empty list passes.
bool checkPasses(const std::vector<Finding>& findings) {
    return std::all_of(findings.begin(), findings.end(), [](const Finding& f) { return f.isNote(); });
}

std::vector<Finding> checkBeforeRun(const Workspace& ws, const CheckOptions& options) {
    std::vector<Finding> out;
    // Only the steps of tables still there count: a deleted table's files are no longer read.
    QSet<QString> present;
    for (const auto& r : ws.tablas.records()) present.insert(r->corto);
    std::vector<const Step*> live;
    // A step without a target has no table to look up, so it stays live unless deleted and its
    // files are checked too.
    for (const Step& s : ws.steps.steps())
        if (!s.deleted && (s.target.isEmpty() || present.contains(s.target))) live.push_back(&s);

    // Each file once, with every fingerprint taken of it and the tables it went into.
    struct Use {
        std::vector<SourceFile> seen;
        QStringList tables;
    };
    std::map<QString, Use> files;
    // The map sorts by path; `order` keeps the paths as the steps first named them, which is the
    // order of the findings.
    QStringList order;
    for (const Step* s : live) {
        for (const SourceFile& f : s->files) {
            auto [it, added] = files.try_emplace(f.path);
            if (added) order << f.path;
            if (std::find(it->second.seen.begin(), it->second.seen.end(), f) == it->second.seen.end())
                it->second.seen.push_back(f);
            if (!s->target.isEmpty() && !it->second.tables.contains(s->target))
                it->second.tables << s->target;
        }
    }
    for (const QString& path : order) {
        const Use& use = files[path];
        const QFileInfo info(path);
        Finding f{Finding::Kind::MissingFile, path, {}, dependentsOf(live, use.tables)};
        if (!info.exists()) {
            out.push_back(f);
            continue;
        }
        QFile probe(path);
        // Permissions alone may not tell whether a file opens, so it is opened briefly. A folder
        // is also caught here.
        if (!info.isFile() || !info.isReadable() || !probe.open(QIODevice::ReadOnly)) {
            f.kind = Finding::Kind::UnreadableFile;
            f.detail = info.isFile() ? probe.errorString() : QStringLiteral("not a plain file");
            out.push_back(f);
            continue;
        }
        probe.close();
        const qint64 size = info.size();
        const qint64 mtime = info.lastModified().toMSecsSinceEpoch();
        QString hashNow;  // read only when size and time disagree
        // The first fingerprint that disagrees gives the finding and ends the loop, so a file is
        // listed at most once. Two fingerprints of different size or time cannot both match, so
        // such a file is always reported.
        for (const SourceFile& then : use.seen) {
            if (then.size == size && then.mtimeMs == mtime) continue;
            f.kind = Finding::Kind::ChangedFile;
            if (then.size != size) {
                f.detail = QStringLiteral("size %1 → %2 bytes")
                               .arg(QString::number(then.size), QString::number(size));
            } else {
                // Another size already proves a change, so the file is hashed only when the size
                // is equal and the time is not. A touched file with the same sample is still a
                // finding and still fails checkPasses.
                if (hashNow.isEmpty()) hashNow = sampledHash(path, size);
                f.detail = QStringLiteral("modified %1 → %2, %3")
                               .arg(timeText(then.mtimeMs), timeText(mtime),
                                    hashNow == then.hash ? QStringLiteral("sampled content the same")
                                                         : QStringLiteral("content differs"));
            }
            out.push_back(f);
            break;
        }
    }

    // Tables no line makes: Run leaves them as they are, or cannot bring back a missing one.
    QSet<QString> made;
    qsizetype mailBlocks = 0;
    // Counts the entries a replay takes up by tag: tagged and not a comment. Mail blocks are kept
    // apart because their tag names no table.
    for (const LogEntry& e : ws.log.entries()) {
        if (e.tag.isEmpty() || e.text.startsWith(u'#')) continue;
        if (e.tag == kTagEmail)
            ++mailBlocks;
        else
            made.insert(e.tag);
    }
    for (const auto& r : ws.tablas.records()) {
        if (r->tipo == QLatin1String("i") || branchOfKind(r->tipo) == Branch::Plots) continue;
        if (made.contains(r->scriptName())) continue;
        out.push_back({Finding::Kind::NotRebuilt, r->corto,
                       options.missingTables.contains(r->corto)
                           ? QStringLiteral("missing from the project and no script lines make it")
                           : QStringLiteral("no script lines make it; Run keeps it as it is"),
                       {}});
    }
    // Registered tables were judged in the loop above, so skipping them avoids listing one twice.
    // `made` holds script names: "4. ventas" is looked up as "ventas".
    for (const QString& corto : options.missingTables) {
        if (present.contains(corto)) continue;
        if (made.contains(scriptNameOf(corto))) continue;
        out.push_back({Finding::Kind::NotRebuilt, corto,
                       QStringLiteral("missing from the project and no script lines make it"), {}});
    }

    if (mailBlocks > 0 && !options.mailSendingEnabled)
        out.push_back({Finding::Kind::MailSkipped,
                       QStringLiteral("%1 mail blocks").arg(mailBlocks),
                       QStringLiteral("sending is off in ⚙ Settings"), {}});

    if (!ws.failedLastRun.empty()) {
        // Walking the log instead of the ids gives log order, and an id whose entry has left the
        // log gives no finding.
        const QSet<quint64> failed(ws.failedLastRun.begin(), ws.failedLastRun.end());
        for (const LogEntry& e : ws.log.entries())
            if (failed.contains(e.id))
                out.push_back({Finding::Kind::FailedLastRun, firstLine(e.text),
                               e.tag.isEmpty() ? QString() : QStringLiteral("table ") + e.tag, {}});
    }
    return out;
}

}  // namespace tarvo
