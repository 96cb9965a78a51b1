#pragma once
// The widgets of each panel, as the window lays them out and hands them, once, to the controller
// that owns them (see `MainWindow::take...Widgets`). Plain pointers: the window's widget tree
// owns the widgets themselves; the controller owns what they show and how they behave.

#include <QList>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTextEdit;
class QTreeWidget;

namespace tarvo {

class HintEntry;
class PromptArea;

// The assistant's prompt, answer, suggestions and language.
struct AssistantWidgets {
    PromptArea* text_area = nullptr;
    QTextEdit* response_area = nullptr;
    QListWidget* listboxa = nullptr;
    QComboBox* language_combo = nullptr;
};

// The chart kind chosen in the toolbar.
struct ChartWidgets {
    QComboBox* chart_type_combo = nullptr;
};

// The table area's pager and the source tags above it.
struct GridWidgets {
    QComboBox* combopag = nullptr;  // rows per page; the user may also type a number
    QList<QLabel*> tagIcons, tagTexts;
};

// The field overview: its list, the search box above it, the in-place value editor and the
// value and condition suggestions.
struct OverviewWidgets {
    QTreeWidget* compa2 = nullptr;
    HintEntry* search_entry = nullptr;
    QLineEdit* entryt = nullptr;
    QListWidget* listbox = nullptr;   // values of the value entry
    QListWidget* listboxc = nullptr;  // conditions of the filter entry
};

// The compatibility grid of two tables.
struct MergeWidgets {
    QTreeWidget* compa = nullptr;
};

// The conditions of a new field.
struct ConditionWidgets {
    QTreeWidget* compa3 = nullptr;
};

// The model templates' field list and their row of tools.
struct ModelWidgets {
    QTreeWidget* compa4 = nullptr;
    QFrame* model_controls = nullptr;
    QPushButton* btndummies = nullptr;
    QPushButton* btnpredic = nullptr;
    HintEntry* entrynb = nullptr;
    QLineEdit* entrya = nullptr;
    QComboBox* combo = nullptr;  // prediction table
};

}  // namespace tarvo
