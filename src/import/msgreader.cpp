/*
 * Turns an Outlook message file into a Message with sender, recipients, texts, times and
 * attachments. read opens the compound file, wraps its root in a Storage, then wraps each
 * recipient and attachment storage in one of its own. A Storage collects the fixed-size properties
 * when it is built and fetches strings and binary data from their streams on request. One Budget,
 * set to the file's size, is charged for every stream read, so read asks for each stream no more
 * than once. Attached messages go through messageFile, which copies their storage into a new
 * compound file in memory.
 */
#include "import/msgreader.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>
#include <cstring>
#include <memory>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output.h>
#include <gsf/gsf-utils.h>

namespace tarvo::msg {

namespace {

struct Unref {
    void operator()(void* p) const {
        if (p) g_object_unref(p);
    }
};
template <class T>
using Owned = std::unique_ptr<T, Unref>;

// Property ids and types of the message format.
constexpr quint16 kTypeInt32 = 0x0003;
constexpr quint16 kTypeTime = 0x0040;
constexpr quint16 kTypeString8 = 0x001E;
constexpr quint16 kTypeUnicode = 0x001F;
constexpr quint16 kTypeBinary = 0x0102;
constexpr quint16 kTypeObject = 0x000D;

constexpr quint16 kSubject = 0x0037;
constexpr quint16 kSubmitTime = 0x0039;
constexpr quint16 kSentRepresentingName = 0x0042;
constexpr quint16 kSentRepresentingEmail = 0x0065;
constexpr quint16 kTransportHeaders = 0x007D;
constexpr quint16 kSenderName = 0x0C1A;
constexpr quint16 kSenderEmail = 0x0C1F;
constexpr quint16 kRecipientType = 0x0C15;
constexpr quint16 kDisplayBcc = 0x0E02;
constexpr quint16 kDisplayCc = 0x0E03;
constexpr quint16 kDisplayTo = 0x0E04;
constexpr quint16 kDeliveryTime = 0x0E06;
constexpr quint16 kBody = 0x1000;
constexpr quint16 kDisplayName = 0x3001;
constexpr quint16 kEmailAddress = 0x3003;
constexpr quint16 kAttachData = 0x3701;
constexpr quint16 kAttachFileName = 0x3704;
constexpr quint16 kAttachLongFileName = 0x3707;
constexpr quint16 kSmtpAddress = 0x39FE;
constexpr quint16 kInternetCodepage = 0x3FDE;
constexpr quint16 kMessageCodepage = 0x3FFD;
constexpr quint16 kSenderSmtp = 0x5D01;

// libgsf hands out streams as infiles too; only a storage lists children (a stream says -1).
bool isStorage(GsfInput* in) {
    return GSF_IS_INFILE(in) && gsf_infile_num_children(GSF_INFILE(in)) >= 0;
}

// What may still be read from one file: every stream of a compound file lies in sectors of its
// own, so all the streams together hold no more than the file. Directory entries that claim
// more (or point many times at the same sectors) are refused here.
class Budget {
public:
    explicit Budget(qint64 bytes) : left_(bytes) {}
    // The comparison comes before the subtraction, so left_ cannot drop below zero. Starting from
    // 10000 bytes, a stream of 6000 leaves 4000 and a following one of 5000 throws, while exactly
    // 4000 would pass.
    void take(qint64 n) {
        if (n < 0 || n > left_) throw MsgError("the message declares more data than the file holds");
        left_ -= n;
    }

private:
    qint64 left_;
};

QByteArray readStream(GsfInput* in, Budget& budget) {
    const gsf_off_t size = gsf_input_size(in);
    // Charged before the buffer is sized, so a directory entry that claims gigabytes throws here
    // instead of allocating them. A negative size is refused here too, which the resize below
    // relies on.
    budget.take(static_cast<qint64>(size));
    QByteArray out;
    out.resize(static_cast<qsizetype>(size));
    qsizetype at = 0;
    while (at < out.size()) {
        // Pieces of at most 65536 bytes: a stream of 150000 is read as 65536, 65536 and 18928. An
        // empty stream skips the loop.
        const auto chunk = static_cast<size_t>(std::min<qsizetype>(out.size() - at, 1 << 16));
        if (!gsf_input_read(in, chunk, reinterpret_cast<guint8*>(out.data() + at)))
            throw MsgError("a stream of the message is cut short");
        at += static_cast<qsizetype>(chunk);
    }
    return out;
}

// One storage of the message (the message itself, a recipient, an attachment).
class Storage {
public:
    // headerSize is the number of bytes before the first entry of the property stream: 32 for a
    // message file, 8 for a recipient or an attachment. A wrong value would shift every entry and
    // yield senseless tags.
    Storage(GsfInfile* infile, Budget& budget, int headerSize)
        : infile_(infile), budget_(&budget) {
        readFixed(headerSize);
    }

    std::optional<QString> text(quint16 id) const {
        if (auto bytes = stream(id, kTypeUnicode)) return unicode(*bytes);
        if (auto bytes = stream(id, kTypeString8)) return eightBit(*bytes);
        return std::nullopt;
    }
    std::optional<QByteArray> binary(quint16 id) const { return stream(id, kTypeBinary); }
    // The storage of an object property (an attached message); null when there is none.
    Owned<GsfInput> object(quint16 id) const {
        Owned<GsfInput> in = child(name(id, kTypeObject));
        if (in && !isStorage(in.get())) in.reset();
        return in;
    }
    // Numbers and times have no stream of their own; they come from the entries readFixed
    // collected. The value slot is 8 bytes wide and a 32-bit number fills only its lower half, so
    // the rest is masked off.
    std::optional<quint32> int32(quint16 id) const {
        const auto it = fixed_.find(tag(id, kTypeInt32));
        if (it == fixed_.end()) return std::nullopt;
        return static_cast<quint32>(it.value() & 0xFFFFFFFFu);
    }
    std::optional<QDateTime> time(quint16 id) const {
        const auto it = fixed_.find(tag(id, kTypeTime));
        if (it == fixed_.end() || it.value() == 0) return std::nullopt;
        // 100-nanosecond steps since 1601-01-01, UTC.
        const qint64 seconds = static_cast<qint64>(it.value() / 10000000ull) - 11644473600LL;
        constexpr qint64 kYear9999 = 253402300799LL;
        // Drops times beyond the calendar: 0x7FFFFFFFFFFFFFFF steps come to 922337203685 seconds
        // since 1601, or 910692730085 since 1970, which is past the year 9999.
        if (seconds < -11644473600LL || seconds > kYear9999) return std::nullopt;
        const QDateTime utc = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        // The clock time as stored, without a zone.
        return QDateTime(utc.date(), utc.time());
    }
    // Child storages whose name starts with `prefix`, in name order.
    std::vector<Owned<GsfInfile>> storages(const char* prefix) const {
        // These raw pointers each own a reference until the last loop hands them to Owned, so a
        // return added in between would have to release them.
        std::vector<std::pair<QString, GsfInfile*>> found;
        const int n = gsf_infile_num_children(infile_);
        for (int i = 0; i < n; ++i) {
            const char* childName = gsf_infile_name_by_index(infile_, i);
            if (!childName || std::strncmp(childName, prefix, std::strlen(prefix)) != 0) continue;
            GsfInput* c = gsf_infile_child_by_index(infile_, i);
            if (!c) continue;
            if (!isStorage(c)) {
                g_object_unref(c);
                continue;
            }
            found.emplace_back(QString::fromUtf8(childName), GSF_INFILE(c));
        }
        std::sort(found.begin(), found.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<Owned<GsfInfile>> out;
        out.reserve(found.size());
        for (auto& f : found) out.emplace_back(f.second);
        return out;
    }
    void setCodepage(std::optional<quint32> cp) { codepage_ = cp; }
    // A value handed down through setCodepage wins over the storage's own properties. When nothing
    // is found, eightBit decodes as Windows-1252.
    std::optional<quint32> codepage() const {
        if (codepage_) return codepage_;
        if (auto cp = int32(kMessageCodepage)) return cp;
        return int32(kInternetCodepage);
    }

private:
    static quint32 tag(quint16 id, quint16 type) { return (quint32(id) << 16) | type; }
    // Builds a stream name: id 0x0037 with type 0x001F gives __substg1.0_0037001F. Only the digits
    // are upper-cased; the prefix stays in lower case.
    static QByteArray name(quint16 id, quint16 type) {
        return "__substg1.0_" + QStringLiteral("%1%2")
                                    .arg(id, 4, 16, QLatin1Char('0'))
                                    .arg(type, 4, 16, QLatin1Char('0'))
                                    .toUpper()
                                    .toLatin1();
    }
    Owned<GsfInput> child(const QByteArray& childName) const {
        return Owned<GsfInput>(gsf_infile_child_by_name(infile_, childName.constData()));
    }

    QByteArray readAll(GsfInput* in) const { return readStream(in, *budget_); }
    std::optional<QByteArray> stream(quint16 id, quint16 type) const {
        Owned<GsfInput> in = child(name(id, type));
        if (!in || isStorage(in.get())) return std::nullopt;
        return readAll(in.get());
    }

    void readFixed(int headerSize) {
        Owned<GsfInput> in = child("__properties_version1.0");
        if (!in || isStorage(in.get())) return;
        const QByteArray bytes = readAll(in.get());
        // Whole 16-byte entries only, whatever the header counts say.
        for (qsizetype at = headerSize; at + 16 <= bytes.size(); at += 16) {
            // An entry is 4 bytes of tag, 4 bytes that are skipped and 8 bytes of value, low byte
            // first, put together by hand so that neither alignment nor the machine's byte order
            // matters. With a 32-byte header, a 50-byte stream gives one entry, at 32, and its
            // last 2 bytes are ignored.
            const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
            const quint32 t = quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 |
                              quint32(p[3]) << 24;
            quint64 v = 0;
            for (int i = 7; i >= 0; --i) v = (v << 8) | p[8 + i];
            fixed_.insert(t, v);
        }
    }

    static QString unicode(const QByteArray& bytes) {
        // Two bytes make one UTF-16 unit, low byte first. An odd last byte is dropped, so 5 bytes
        // give 2 units.
        QString s(bytes.size() / 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < s.size(); ++i)
            s[i] = QChar(static_cast<char16_t>(uchar(bytes[2 * i]) | uchar(bytes[2 * i + 1]) << 8));
        return trimNul(s);
    }
    QString eightBit(const QByteArray& bytes) const {
        const auto cp = codepage();
        if (cp == 65001u) return trimNul(QString::fromUtf8(bytes));
        // Windows-1252, which differs from Latin-1 in 0x80..0x9F only.
        static const char16_t k1252[32] = {
            0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
            0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
        QString s;
        s.reserve(bytes.size());
        for (const char c : bytes) {
            const uchar u = static_cast<uchar>(c);
            // For 0x93 the index is 0x93 - 0x80 = 19, and entry 19 is 0x201C, an opening quotation
            // mark. 0xE9 lies outside the range and maps to itself.
            s += (u >= 0x80 && u < 0xA0) ? QChar(k1252[u - 0x80]) : QChar(u);
        }
        return trimNul(s);
    }
    static QString trimNul(QString s) {
        while (!s.isEmpty() && s.back() == QChar(0)) s.chop(1);
        return s;
    }

    // Borrowed: the Owned that holds the infile must outlive this Storage.
    GsfInfile* infile_;
    // The one Budget of the whole read, shared by all its Storages, so that their charges add up.
    Budget* budget_;
    QHash<quint32, quint64> fixed_;
    std::optional<quint32> codepage_;
};

std::optional<QString> nonEmpty(std::optional<QString> s) {
    if (s && s->trimmed().isEmpty()) return std::nullopt;
    return s;
}

// "Name <address>", or whichever of the two there is.
std::optional<QString> person(std::optional<QString> name, std::optional<QString> address) {
    name = nonEmpty(name);
    address = nonEmpty(address);
    if (name && address && *name != *address) return *name + QStringLiteral(" <") + *address + u'>';
    return name ? name : address;
}

// Takes the first line that starts with "Date:" in any letter case, together with the folded lines
// after it, which begin with a blank or a tab. The folds are then replaced by single spaces,
// giving one line.
std::optional<QString> dateHeader(const QString& headers) {
    static const QRegularExpression re(QStringLiteral("^Date:[ \\t]*(.*(?:\\r?\\n[ \\t].*)*)"),
                                       QRegularExpression::MultilineOption |
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(headers);
    if (!m.hasMatch()) return std::nullopt;
    QString value = m.captured(1);
    value.replace(QRegularExpression(QStringLiteral("\\r?\\n[ \\t]+")), QStringLiteral(" "));
    return nonEmpty(value.trimmed());
}

void copyTree(GsfInfile* from, GsfOutfile* to, Budget& budget, int depth) {
    // The attached message's own storage is depth 0, so 17 levels are copied and the next one
    // throws. The bound keeps deep nesting from using up the call stack.
    if (depth > 16) throw MsgError("the message nests its storages too deep");
    const int n = gsf_infile_num_children(from);
    for (int i = 0; i < n; ++i) {
        const char* childName = gsf_infile_name_by_index(from, i);
        const Owned<GsfInput> child(gsf_infile_child_by_index(from, i));
        if (!childName || !child) continue;
        const bool storage = isStorage(child.get());
        const Owned<GsfOutput> out(gsf_outfile_new_child(to, childName, storage));
        if (!out) throw MsgError("cannot write an attached message");
        if (storage) {
            copyTree(GSF_INFILE(child.get()), GSF_OUTFILE(out.get()), budget, depth + 1);
        } else {
            // Copies are charged to the budget like any other read. Only the top header, at depth
            // 0, is lengthened: 8 zero bytes move its first entry from offset 24 to 32, where read
            // expects it in a message file. The headers of recipients and attachments, one level
            // down, are copied unchanged.
            QByteArray data = readStream(child.get(), budget);
            // An attached message's own property header is 24 bytes; a message file's is 32.
            if (depth == 0 && qstrcmp(childName, "__properties_version1.0") == 0 && data.size() >= 24)
                data.insert(24, QByteArray(8, '\0'));
            if (!gsf_output_write(out.get(), static_cast<size_t>(data.size()),
                                  reinterpret_cast<const guint8*>(data.constData())))
                throw MsgError("cannot write an attached message");
        }
        gsf_output_close(out.get());
    }
}

// The storage of an attached message written out as a message file of its own.
QByteArray messageFile(GsfInfile* storage, Budget& budget) {
    const Owned<GsfOutput> sink(gsf_output_memory_new());
    {
        const Owned<GsfOutfile> ole(gsf_outfile_msole_new(sink.get()));
        copyTree(storage, ole.get(), budget, 0);
        // Closing writes the compound file's own tables into the sink, so the bytes may be fetched
        // only after this.
        gsf_output_close(GSF_OUTPUT(ole.get()));
    }
    const auto* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink.get()));
    return QByteArray(reinterpret_cast<const char*>(bytes),
                      static_cast<qsizetype>(gsf_output_size(sink.get())));
}

}  // namespace

Message read(const QString& path) {
    const QFileInfo info(path);
    GError* err = nullptr;
    Owned<GsfInput> input(gsf_input_stdio_new(QFile::encodeName(path).constData(), &err));
    if (!input) {
        const QString why = err ? QString::fromUtf8(err->message) : QStringLiteral("cannot open");
        if (err) g_error_free(err);
        throw MsgError(why.toStdString());
    }
    // err is still null here, as GLib requires, because the first open succeeded. Being declared
    // after input, ole is released before it.
    Owned<GsfInfile> ole(gsf_infile_msole_new(input.get(), &err));
    if (!ole) {
        if (err) g_error_free(err);
        throw MsgError("not an Outlook message (no OLE2 compound file)");
    }
    Budget budget(info.size());
    Storage root(ole.get(), budget, 32);
    {
        // Other compound files, such as old Excel workbooks, open this far as well; the property
        // stream is what marks a message. The child is only looked up, not read again, so the
        // budget is not charged twice.
        Owned<GsfInput> props(gsf_infile_child_by_name(ole.get(), "__properties_version1.0"));
        if (!props) throw MsgError("not an Outlook message (no property stream)");
    }

    Message m;
    m.subject = nonEmpty(root.text(kSubject));
    m.body = nonEmpty(root.text(kBody));
    auto senderEmail = root.text(kSenderSmtp);
    if (!nonEmpty(senderEmail)) senderEmail = root.text(kSenderEmail);
    m.sender = person(root.text(kSenderName), senderEmail);
    if (!m.sender)
        m.sender = person(root.text(kSentRepresentingName), root.text(kSentRepresentingEmail));
    if (auto headers = root.text(kTransportHeaders)) m.dateText = dateHeader(*headers);
    m.time = root.time(kSubmitTime);
    if (!m.time) m.time = root.time(kDeliveryTime);

    QStringList to, cc, bcc;
    for (const Owned<GsfInfile>& r : root.storages("__recip_version1.0_#")) {
        Storage recip(r.get(), budget, 8);
        // Set before the first text call, because eightBit consults it while decoding.
        recip.setCodepage(root.codepage());
        auto address = recip.text(kSmtpAddress);
        if (!nonEmpty(address)) address = recip.text(kEmailAddress);
        const auto who = person(recip.text(kDisplayName), address);
        if (!who) continue;
        // Only the low byte is the kind, since flags may sit above it: 0x10000002 still counts as
        // 2, a Cc. A missing type counts as 1 and, like any unlisted kind, goes to To.
        switch (recip.int32(kRecipientType).value_or(1) & 0xFF) {
            case 2: cc << *who; break;
            case 3: bcc << *who; break;
            default: to << *who; break;
        }
    }
    // The recipients' own entries win, as they can carry addresses. The display line of the
    // message stands in only when no recipient of that kind was found.
    const auto joined = [](const QStringList& list, const std::optional<QString>& shown) {
        return list.isEmpty() ? nonEmpty(shown)
                              : std::optional<QString>(list.join(QStringLiteral("; ")));
    };
    m.to = joined(to, root.text(kDisplayTo));
    m.cc = joined(cc, root.text(kDisplayCc));
    m.bcc = joined(bcc, root.text(kDisplayBcc));

    for (const Owned<GsfInfile>& a : root.storages("__attach_version1.0_#")) {
        Storage att(a.get(), budget, 8);
        att.setCodepage(root.codepage());
        // Both kinds of content share one id and differ only in the type part of the stream name,
        // so the object is tried first and the binary stream after it.
        if (const Owned<GsfInput> inner = att.object(kAttachData)) {
            // An attached message becomes a message file of its own.
            Attachment out;
            out.longName = att.text(kAttachLongFileName).value_or(QString());
            out.shortName = att.text(kAttachFileName).value_or(QString());
            out.displayName = att.text(kDisplayName).value_or(QString());
            out.message = true;
            out.data = messageFile(GSF_INFILE(inner.get()), budget);
            m.attachments.push_back(std::move(out));
            continue;
        }
        Attachment out;
        out.longName = att.text(kAttachLongFileName).value_or(QString());
        out.shortName = att.text(kAttachFileName).value_or(QString());
        // An attachment without data stays in the list with empty contents. displayName is left
        // unset because attachmentFileName uses it for attached messages only.
        out.data = att.binary(kAttachData).value_or(QByteArray());
        m.attachments.push_back(std::move(out));
    }
    return m;
}

// index matters only when no usable name is left. Names are not made unique here: two attachments
// called report.pdf both give report.pdf.
QString attachmentFileName(const Attachment& a, int index) {
    QString name = !a.longName.trimmed().isEmpty()    ? a.longName
                   : !a.shortName.trimmed().isEmpty() ? a.shortName
                   : a.message                        ? a.displayName
                                                      : QString();
    // Only the last path component, whichever separator the sender's system used.
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (cut >= 0) name = name.mid(cut + 1);
    QString clean;
    // Bidirectional controls go too: "\u202Etxt.exe" would show as "exe.txt".
    const auto bidi = [](char16_t u) {
        return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E ||
               u == 0x200F || u == 0x061C;
    };
    for (const QChar c : name)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F && !bidi(c.unicode())) clean += c;
    clean = clean.trimmed();
    // Checked before the suffix is added, so an attached message named ".." with index 3 becomes
    // attachment_3 and then attachment_3.msg.
    if (clean.isEmpty() || clean == QLatin1String(".") || clean == QLatin1String(".."))
        clean = QStringLiteral("attachment_%1").arg(index);
    // Added before the name is shortened; the shortening cuts from the front, so the suffix
    // survives it.
    if (a.message && !clean.endsWith(QLatin1String(".msg"), Qt::CaseInsensitive))
        clean += QStringLiteral(".msg");
    // File systems take 255 bytes per name: keep the end, where the extension is.
    while (clean.toUtf8().size() > 200) clean.remove(0, 1);
    return clean;
}

}  // namespace tarvo::msg
