/*
 * Turns a plain description of a mail message into an OLE2 compound file. tree() maps a Message
 * onto nested OleNode values and calls itself for messages attached to messages, while text() and
 * propertyStream() produce the bytes of the leaf streams. writeOle() then walks the finished nodes
 * and writes them through libgsf. Names, sizes and counts pass through unchecked, which is what
 * lets a test describe a malformed message.
 */
#pragma once
// Test fixtures: Outlook messages written with libgsf's OLE2 writer, property by property, so a
// test can also write what no mail program would (names with folder parts, lying sizes).

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-output.h>

namespace msgfixture {

// With storage true the node is a folder and only children is used; with storage false it is a
// stream and only data is used.
struct OleNode {
    QString name;
    QByteArray data;
    std::vector<OleNode> children;
    bool storage = false;
};

inline void writeNode(GsfOutfile* parent, const OleNode& n) {
    // The last argument makes the child a storage, which is also what makes the GSF_OUTFILE cast
    // in the recursion valid.
    GsfOutput* child = gsf_outfile_new_child(parent, n.name.toUtf8().constData(), n.storage);
    if (n.storage) {
        for (const OleNode& c : n.children) writeNode(GSF_OUTFILE(child), c);
    } else {
        gsf_output_write(child, static_cast<size_t>(n.data.size()),
                         reinterpret_cast<const guint8*>(n.data.constData()));
    }
    // The recursion has already closed all the node's own children here, so a storage is closed
    // after its contents. Closing ends the output; the unref then drops the reference that
    // gsf_outfile_new_child returned.
    gsf_output_close(child);
    g_object_unref(child);
}

// False means the output file could not be created, and then no node is written.
inline bool writeOle(const QString& path, const std::vector<OleNode>& top) {
    GError* err = nullptr;
    GsfOutput* out = gsf_output_stdio_new(path.toUtf8().constData(), &err);
    if (!out) {
        if (err) g_error_free(err);
        return false;
    }
    GsfOutfile* ole = gsf_outfile_msole_new(out);
    for (const OleNode& n : top) writeNode(ole, n);
    // Closing the container writes its directory and allocation tables into out, so it has to come
    // before out is released.
    gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(ole);
    g_object_unref(out);
    return true;
}

// Emits each UTF-16 code unit low byte first, with no byte order mark and no terminator: U+00E9
// becomes E9 00. Characters beyond U+FFFF come out as their two surrogates.
inline QByteArray utf16(const QString& s) {
    QByteArray out;
    for (QChar c : s) {
        out.append(static_cast<char>(c.unicode() & 0xFF));
        out.append(static_cast<char>(c.unicode() >> 8));
    }
    return out;
}

// Both numbers are padded to four hex digits, so id 0x0C1A with type 0x001F gives
// __substg1.0_0C1A001F. toUpper() applies to the digits only, the prefix stays lower case.
inline QString streamName(quint16 id, quint16 type) {
    return QStringLiteral("__substg1.0_") +
           QStringLiteral("%1%2").arg(id, 4, 16, QLatin1Char('0')).arg(type, 4, 16, QLatin1Char('0')).toUpper();
}

struct Fixed {
    quint16 id;
    quint16 type;
    quint64 value;
};

inline QByteArray propertyStream(int headerSize, const std::vector<Fixed>& fixed,
                                 quint32 recipients = 0, quint32 attachments = 0) {
    QByteArray out(headerSize, '\0');
    // Recipient and attachment storages pass a header of 8 bytes, which has no room for counts and
    // stays all zero.
    if (headerSize >= 24) {
        // next recipient id, next attachment id, recipient count, attachment count
        auto put32 = [&out](int at, quint32 v) {
            for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        };
        // Ids count from zero, so the next free id equals the count: two recipients are 0 and 1,
        // and the next is 2.
        put32(8, recipients);
        put32(12, attachments);
        put32(16, recipients);
        put32(20, attachments);
    }
    for (const Fixed& f : fixed) {
        QByteArray e(16, '\0');
        // The id sits in the high half, so 0x0039 with type 0x0040 is 0x00390040, stored as 40 00
        // 39 00.
        const quint32 tag = (quint32(f.id) << 16) | f.type;
        for (int i = 0; i < 4; ++i) e[i] = static_cast<char>((tag >> (8 * i)) & 0xFF);
        e[4] = 6;  // readable, writable
        // Each entry is 16 bytes: tag in 0 to 3, flags in 4 to 7, value in 8 to 15, low byte
        // first. Narrower values leave the upper bytes zero.
        for (int i = 0; i < 8; ++i) e[8 + i] = static_cast<char>((f.value >> (8 * i)) & 0xFF);
        out += e;
    }
    return out;
}

// Counts 100-nanosecond steps since 1601; 11644473600 is the seconds from there to 1970. Fractions
// of a second are dropped.
inline quint64 filetime(const QDateTime& utc) {
    return static_cast<quint64>(utc.toSecsSinceEpoch() + 11644473600LL) * 10000000ull;
}

struct Recipient {
    int type;  // 1 To, 2 CC, 3 BCC
    QString name, address;
};
struct Attachment {
    std::optional<QString> longName, shortName;
    QByteArray data;
};
// An unset optional leaves its stream out altogether, while an empty string still writes a stream
// of zero length.
struct Message {
    std::optional<QString> senderName, senderAddress, subject, body, headers;
    std::optional<QDateTime> submitted;  // UTC
    std::vector<Recipient> recipients;
    std::vector<Attachment> attachments;
    quint32 declaredAttachments = 0;  // 0: the true count
    std::vector<Message> attachedMessages;  // after the attachments, named by their subject
};

inline OleNode text(quint16 id, const QString& value) {
    return {streamName(id, 0x001F), utf16(value), {}, false};
}

// attached selects the 24-byte property header of an embedded message instead of the 32-byte one
// of a top-level file.
inline std::vector<OleNode> tree(const Message& m, bool attached = false) {
    std::vector<OleNode> top;
    std::vector<Fixed> fixed;
    if (m.submitted) fixed.push_back({0x0039, 0x0040, filetime(*m.submitted)});
    top.push_back({QStringLiteral("__properties_version1.0"),
                   propertyStream(attached ? 24 : 32, fixed, static_cast<quint32>(m.recipients.size()),
                                  m.declaredAttachments ? m.declaredAttachments
                                                        : static_cast<quint32>(m.attachments.size())),
                   {}, false});
    if (m.senderName) top.push_back(text(0x0C1A, *m.senderName));
    if (m.senderAddress) top.push_back(text(0x5D01, *m.senderAddress));
    if (m.subject) top.push_back(text(0x0037, *m.subject));
    if (m.body) top.push_back(text(0x1000, *m.body));
    if (m.headers) top.push_back(text(0x007D, *m.headers));
    for (std::size_t i = 0; i < m.recipients.size(); ++i) {
        const Recipient& r = m.recipients[i];
        // The index is written in hex, so the eleventh recipient ends in 0000000A.
        OleNode s{QStringLiteral("__recip_version1.0_#") + QStringLiteral("%1").arg(i, 8, 16, QLatin1Char('0')).toUpper(),
                  {}, {}, true};
        s.children.push_back({QStringLiteral("__properties_version1.0"),
                              propertyStream(8, {{0x0C15, 0x0003, static_cast<quint64>(r.type)}}),
                              {}, false});
        s.children.push_back(text(0x3001, r.name));
        s.children.push_back(text(0x39FE, r.address));
        top.push_back(s);
    }
    for (std::size_t i = 0; i < m.attachments.size(); ++i) {
        const Attachment& a = m.attachments[i];
        OleNode s{QStringLiteral("__attach_version1.0_#") + QStringLiteral("%1").arg(i, 8, 16, QLatin1Char('0')).toUpper(),
                  {}, {}, true};
        s.children.push_back({QStringLiteral("__properties_version1.0"),
                              propertyStream(8, {{0x3705, 0x0003, 1}}), {}, false});
        if (a.longName) s.children.push_back(text(0x3707, *a.longName));
        if (a.shortName) s.children.push_back(text(0x3704, *a.shortName));
        s.children.push_back({streamName(0x3701, 0x0102), a.data, {}, false});
        top.push_back(s);
    }
    for (std::size_t k = 0; k < m.attachedMessages.size(); ++k) {
        // Numbering continues after the plain attachments: with two files, the first attached
        // message is 00000002.
        const std::size_t i = m.attachments.size() + k;
        OleNode s{QStringLiteral("__attach_version1.0_#") + QStringLiteral("%1").arg(i, 8, 16, QLatin1Char('0')).toUpper(),
                  {}, {}, true};
        s.children.push_back({QStringLiteral("__properties_version1.0"),
                              propertyStream(8, {{0x3705, 0x0003, 5}}), {}, false});
        s.children.push_back(text(0x3001, m.attachedMessages[k].subject.value_or(QString())));
        // Here 0x3701 is a storage holding a complete message tree, where a file attachment has a
        // byte stream under the same id. The 5 in its property stream, against 1 for a file, marks
        // the difference.
        s.children.push_back({streamName(0x3701, 0x000D), {}, tree(m.attachedMessages[k], true), true});
        top.push_back(s);
    }
    return top;
}

inline bool write(const QString& path, const Message& m) { return writeOle(path, tree(m)); }

}  // namespace msgfixture
