/*
 * Builds the whole history window in the constructor: historial() supplies the entries of one
 * table, and each becomes a block of labels stacked in a scroll area, with the PDF button
 * underneath. Workspace and icons are used only while building and aren't kept, so the window
 * shows the history as it stood when it was opened. The blocks are tagged with an object name, and
 * entries() depends on that name to find them again.
 */
#include "window/historywindow.h"

#include "core/workspace.h"
#include "operations/conditions.h"
#include "output/history.h"
#include "window/icons.h"

#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarvo {

namespace {

// The signature parts' lines, in the order of the parts.
const QStringList kPartPrefixes = {
    QStringLiteral("🛠️ Step: "),   QStringLiteral("🔹 Source 1: "),
    QStringLiteral("🔸 Column / Conditions: "), QStringLiteral("🔁 Join: "),
    QStringLiteral("🔹 Source 2: "), QStringLiteral("🔸 Column / Conditions: ")};

QFont arial(int size, bool bold = false)
{
    QFont f(QStringLiteral("Arial"), size);
    f.setBold(bold);
    return f;
}

// The label belongs to `parent`, but the caller still has to put it into a layout.
QLabel* line(const QString& text, const QFont& font, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    l->setTextFormat(Qt::PlainText);  // a value is shown as typed, never as markup
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

}  // namespace

HistoryWindow::HistoryWindow(const Workspace& ws, Icons& icons, const QString& corto,
                             QWidget* parent)
    : QWidget(parent, Qt::Window), corto_(corto)
{
    setWindowTitle(QStringLiteral("History of Transformations"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Takes 90% of the screen's width and 80% of its height, centred: 1920x1080 gives 1728x864 at
    // (96, 108). Adding s.x() and s.y() keeps the window on the primary screen when that screen
    // doesn't start at the origin. Without a screen the default geometry stays.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        const int w = static_cast<int>(s.width() * 0.9);
        const int h = static_cast<int>(s.height() * 0.8);
        setGeometry(s.x() + (s.width() - w) / 2, s.y() + (s.height() - h) / 2, w, h);
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 6);
    body_ = new QScrollArea(this);
    body_->setObjectName(QStringLiteral("historyBody"));
    body_->setWidgetResizable(true);
    body_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(body_, 1);

    // Created without a parent; setWidget() below hands it to the scroll area, which then owns it
    // and the blocks inside.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("historyContent"));
    content->setStyleSheet(QStringLiteral("#historyContent { background: white; }"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(10, 0, 10, 10);
    column->setSpacing(0);

    QLabel* heading = line(QStringLiteral("History."), arial(14, true), content);
    heading->setContentsMargins(0, 10, 0, 10);
    column->addWidget(heading);

    const std::vector<HistoryEntry> entries = historial(ws, corto);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const HistoryEntry& e = entries[i];
        const QString background =
            i % 2 == 0 ? QStringLiteral("#f9f9f9") : QStringLiteral("#ffffff");
        auto* block = new QWidget(content);
        block->setObjectName(QStringLiteral("historyEntry"));
        block->setProperty("background", background);
        block->setProperty("corto", e.corto);
        block->setAttribute(Qt::WA_StyledBackground);
        // The selector names the block itself, so the colour isn't also set as a rule on its
        // labels and icons.
        block->setStyleSheet(QStringLiteral("#historyEntry { background: %1; }").arg(background));
        auto* rows = new QVBoxLayout(block);
        rows->setContentsMargins(6, 4, 6, 0);
        rows->setSpacing(2);

        auto* title = new QHBoxLayout;
        title->setSpacing(4);
        for (const NameSource& s : fuentesDeNombre(ws, e.nombre)) {
            auto* icon = new QLabel(block);
            icon->setObjectName(QStringLiteral("sourceIcon"));
            icon->setPixmap(icons.ico(s.color));
            icon->setToolTip(s.corto);
            title->addWidget(icon);
        }
        title->addWidget(line(QStringLiteral("📌 Result Table: ") + e.corto, arial(11, true), block));
        title->addStretch(1);
        rows->addLayout(title);

        for (int p = 0; p < kPartPrefixes.size(); ++p) {
            // value() gives an empty string past the end of the list, so a signature of three
            // parts simply yields at most three lines. Blank parts are left out as well.
            const QString part = e.parts.value(p);
            if (!part.trimmed().isEmpty())
                rows->addWidget(line(kPartPrefixes[p] + part, arial(10), block));
        }
        // The count is held as text, so zero is recognised as "0"; neither that nor an empty count
        // gets a line.
        if (!e.registros.isEmpty() && e.registros != QLatin1String("0"))
            rows->addWidget(line(QStringLiteral("📊 Registros: ") + e.registros, arial(10), block));

        const std::vector<Condicion> conditions = condicionesDe(ws, e.corto);
        if (!conditions.empty()) {
            rows->addWidget(
                line(QStringLiteral("➕ Created Columns & Conditions:"), arial(10, true), block));
            for (const Condicion& c : conditions) {
                // A single arg() call fills the four places together, so a field or value that
                // itself contains "%1" is shown unchanged instead of being filled in again.
                QLabel* l = line(QStringLiteral("• Table: %1 | Field: %2 | Condition: %3 | Value: %4")
                                     .arg(c.tabla, c.campo, c.condicion, c.valor),
                                 arial(10), block);
                l->setObjectName(QStringLiteral("conditionLine"));
                l->setContentsMargins(15, 0, 0, 0);
                rows->addWidget(l);
            }
        }

        QLabel* separator = line(QString(100, QChar(0x2500)), arial(10), block);
        separator->setStyleSheet(QStringLiteral("QLabel { background: white; }"));
        separator->setAutoFillBackground(true);
        auto* sepHolder = new QVBoxLayout;
        sepHolder->setContentsMargins(0, 5, 0, 5);
        sepHolder->addWidget(separator);
        rows->addLayout(sepHolder);
        column->addWidget(block);
    }
    // Takes the spare height, so a short history stays at the top instead of spreading over the
    // window.
    column->addStretch(1);
    // Done once the layout is in place, because QScrollArea needs the widget's layout set before
    // it takes the widget.
    body_->setWidget(content);

    pdf_ = new QPushButton(QStringLiteral("Generate PDF"), this);
    outer->addWidget(pdf_, 0, Qt::AlignHCenter);
    // Only announces the request, with the table the window was opened for; the report is written
    // by whoever is connected to the signal.
    connect(pdf_, &QPushButton::clicked, this, [this] { Q_EMIT generatePdf(corto_); });
}

QList<QWidget*> HistoryWindow::entries() const
{
    // Searches only the direct children of the scrolled content, which is where the constructor
    // puts the blocks.
    return body_->widget()->findChildren<QWidget*>(QStringLiteral("historyEntry"),
                                                   Qt::FindDirectChildrenOnly);
}

}  // namespace tarvo
