/*
 * Draws a table's history as a PDF held in memory, then saves it whole. generar_pdf_historial sets
 * up the page and hands the writer to writeReport, which walks the entries from historial and
 * feeds headings, colour boxes and text to a Flow. The Flow keeps one vertical position that
 * paragraphs, gaps and boxes move down, and it opens a new page when a line or box would pass the
 * bottom. At 72 units per inch, font sizes, leadings and drawing coordinates share one unit, the
 * point.
 */
#include "output/historyreport.h"

#include "core/colours.h"
#include "core/workspace.h"
#include "operations/conditions.h"
#include "output/exportname.h"
#include "output/history.h"

#include <QBuffer>
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSet>
#include <QTextLayout>

#include <algorithm>
#include <vector>

namespace tarvo {

QString historyReportFileName(const QString& corto)
{
    return exportFileName(corto, QStringLiteral("_history.pdf"));
}

namespace {

constexpr double kMargin = 30.0;

// Text measures in points: leading is the height a line takes whatever its font's own height, and
// spaceAfter is added once below the whole paragraph.
struct Style {
    double size;
    double leading;
    double spaceAfter;
    bool bold;
    bool centred;
};
// Title, subtitle and body, in points.
constexpr Style kTitle{14, 16, 12, true, true};
constexpr Style kSubtitle{12, 14, 8, true, false};
constexpr Style kBody{10, 12, 4, false, false};

// A run of text within a paragraph, bold or not.
struct Run {
    QString text;
    bool bold = false;
};

QFont helvetica(double size, bool bold)
{
    QFont f(QStringLiteral("Helvetica"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(size);
    f.setBold(bold);
    // Ligatures would be read back as one character ("ﬁle"), so a search for the text fails.
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

// Lays paragraphs, spaces and colour boxes top to bottom in the frame of the page, starting a
// new page when the next line does not fit. Units are points.
class Flow {
public:
    // With 30-point margins on A4 the frame is about 535 by 782 points. Only its width and height
    // are used, because the painter's origin already sits at the frame's top left corner.
    Flow(QPdfWriter& writer, QPainter& painter)
        : writer_(writer), painter_(painter),
          frame_(writer.pageLayout().paintRect(QPageLayout::Point))
    {
    }

    void paragraph(const std::vector<Run>& runs, const Style& style)
    {
        // The runs are joined so that line breaking sees one text. A run gets a format range only
        // when its weight differs from the style's, and its start is the length gathered so far:
        // after "• " the next run starts at 2.
        QString text;
        QList<QTextLayout::FormatRange> formats;
        for (const Run& r : runs) {
            if (r.bold != style.bold) {
                QTextLayout::FormatRange range;
                range.start = static_cast<int>(text.size());
                range.length = static_cast<int>(r.text.size());
                range.format.setFontWeight(r.bold ? QFont::Bold : QFont::Normal);
                formats << range;
            }
            text += r.text;
        }
        // The writer is passed as the paint device so that line widths are measured at its
        // resolution, the same one the text is drawn at.
        QTextLayout layout(text, helvetica(style.size, style.bold), &writer_);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setAlignment(style.centred ? Qt::AlignHCenter : Qt::AlignLeft);
        layout.setTextOption(option);
        layout.setFormats(formats);
        // Lines get a width but no position, since the drawing loop below places them from y_.
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(frame_.width());
        layout.endLayout();

        const QFont plain = helvetica(style.size, false);
        const QFont bold = helvetica(style.size, true);
        auto boldAt = [&](int pos) {
            bool b = style.bold;
            for (const QTextLayout::FormatRange& f : formats)
                if (pos >= f.start && pos < f.start + f.length)
                    b = f.format.fontWeight() == QFont::Bold;
            return b;
        };
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            room(style.leading);
            // The line sits in the middle of its leading.
            const double baseline = y_ + (style.leading - line.height()) / 2 + line.ascent();
            // Word by word: readers then take the gaps for spaces, where the space glyph of an
            // embedded font may be read back as some other blank.
            const int end = line.textStart() + line.textLength();
            for (int pos = line.textStart(); pos < end;) {
                if (text[pos].isSpace()) {
                    ++pos;
                    continue;
                }
                const bool b = boldAt(pos);
                int stop = pos;
                // A piece ends at a blank or where the weight changes, as one drawText call uses
                // one font. cursorToX gives the x of its first character, with the centring
                // included.
                while (stop < end && !text[stop].isSpace() && boldAt(stop) == b)
                    ++stop;
                painter_.setFont(b ? bold : plain);
                painter_.drawText(QPointF(line.cursorToX(pos), baseline), text.mid(pos, stop - pos));
                pos = stop;
            }
            y_ += style.leading;
        }
        space(style.spaceAfter);
    }

    // Stopping at the frame's height makes the next line or box start a new page, where y_ is 0
    // again and the rest of the gap is lost: at 778 of 782, a gap of 12 gives 782.
    void space(double height)
    {
        if (y_ > 0)  // space is dropped at the top of a page
            y_ = std::min(y_ + height, frame_.height());
    }

    // A square of `box` points in the colour, no outline, and the text in black 4 points to its
    // right, its baseline 2 points above the square's bottom edge; takes the square's height.
    void colorBox(const QColor& colour, const QString& text, double box = 12, double fontSize = 10)
    {
        room(box);
        painter_.save();
        painter_.setPen(Qt::NoPen);
        painter_.setBrush(colour);
        painter_.drawRect(QRectF(0, y_, box, box));
        painter_.setPen(Qt::black);
        const QFont font = helvetica(fontSize, false);
        painter_.setFont(font);
        const QFontMetricsF metrics(font, &writer_);
        // Words are placed by the width of all the text before them, blanks included, so the
        // skipped blanks still leave their gap. With the default box the text starts at x 16.
        qsizetype pos = 0;
        while (pos < text.size()) {
            if (text[pos].isSpace()) {
                ++pos;
                continue;
            }
            qsizetype stop = pos;
            while (stop < text.size() && !text[stop].isSpace())
                ++stop;
            painter_.drawText(QPointF(box + 4 + metrics.horizontalAdvance(text.left(pos)), y_ + box - 2),
                              text.mid(pos, stop - pos));
            pos = stop;
        }
        painter_.restore();
        y_ += box;
    }

private:
    void room(double height)
    {
        // A line that ends exactly at the bottom still fits: 770 + 12 in a frame of 782 stays, 771
        // + 12 moves on. The y_ > 0 test keeps something taller than a page from leaving an empty
        // page first.
        if (y_ > 0 && y_ + height > frame_.height()) {
            writer_.newPage();
            y_ = 0;
        }
    }

    QPdfWriter& writer_;
    QPainter& painter_;
    QRectF frame_;
    double y_ = 0;
};

void writeReport(QPdfWriter& writer, const Workspace& ws, const QString& corto, const QDate& date)
{
    QPainter painter(&writer);
    Flow flow(writer, painter);
    flow.paragraph({{QStringLiteral("History of Table: ") + corto + QStringLiteral("   |   Date: ") +
                         date.toString(QStringLiteral("yyyy-MM-dd")),
                     true}},
                   kTitle);
    flow.space(12);

    QSet<QString> written;
    // historial can give one short name twice; the first entry decides where its section stands.
    for (const HistoryEntry& e : historial(ws, corto)) {
        if (written.contains(e.corto))
            continue;
        written.insert(e.corto);
        flow.paragraph({{QStringLiteral("• Result Table: ") + e.corto, true}}, kSubtitle);
        for (const NameSource& s : fuentesDeNombre(ws, e.nombre))
            flow.colorBox(obtener_color_lindo(s.color), s.corto);
        for (int i = 0; i < kOpePartLabels.size(); ++i) {
            // value(i) gives empty text when the signature has fewer parts than there are labels,
            // so a short one needs no size check.
            const QString part = e.parts.value(i);
            if (part.trimmed().isEmpty())
                continue;
            flow.paragraph({{QStringLiteral("• "), false},
                            {kOpePartLabels[i] + u':', true},
                            {u' ' + part, false}},
                           kBody);
        }
        const std::vector<Condicion> conditions = condicionesDe(ws, e.corto);
        if (!conditions.empty()) {
            flow.paragraph({{QStringLiteral("[+] Created Columns & Conditions:"), true}}, kSubtitle);
            for (const Condicion& c : conditions)
                flow.paragraph({{QStringLiteral("- "), false},
                                {c.campo, true},
                                {u' ' + c.condicion + u' ' + c.valor, false}},
                               kBody);
        }
        flow.space(12);
    }
}

}  // namespace

Result generar_pdf_historial(const Workspace& ws, const QString& corto, const QString& folder,
                             const QDate& date)
{
    const QString name = historyReportFileName(corto);
    const QString path = QDir(folder.isEmpty() ? QDir::currentPath() : folder).filePath(name);
    Result r;

    // The whole document is made in memory first, so nothing half-written reaches the disk.
    QByteArray pdf;
    {
        // Leaving this block destroys the writer before the buffer it writes to, and both before
        // pdf is read; the painter has already ended with writeReport.
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(72);  // one device unit per point
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(kMargin, kMargin, kMargin, kMargin),
                                         QPageLayout::Point));
        writer.setTitle(QStringLiteral("History of Table: ") + corto);
        writer.setCreator(QStringLiteral("Tarvo"));
        writeReport(writer, ws, corto, date);
    }

    // The file steps below are joined by ||, so commit runs only after a full write, and error
    // stays empty only if all of them succeed.
    QSaveFile file(path);
    QString error;
    if (pdf.isEmpty())
        error = QStringLiteral("the document could not be drawn");
    else if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit())
        error = file.errorString();
    if (!error.isEmpty()) {
        r.console << QStringLiteral("❌ Error al generar PDF %1: %2").arg(name, error);
        r.failures = 1;
        return r;
    }
    r.console << QStringLiteral("✅ PDF generado: ") + name;
    return r;
}

}  // namespace tarvo
