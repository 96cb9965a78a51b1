#pragma once
// Outlook message files (".msg"): an OLE2 compound file, read through libgsf, whose MAPI
// properties we decode ourselves. Everything in the file is outside input: sizes and counts it
// declares are never trusted beyond what the file holds, and a damaged file gives an error,
// never a crash.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tarvo::msg {

class MsgError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Attachment {
    QString longName;   // as the file gives it: may hold folder parts
    QString shortName;
    QString displayName;  // attached messages are named after it when they have no file name
    bool message = false;  // an attached message, written out as a message file of its own
    QByteArray data;
};

struct Message {
    std::optional<QString> sender, to, cc, bcc, subject, body;
    // The "Date:" line of the transport headers, as written.
    std::optional<QString> dateText;
    // Submit (else delivery) time: the clock time as stored, no time zone.
    std::optional<QDateTime> time;
    std::vector<Attachment> attachments;
};

// Reads the message at `path`. Throws MsgError with a description of what is wrong.
Message read(const QString& path);

// The name an attachment is written under inside its folder: the long name, else the short
// name, else "attachment_<index>", reduced to its last path component ("/" or "\") with control
// characters and bidirectional controls removed; "", "." and ".." become "attachment_<index>"; an attached message ends in
// ".msg". Never leaves the folder.
QString attachmentFileName(const Attachment& a, int index);

}  // namespace tarvo::msg
