#pragma once
// The control-state operations every part of the window uses to switch its controls, and the
// style helper that makes their looks work on top of each control's own style sheet.
//
// A look is the dynamic property "look" ("habilitar", "habilitare", "deshabilitar") matched by
// rules appended to the control's style sheet; "fg" overrides only the text colour, the way a
// hint entry turns its text black or grey. Whichever was set last wins, as users expect.

#include <QString>

class QWidget;

namespace tarvo {

// Normal state, background "#ececec", text black.
void habilitar(QWidget* w);
// Normal state, background "#ececec", text grey: an entry that shows a hint.
void habilitare(QWidget* w);
// Disabled, background white, text "#B6B6B6".
void deshabilitar(QWidget* w);
// Normal / disabled state, look unchanged.
void habilitarnormal(QWidget* w);
void deshabilitarnormal(QWidget* w);

// Text colour only ("black", "gray", ...); an empty colour removes the override.
void setTextColour(QWidget* w, const QString& colour);

// Sets the control's own style sheet with the look rules after it. Write `css` with type
// selectors (QPushButton { ... }, QPushButton:pressed { ... }) so the looks can override it.
void setControlStyle(QWidget* w, const QString& css);

}  // namespace tarvo
