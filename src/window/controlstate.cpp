#include "window/controlstate.h"

#include <QStyle>
#include <QVariant>
#include <QWidget>

namespace tarvo {
namespace {

// Attribute selectors outrank the plain type rules of the base sheet, and the pressed and
// hover rules (type + pseudo-state) still outrank them; "fg" comes last so it wins over a look.
const QString kLookRules = QStringLiteral(
    "\n/*look*/\n"
    "*[look=\"habilitar\"] { background-color: #ececec; color: black; }\n"
    "*[look=\"habilitare\"] { background-color: #ececec; color: gray; }\n"
    "*[look=\"deshabilitar\"] { background-color: #ffffff; color: #B6B6B6; }\n"
    "*[fg=\"black\"] { color: black; }\n"
    "*[fg=\"gray\"] { color: gray; }\n"
    "*[fg=\"red\"] { color: red; }\n"
    // Where the keyboard is: flat buttons show no focus of their own.
    "QPushButton:focus, QToolButton:focus { border: 1px dashed #1e6fd9; }\n");

void ensureLookRules(QWidget* w)
{
    if (!w->styleSheet().contains(QLatin1String("/*look*/")))
        w->setStyleSheet(w->styleSheet() + kLookRules);
}

void repolish(QWidget* w)
{
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
}

void applyLook(QWidget* w, const char* look, bool enabled)
{
    if (!w)
        return;
    ensureLookRules(w);
    // Repolishing costs a style sheet pass (about half a millisecond): skipped when the control
    // already looks this way, as after every filter for the buttons it enables.
    const QString name = QString::fromLatin1(look);
    // WA_ForceDisabled is the widget's own setting, whatever its parents say.
    if (w->testAttribute(Qt::WA_ForceDisabled) != enabled && w->isEnabled() == enabled &&
        w->property("look").toString() == name &&
        !w->property("fg").isValid())
        return;
    w->setEnabled(enabled);
    w->setProperty("look", name);
    w->setProperty("fg", QVariant());
    repolish(w);
}

}  // namespace

void habilitar(QWidget* w) { applyLook(w, "habilitar", true); }
void habilitare(QWidget* w) { applyLook(w, "habilitare", true); }
void deshabilitar(QWidget* w) { applyLook(w, "deshabilitar", false); }

void habilitarnormal(QWidget* w)
{
    if (w)
        w->setEnabled(true);
}

void deshabilitarnormal(QWidget* w)
{
    if (w)
        w->setEnabled(false);
}

void setTextColour(QWidget* w, const QString& colour)
{
    if (!w)
        return;
    ensureLookRules(w);
    const QVariant fg = colour.isEmpty() ? QVariant() : QVariant(colour);
    if (w->property("fg") == fg) return;  // the same look: no style sheet pass
    w->setProperty("fg", fg);
    repolish(w);
}

void setControlStyle(QWidget* w, const QString& css)
{
    w->setStyleSheet(css + kLookRules);
}

}  // namespace tarvo
