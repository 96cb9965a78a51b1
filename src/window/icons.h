#pragma once
// Icons of the window, read from the "img" folder beside the program. Each file is read once
// and each size is scaled once; a missing or unreadable file costs one console warning and
// gives a transparent pixmap of the asked size, so start-up never stops on an icon.

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QSize>
#include <QString>

namespace tarvo {

class Icons {
public:
    explicit Icons(QString dir);

    const QString& dir() const { return dir_; }
    QPixmap pixmap(const QString& file, QSize size);
    QIcon icon(const QString& file, QSize size) { return QIcon(pixmap(file, size)); }

    // `ico`: the table icon of a colour number, or a mark (999 favourite, 1000 exported).
    QPixmap ico(int number);
    // Entry of the 25-entry colour cycle: 0..24 -> n, 25..48 -> n-25, anything else -> 24.
    static int colourEntry(int number);
    // File name `ico` reads for a colour or mark number.
    static QString icoFile(int number);

    // Files that could not be read so far.
    QStringList missing() const { return QStringList(missing_.begin(), missing_.end()); }

private:
    const QImage* source(const QString& file);

    QString dir_;
    QHash<QString, QImage> sources_;
    QSet<QString> missing_;
    QHash<QString, QPixmap> scaled_;
};

}  // namespace tarvo
