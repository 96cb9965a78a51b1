/*
 * Records what an operation did as a Step, keeps the steps in a StepList and turns them into JSON
 * and back. A StepRecorder notes the next log id and the next step id when it opens, collects
 * target, sources, files and parameters while the operation runs, and on destruction claims the
 * log entries that came in since and appends the step. Entries are named by id in memory and by
 * position in the JSON, so both conversions need the log. Files are identified by size, time and a
 * hash that samples large ones.
 */
#include "core/steps.h"

#include "core/registry.h"
#include "core/workspace.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <cmath>
#include <QSet>
#include <algorithm>
#include <unordered_set>

namespace tarvo {

namespace {

// The block sizes, their count and the reading order define the hash: changing one gives another
// hash for the same large file, so hashes already kept in stored steps would no longer match.
constexpr qint64 kEdgeBlock = 1 << 20;    // first and last MiB
constexpr qint64 kInnerBlock = 64 << 10;  // each of the blocks between them
constexpr int kInnerBlocks = 16;

// Bounds of a stored step: a store naming more than this is damaged or hostile.
constexpr qsizetype kMaxText = 64 * 1024;
constexpr qsizetype kMaxList = 100000;
// The parameter object itself is depth 0, so lists and objects may stand at depths 0 to 3 and only
// scalars at depth 4. This also bounds the recursion of plainValue.
constexpr int kMaxParamDepth = 4;

// A short read is a failure, so a file that shrank after its size was taken gives no hash rather
// than one over fewer bytes. Length 0 succeeds, which lets an empty file have a hash.
bool readBlock(QFile& f, qint64 at, qint64 length, QCryptographicHash& h) {
    if (!f.seek(at)) return false;
    const QByteArray bytes = f.read(length);
    if (bytes.size() != length) return false;
    h.addData(bytes);
    return true;
}

bool plainValue(const QJsonValue& v, int depth) {
    switch (v.type()) {
        case QJsonValue::Null:
        case QJsonValue::Bool:
        case QJsonValue::Double:
            return true;
        case QJsonValue::String:
            return v.toString().size() <= kMaxText;
        case QJsonValue::Array: {
            const QJsonArray a = v.toArray();
            if (depth >= kMaxParamDepth || a.size() > kMaxList) return false;
            return std::all_of(a.begin(), a.end(),
                               [depth](const QJsonValue& x) { return plainValue(x, depth + 1); });
        }
        case QJsonValue::Object: {
            const QJsonObject o = v.toObject();
            if (depth >= kMaxParamDepth || o.size() > kMaxList) return false;
            for (auto it = o.begin(); it != o.end(); ++it)
                if (it.key().size() > kMaxText || !plainValue(it.value(), depth + 1)) return false;
            return true;
        }
        // Undefined ends here: a value that is absent is not a plain one.
        default:
            return false;
    }
}

// An absent key reads as Undefined, not as a string, so this refuses missing fields too. The
// length counts UTF-16 units, not bytes.
bool boundedText(const QJsonValue& v) { return v.isString() && v.toString().size() <= kMaxText; }

}  // namespace

QString sampledHash(const QString& path, qint64 size) {
    QFile f(path);
    if (size < 0 || !QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    // The size goes in first, closed by a line break so that its digits cannot run into digits at
    // the start of the contents.
    h.addData(QByteArray::number(size));
    h.addData(QByteArrayView("\n"));
    // The limit is 2 MiB + 16 * 64 KiB = 3 MiB, exactly what the sampled branch reads. Above it
    // the inner part is longer than 1 MiB, so the 16 inner blocks cannot overlap.
    if (size <= 2 * kEdgeBlock + kInnerBlocks * kInnerBlock) {
        // Small enough to read whole: every byte counts.
        if (!readBlock(f, 0, size, h)) return {};
    } else {
        if (!readBlock(f, 0, kEdgeBlock, h)) return {};
        const qint64 inner = size - 2 * kEdgeBlock;
        for (int i = 0; i < kInnerBlocks; ++i) {
            // Dividing by 15 puts the first block right after the leading MiB and lets the last
            // one end where the trailing MiB begins. For 10 MiB, inner is 8192 KiB: i = 0 gives
            // 1024 KiB, i = 15 gives 1024 + 8128 = 9152 KiB, and that block ends at 9216 KiB.
            // Multiplying before dividing keeps the rounding from adding up.
            const qint64 at = kEdgeBlock + (inner - kInnerBlock) * i / (kInnerBlocks - 1);
            if (!readBlock(f, at, kInnerBlock, h)) return {};
        }
        if (!readBlock(f, size - kEdgeBlock, kEdgeBlock, h)) return {};
    }
    return QString::fromLatin1(h.result().toHex());
}

SourceFile fingerprint(const QString& path) {
    SourceFile f;
    const QFileInfo info(path);
    // Set before the file check, so a step still names a file that could not be read.
    f.path = info.absoluteFilePath();
    if (!info.isFile()) return f;
    f.size = info.size();
    f.mtimeMs = info.lastModified().toMSecsSinceEpoch();
    f.hash = sampledHash(f.path, f.size);
    // Keeps the rule that size -1 and an empty hash go together, also when the file exists but
    // reading it failed.
    if (f.hash.isEmpty()) f.size = -1;
    return f;
}

// ---- StepList ----------------------------------------------------------------------------------

void StepList::append(Step step) {
    // Returns before an id is taken, so a step that is not kept uses none up.
    if (step.entries.empty()) return;
    step.id = nextId_++;
    steps_.push_back(std::move(step));
}

void StepList::restore(std::vector<Step> steps) {
    steps_ = std::move(steps);
    // The counter only moves up. With nextId_ at 8, putting back steps 1 to 5 leaves it at 8, so
    // ids of steps dropped by Undo are not given again.
    for (const Step& s : steps_) nextId_ = std::max(nextId_, s.id + 1);
}

void StepList::markDeleted(const QString& scriptName) {
    // Steps without a target have an empty script name and would all match an empty argument.
    if (scriptName.isEmpty()) return;
    for (Step& s : steps_)
        if (s.targetScript == scriptName) s.deleted = true;
}

void StepList::prune(const ScriptLog& log) {
    // A set of the ids makes each lookup constant time; searching the log for each entry of each
    // step would grow with their product.
    std::unordered_set<quint64> present;
    present.reserve(log.size());
    for (const LogEntry& e : log.entries()) present.insert(e.id);
    for (Step& s : steps_)
        std::erase_if(s.entries, [&present](quint64 id) { return !present.contains(id); });
    std::erase_if(steps_, [](const Step& s) { return s.entries.empty(); });
}

// ---- Text form ---------------------------------------------------------------------------------

QJsonObject stepToJson(const Step& s, const ScriptLog& log) {
    // Maps ids to positions once for the whole step. Ids belong to the running log, while a
    // position still has a meaning when the log is read back.
    QHash<quint64, qsizetype> positionOf;
    const auto& entries = log.entries();
    for (std::size_t i = 0; i < entries.size(); ++i)
        positionOf.insert(entries[i].id, static_cast<qsizetype>(i));
    QJsonObject o;
    o[QStringLiteral("kind")] = s.kind;
    o[QStringLiteral("target")] = s.target;
    o[QStringLiteral("script")] = s.targetScript;
    o[QStringLiteral("sources")] = QJsonArray::fromStringList(s.sources);
    QJsonArray files;
    for (const SourceFile& f : s.files)
        files.append(QJsonObject{{QStringLiteral("path"), f.path},
                                 {QStringLiteral("size"), static_cast<double>(f.size)},
                                 {QStringLiteral("mtime"), static_cast<double>(f.mtimeMs)},
                                 {QStringLiteral("hash"), f.hash}});
    o[QStringLiteral("files")] = files;
    o[QStringLiteral("params")] = QJsonObject::fromVariantMap(s.params);
    QJsonArray at;
    // An id no longer in the log is left out. If that empties the list, stepFromJson will refuse
    // the step.
    for (quint64 id : s.entries)
        if (positionOf.contains(id)) at.append(static_cast<double>(positionOf.value(id)));
    o[QStringLiteral("entries")] = at;
    o[QStringLiteral("time")] = s.time.toUTC().toString(Qt::ISODateWithMs);
    o[QStringLiteral("deleted")] = s.deleted;
    return o;
}

// The result carries id 0, since the stored form has none; StepList::append gives it one. Reading
// stops at the first refusal, and `why` is written only then.
std::optional<Step> stepFromJson(const QJsonObject& o, const ScriptLog& log, std::size_t logOffset,
                                 std::size_t logCount, QString* why) {
    auto refuse = [why](const QString& reason) -> std::optional<Step> {
        if (why) *why = reason;
        return std::nullopt;
    };
    Step s;
    for (const QString& key : {QStringLiteral("kind"), QStringLiteral("target"),
                               QStringLiteral("script"), QStringLiteral("time")})
        if (!boundedText(o.value(key))) return refuse(QStringLiteral("its %1 is not a text").arg(key));
    s.kind = o.value(QStringLiteral("kind")).toString();
    s.target = o.value(QStringLiteral("target")).toString();
    s.targetScript = o.value(QStringLiteral("script")).toString();
    if (s.kind.isEmpty()) return refuse(QStringLiteral("it has no kind"));
    if (!s.targetScript.isEmpty() && !ScriptName::isValid(s.targetScript))
        return refuse(QStringLiteral("its table name is not valid"));
    s.time = QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
    s.deleted = o.value(QStringLiteral("deleted")).toBool(false);

    const QJsonValue sources = o.value(QStringLiteral("sources"));
    if (!sources.isArray() || sources.toArray().size() > kMaxList)
        return refuse(QStringLiteral("its sources are not a list"));
    for (const QJsonValue& v : sources.toArray()) {
        if (!boundedText(v)) return refuse(QStringLiteral("a source is not a text"));
        s.sources << v.toString();
    }

    const QJsonValue files = o.value(QStringLiteral("files"));
    if (!files.isArray() || files.toArray().size() > kMaxList)
        return refuse(QStringLiteral("its files are not a list"));
    for (const QJsonValue& v : files.toArray()) {
        const QJsonObject f = v.toObject();
        if (!v.isObject() || !boundedText(f.value(QStringLiteral("path"))) ||
            !boundedText(f.value(QStringLiteral("hash"))) || !f.value(QStringLiteral("size")).isDouble() ||
            !f.value(QStringLiteral("mtime")).isDouble())
            return refuse(QStringLiteral("a file is not of the form path, size, time, hash"));
        SourceFile sf;
        sf.path = f.value(QStringLiteral("path")).toString();
        sf.size = static_cast<qint64>(f.value(QStringLiteral("size")).toDouble());
        sf.mtimeMs = static_cast<qint64>(f.value(QStringLiteral("mtime")).toDouble());
        sf.hash = f.value(QStringLiteral("hash")).toString();
        // A hash is hex of SHA-256 or nothing; anything else would be shown as it stands.
        static const QRegularExpression hex(QStringLiteral("^([0-9a-f]{64})?$"));
        // An empty hash passes because fingerprint leaves it empty for a file it could not read.
        if (sf.path.isEmpty() || !QFileInfo(sf.path).isAbsolute() || !hex.match(sf.hash).hasMatch())
            return refuse(QStringLiteral("a file is not an absolute path with its hash"));
        s.files.push_back(sf);
    }

    const QJsonValue params = o.value(QStringLiteral("params"));
    if (!params.isObject() || !plainValue(params, 0))
        return refuse(QStringLiteral("its parameters are not plain values"));
    s.params = params.toObject().toVariantMap();

    const QJsonValue at = o.value(QStringLiteral("entries"));
    if (!at.isArray() || at.toArray().size() > kMaxList)
        return refuse(QStringLiteral("its entries are not a list"));
    for (const QJsonValue& v : at.toArray()) {
        const double d = v.toDouble(-1);
        // Range and fraction are checked on the double, before the cast, because converting a
        // negative or too large double to an unsigned integer is undefined.
        if (!v.isDouble() || d < 0 || d >= static_cast<double>(logCount) || d != std::floor(d))
            return refuse(QStringLiteral("it names an entry the stored log does not have"));
        // Stored positions count from the start of the stored log, which may sit behind other
        // entries. With logOffset 10 and logCount 5, position 3 is entry 13, and position 5 has
        // been refused above.
        const std::size_t i = logOffset + static_cast<std::size_t>(d);
        if (i >= log.size()) return refuse(QStringLiteral("it names an entry the log does not have"));
        s.entries.push_back(log.entries()[i].id);
    }
    if (s.entries.empty()) return refuse(QStringLiteral("it names no entry of the log"));
    return s;
}

// ---- StepRecorder ------------------------------------------------------------------------------

StepRecorder::StepRecorder(Workspace& ws, QString kind)
    : ws_(ws), mark_(ws.log.nextId()), firstStep_(ws.steps.nextId()), outer_(ws.recording) {
    step_.kind = std::move(kind);
    // Recorders form a stack through outer_, so they must end in the reverse order of their
    // opening, as local objects do.
    ws_.recording = this;
}

// Suppose the log stood at id 10 and the steps at id 4 on opening, and a nested recorder kept
// entry 11 as step 4. With entries 10 to 12 in the log, this one takes 10 and 12 and becomes step
// 5, so nested steps precede the enclosing one. Entries of a nested recorder that was discarded
// are unclaimed and fall to this one.
StepRecorder::~StepRecorder() {
    // Done before the discard check: a discarded recorder must also leave the stack, or
    // `recording` would point to a dead object.
    ws_.recording = outer_;
    if (discarded_) return;
    try {
        QSet<quint64> claimed;
        for (const Step& s : ws_.steps.steps())
            if (s.id >= firstStep_)
                for (quint64 id : s.entries) claimed.insert(id);
        // Reads the log as it is at the end, so entries removed meanwhile are not claimed. Entries
        // put back with an older id lie below mark_ and stay out.
        for (const LogEntry& e : ws_.log.entries())
            if (e.id >= mark_ && !claimed.contains(e.id)) step_.entries.push_back(e.id);
        if (step_.entries.empty()) return;
        step_.time = QDateTime::currentDateTimeUtc();
        ws_.steps.append(std::move(step_));
    } catch (...) {
        // A record that cannot be kept (memory) must not take the operation with it.
    }
}

void StepRecorder::setTarget(const tabla& t) { setTarget(t.corto, t.scriptName()); }

void StepRecorder::setTarget(const QString& corto, const QString& scriptName) {
    step_.target = corto;
    step_.targetScript = scriptName;
}

// With no match, a target set earlier stays.
void StepRecorder::setTarget(const QString& corto) {
    for (const auto& r : ws_.tablas.records())
        if (r->corto == corto) setTarget(*r);
}

void StepRecorder::setParam(const QString& key, const QVariant& value) {
    // Setting a key again replaces its value.
    step_.params.insert(key, QJsonValue::fromVariant(value).toVariant());
}

void StepRecorder::addSource(const QString& corto) {
    // The list keeps the order of first mention; an empty name or a repeat changes nothing.
    if (!corto.isEmpty() && !step_.sources.contains(corto)) step_.sources << corto;
}

void StepRecorder::addFile(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Comparing with the absolute form works because fingerprint stores that form. On a repeat the
    // first fingerprint stays, so the file is described as it was when first added.
    for (const SourceFile& f : step_.files)
        if (f.path == absolute) return;
    step_.files.push_back(fingerprint(absolute));
}

StepRecorder* StepRecorder::current(Workspace& ws) { return ws.recording; }

}  // namespace tarvo
