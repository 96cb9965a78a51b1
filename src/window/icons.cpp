/*
 * Turns file names and colour numbers into pixmaps through two caches: source() keeps the
 * full-size images and the names that failed, and pixmap() keeps the scaled results, so a repeated
 * request touches neither disk nor scaler.
 */
#include "window/icons.h"

#include "core/colours.h"
#include "core/console.h"

#include <QDir>

namespace tarvo {

Icons::Icons(QString dir) : dir_(std::move(dir)) {}

const QImage* Icons::source(const QString& file)
{
    if (auto it = sources_.constFind(file); it != sources_.constEnd())
        return &*it;
    if (missing_.contains(file))
        return nullptr;
    QImage img(QDir(dir_).filePath(file));
    if (img.isNull()) {
        missing_.insert(file);
        console::line(QStringLiteral("⚠️ Icon missing: %1").arg(file));
        return nullptr;
    }
    // The pointer leads into the hash and may dangle after the next insert, so callers use it at
    // once and don't store it.
    return &*sources_.insert(file, img);
}

QPixmap Icons::pixmap(const QString& file, QSize size)
{
    const QString key = QStringLiteral("%1@%2x%3").arg(file).arg(size.width()).arg(size.height());
    if (auto it = scaled_.constFind(key); it != scaled_.constEnd())
        return *it;
    QPixmap pm;
    if (const QImage* img = source(file)) {
        pm = QPixmap::fromImage(
            img->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    } else {
        pm = QPixmap(size);
        pm.fill(Qt::transparent);
    }
    scaled_.insert(key, pm);
    return pm;
}

int Icons::colourEntry(int number) { return tarvo::colourEntry(number); }

QString Icons::icoFile(int number)
{
    if (number == 999)
        return QStringLiteral("fav.png");
    if (number == 1000)
        return QStringLiteral("like.png");
    return QStringLiteral("%1.png").arg(colourEntry(number));
}

QPixmap Icons::ico(int number)
{
    if (number == 999 || number == 1000)
        return pixmap(icoFile(number), QSize(12, 12));
    return pixmap(icoFile(number), QSize(25, 22));
}

}  // namespace tarvo
