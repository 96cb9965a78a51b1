// The intro panel: product text, project name and the quick-access dashboard.
#include "window/mainwindow.h"
#include "window/mainwindow_style.h"

#include "window/controlstate.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvo {
namespace {

// Builds the introductory panel in two equal halves: product text, a link and the project name on
// the left, a column of batch buttons on the right. The buttons come from a local table, and each
// carries its batch id as a property. wireOperations later walks quickAccess and turns those ids
// into runBatch calls, so it has to run after this panel is built. buildFrame must come first,
// because the panel is appended to the layout of right_frame.
const QString kTagline = QStringLiteral("Cross, reshape and document your data without writing code.");
// Only the visible text of the link; the address opened on a click comes from settings_.
const QString kSiteName = QStringLiteral("tarvo.app");

}  // namespace

// Run it once: the panel is appended to the layout and the buttons to quickAccess, with nothing
// cleared first.
void MainWindow::buildIntro()
{
    grid_intro = ui::frame(right_frame, "grid_intro", QStringLiteral("#ffffff"));
    grid_intro->setFixedHeight(280);
    auto* cols = new QHBoxLayout(grid_intro);
    cols->setContentsMargins(20, 10, 10, 10);
    cols->setSpacing(10);

    auto* left = new QWidget(grid_intro);
    left->setObjectName(QStringLiteral("intro_left"));
    auto* l = new QVBoxLayout(left);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(4);
    l->addWidget(ui::label(left, QStringLiteral("Tarvo Data Analytics Software"), ui::segoe(12, true)));

    intro_link = new QLabel(left);
    intro_link->setObjectName(QStringLiteral("intro_link"));
    intro_link->setFont(ui::segoe(14));
    intro_link->setWordWrap(true);
    // Fixes the format instead of letting the label guess it from the text, which is why the
    // tagline is escaped before it goes in.
    intro_link->setTextFormat(Qt::RichText);
    intro_link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // Both values go in with one arg call, so a percent marker inside the tagline would not be
    // taken for the second placeholder.
    intro_link->setText(
        QStringLiteral("%1 See more at <a href=\"vendor\" style=\"color:#0066cc; "
                       "text-decoration:underline; font-size:12pt;\">%2</a>")
            .arg(kTagline.toHtmlEscaped(), kSiteName));
    intro_link->setCursor(Qt::PointingHandCursor);
    // The label does not open links itself, it only emits linkActivated. The handler ignores the
    // href, which is just the word "vendor", and reads settings_.vendorUrl at the time of the
    // click, so a changed setting applies at once.
    connect(intro_link, &QLabel::linkActivated, this,
            [this](const QString&) { openUrl(QUrl(settings_.vendorUrl)); });
    l->addWidget(intro_link);

    auto* features = ui::label(left,
                               QStringLiteral("Features include:\n"
                                              "- Dataset navigation and merging\n"
                                              "- Smart filters and conditions\n"
                                              "- Dynamic charting and reporting\n"
                                              "- GPT-assisted code generation\n"
                                              "- Export, visualization, and more"),
                               ui::segoe(11));
    features->setObjectName(QStringLiteral("intro_features"));
    features->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->addWidget(features);
    // Takes the spare height, which keeps the project name at the bottom of the column.
    l->addStretch(1);

    entryp = new QLineEdit(kProjectNameStart, left);
    entryp->setObjectName(QStringLiteral("entryp"));
    setControlStyle(entryp, QStringLiteral(
        "QLineEdit { font: 10pt \"Segoe UI\"; padding: 6px 2px; border: 1px solid #cccccc; }"));
    // Room for about 64 average characters: at 7 px each, 64 * 7 + 12 = 460 px. It is only an
    // upper limit, and the measuring font has to change together with the one in the style above.
    entryp->setMaximumWidth(QFontMetrics(ui::segoe(10)).averageCharWidth() * 64 + 12);
    l->addWidget(entryp);
    cols->addWidget(left, 1);

    dashboard_frame = ui::frame(grid_intro, "dashboard_frame", QStringLiteral("#ffffff"));
    auto* d = new QVBoxLayout(dashboard_frame);
    d->setContentsMargins(20, 0, 20, 0);
    d->setSpacing(4);
    d->addWidget(ui::label(dashboard_frame, QStringLiteral("⚡ Quick Access"), ui::segoe(12, true)));
    // One row per button; the icon size is a field because the last icon is drawn at 20 x 20 and
    // the others at 25 x 22.
    struct Quick {
        const char* name;
        const char* text;
        const char* icon;
        QSize size;
        const char* batch;
    };
    const Quick quick[] = {
        {"btn_cargar_csv", "Combine multiple CSV or TXT files from a folder into one", "csv.png",
         QSize(25, 22), "cargar_csv"},
        {"btn_cargar_xlsx", "Combine multiple XLSX files from a folder into one", "xs.png",
         QSize(25, 22), "cargar_xlsx"},
        {"btn_cargar_pdf", "Combine multiple PDF files from a folder into one", "pdf.png",
         QSize(25, 22), "cargar_pdf"},
        {"btn_mensajes", "Upload .msg files from a folder", "mensaje.png", QSize(25, 22),
         "mensajes"},
        {"btn_cargar_recursiva", "Process all files recursively from a folder", "folderico.png",
         QSize(20, 20), "cargar_recursiva"},
    };
    for (const Quick& q : quick) {
        auto* b = ui::button(dashboard_frame, q.name, QString::fromUtf8(q.text),
                             icons_.icon(QString::fromLatin1(q.icon), q.size), q.size,
                             ui::kQuickButton);
        // wireOperations reads this property by the same name, so clicking btn_cargar_csv ends in
        // runBatch("cargar_csv").
        b->setProperty("batch", QString::fromLatin1(q.batch));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        d->addWidget(b);
        quickAccess << b;
    }
    d->addStretch(1);
    cols->addWidget(dashboard_frame, 1);

    right_frame->layout()->addWidget(grid_intro);
}

}  // namespace tarvo
