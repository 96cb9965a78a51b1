#pragma once
// The window's panels. Each place of the window shows one panel at a time (or none); the shell's
// `MainWindow::showPanel` is the only code that shows or hides them, so no controller has to know
// which other panels share the place.

namespace tarvo {

enum class Place {
    Left,   // the column under the navigation buttons
    Head,   // the upper part of the right column
    Body,   // the lower part of the right column
    List,   // the field list inside the overview
    Tools,  // the row of model tools under the list
};

enum class Panel {
    Tree,        // Left: the project tree with its buttons
    Settings,    // Left: the import settings
    Intro,       // Head: the welcome texts and the quick access
    Overview,    // Head: the operations and the field list
    Chat,        // Head: the assistant
    Welcome,     // Body: the upload buttons and the format cards
    Table,       // Body: the table area (grid, code view, history)
    Fields,      // List: the fields of the shown table
    Merge,       // List: the compatibility grid of two tables
    Conditions,  // List: the conditions of a new field
    Models,      // List: the fields of a model template
    ModelTools,  // Tools: the model template's controls
};

constexpr Place placeOf(Panel p)
{
    switch (p) {
    case Panel::Tree:
    case Panel::Settings: return Place::Left;
    case Panel::Intro:
    case Panel::Overview:
    case Panel::Chat: return Place::Head;
    case Panel::Welcome:
    case Panel::Table: return Place::Body;
    case Panel::Fields:
    case Panel::Merge:
    case Panel::Conditions:
    case Panel::Models: return Place::List;
    case Panel::ModelTools: return Place::Tools;
    }
    return Place::Tools;
}

inline constexpr int kPlaceCount = static_cast<int>(Place::Tools) + 1;
inline constexpr int kPanelCount = static_cast<int>(Panel::ModelTools) + 1;

}  // namespace tarvo
