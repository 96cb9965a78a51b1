/*
 * Finds a window's widgets by object name and keeps the pointers, so tests can reach them without
 * access to the window's private members. uiOf() is the way in: the first call on a window creates
 * a hidden holder object as its child, whose constructor looks up the widgets through widget(),
 * and later calls return that same collection. The window must therefore have built its widgets
 * before the first call, and widgets added or replaced afterwards are not picked up. The pointers
 * and the collection stay valid only as long as the window does.
 */
#pragma once
// The window's widgets as a test reaches them: by their object names, since the window keeps
// them private and hands each panel's widgets to its controller. A widget that is missing, or
// whose name is not unique, stops the test with its name.

#include "window/hintentry.h"
#include "window/mainwindow.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QtGlobal>
#include <memory>

namespace tarvo::testing {

// The one widget of type T named `name` under `root`.
template <class T>
T* widget(const QWidget& root, const char* name)
{
    // The search goes through all levels below root and accepts subclasses of T, so asking for a
    // base type also finds a derived widget with that name.
    const QList<T*> found = root.findChildren<T*>(QString::fromLatin1(name));
    // Zero and several matches are treated alike: taking the first of two would let a test act on
    // the wrong widget without notice.
    if (found.size() != 1) {
        // Name what there is under that name, whatever its type.
        QByteArray others;
        // The second search ignores the type. If the name belongs to a QLabel while a QPushButton
        // was wanted, the message shows QLabel, which tells a wrong type from a missing name.
        for (const QObject* o : root.findChildren<QObject*>(QString::fromLatin1(name)))
            others += QByteArray(" ") + o->metaObject()->className();
        // qFatal ends the process, so a caller never receives a null pointer and need not check
        // for one.
        qFatal("%d widgets named \"%s\" of the wanted type in the window (one expected);"
               " by that name:%s", int(found.size()), name, others.constData());
    }
    return found.first();
}

// The window's widgets under the names the code gives them, collected once per window.
struct WindowWidgets {
    // The plain pointer members have no default value and are set only by the list below. A new
    // member needs its own entry there, or it stays uninitialized.
    explicit WindowWidgets(const QWidget& w)
    {
// One word serves as both the member and the object name: TARVO_W(QFrame, bottom) becomes bottom =
// widget<QFrame>(w, "bottom"). Renaming either side alone stops the tests at the lookup.
#define TARVO_W(type, name) name = widget<type>(w, #name);
        TARVO_W(QSplitter, main_paned)
        TARVO_W(QFrame, nav_frame) TARVO_W(QFrame, nav_content) TARVO_W(QFrame, nav_btns)
        TARVO_W(QFrame, right_frame) TARVO_W(QFrame, grid_intro) TARVO_W(QFrame, grid_frame)
        TARVO_W(QFrame, grid_framegpt) TARVO_W(QFrame, toolbar_container)
        TARVO_W(QFrame, bottom) TARVO_W(QFrame, table_frame) TARVO_W(QFrame, settings_frame)
        TARVO_W(QFrame, tree_button_frame) TARVO_W(QFrame, dashboard_frame)
        TARVO_W(QFrame, overview_header) TARVO_W(QFrame, overview_right)
        TARVO_W(QFrame, newcolumn_controls) TARVO_W(QFrame, toolbar_frame)
        TARVO_W(QFrame, grid_labels) TARVO_W(QFrame, etiquetas_frame)
        TARVO_W(QFrame, paginador) TARVO_W(QFrame, model_controls)
        TARVO_W(QLabel, datasets_label) TARVO_W(QLabel, logo_label)
        TARVO_W(QTreeWidget, tv) TARVO_W(QTreeWidget, compa2) TARVO_W(QTreeWidget, compa)
        TARVO_W(QTreeWidget, compa3) TARVO_W(QTreeWidget, compa4)
        TARVO_W(QPushButton, btnof) TARVO_W(QPushButton, btnrun) TARVO_W(QPushButton, btnPro)
        TARVO_W(QPushButton, btncode) TARVO_W(QPushButton, btnnav) TARVO_W(QPushButton, btnset)
        TARVO_W(QPushButton, btnJoint) TARVO_W(QPushButton, btng) TARVO_W(QPushButton, btne)
        TARVO_W(QPushButton, btnd) TARVO_W(QPushButton, btnorder) TARVO_W(QPushButton, btns)
        TARVO_W(QPushButton, btn) TARVO_W(QPushButton, btndc) TARVO_W(QPushButton, btnr)
        TARVO_W(QPushButton, btnty) TARVO_W(QPushButton, btnn) TARVO_W(QPushButton, btnc)
        TARVO_W(QPushButton, btna) TARVO_W(QPushButton, btnv) TARVO_W(QPushButton, btnt)
        TARVO_W(QPushButton, btnpl) TARVO_W(QPushButton, moveall) TARVO_W(QPushButton, bcgpt)
        TARVO_W(QPushButton, btnf) TARVO_W(QPushButton, btnBF) TARVO_W(QPushButton, btnB)
        TARVO_W(QPushButton, btnplay) TARVO_W(QPushButton, btnback)
        TARVO_W(QPushButton, btncapture) TARVO_W(QPushButton, btnprev)
        TARVO_W(QPushButton, btnnext) TARVO_W(QPushButton, btndummies)
        TARVO_W(QPushButton, btnpredic)
        TARVO_W(QLineEdit, entryp) TARVO_W(HintEntry, search_entry) TARVO_W(HintEntry, entrys)
        TARVO_W(HintEntry, entryc) TARVO_W(HintEntry, entryn) TARVO_W(HintEntry, entryv)
        TARVO_W(HintEntry, entrypo) TARVO_W(QLineEdit, entryt) TARVO_W(QLineEdit, entrya)
        TARVO_W(HintEntry, entrynb) TARVO_W(QComboBox, chart_type_combo)
        TARVO_W(QComboBox, combopag) TARVO_W(QComboBox, language_combo)
        TARVO_W(QComboBox, combo) TARVO_W(PromptArea, text_area)
        TARVO_W(QTextEdit, response_area) TARVO_W(QListWidget, listbox)
        TARVO_W(QListWidget, listboxc) TARVO_W(QListWidget, listboxa)
        TARVO_W(QLabel, label6) TARVO_W(QLabel, label8) TARVO_W(QLabel, label9)
        TARVO_W(QLabel, label10) TARVO_W(QLabel, label_overview) TARVO_W(QLabel, intro_link)
#undef TARVO_W
        // The lists in the order the window builds them.
        for (QPushButton* b : w.findChildren<QPushButton*>())
            if (b->property("batch").isValid()) quickAccess << b;
        // These are gathered by name prefix, so their number is free and finding none is not an
        // error, unlike with the named widgets above.
        for (QToolButton* b : w.findChildren<QToolButton*>())
            if (b->objectName().startsWith(QLatin1String("card_"))) cards << b;
        // Tags are numbered from 0 without gaps. findChild returns null past the last one, which
        // ends the loop; with tags 0, 1 and 3 only the first two would be collected.
        for (int i = 0;; ++i) {
            auto* icon = w.findChild<QLabel*>(QStringLiteral("tag_icon_%1").arg(i));
            auto* text = w.findChild<QLabel*>(QStringLiteral("tag_text_%1").arg(i));
            if (!icon || !text) break;
            tagIcons << icon;
            tagTexts << text;
        }
    }

    // None of these pointers owns its widget; the window does, so they must not be deleted here.
    QSplitter* main_paned;
    QFrame *nav_frame, *nav_content, *nav_btns, *right_frame, *grid_intro, *grid_frame,
        *grid_framegpt, *toolbar_container, *bottom, *table_frame, *settings_frame,
        *tree_button_frame, *dashboard_frame, *overview_header, *overview_right,
        *newcolumn_controls, *toolbar_frame, *grid_labels, *etiquetas_frame, *paginador,
        *model_controls;
    QLabel *datasets_label, *logo_label;
    QTreeWidget *tv, *compa2, *compa, *compa3, *compa4;
    QPushButton *btnof, *btnrun, *btnPro, *btncode, *btnnav, *btnset, *btnJoint, *btng, *btne,
        *btnd, *btnorder, *btns, *btn, *btndc, *btnr, *btnty, *btnn, *btnc, *btna, *btnv, *btnt,
        *btnpl, *moveall, *bcgpt, *btnf, *btnBF, *btnB, *btnplay, *btnback, *btncapture,
        *btnprev, *btnnext, *btndummies, *btnpredic;
    // Holds the buttons that carry a "batch" property, whatever its value.
    QList<QPushButton*> quickAccess;
    QList<QToolButton*> cards;
    QLineEdit* entryp;
    HintEntry *search_entry, *entrys, *entryc, *entryn, *entryv, *entrypo, *entrynb;
    QLineEdit *entryt, *entrya;
    QComboBox *chart_type_combo, *combopag, *language_combo, *combo;
    PromptArea* text_area;
    QTextEdit* response_area;
    QListWidget *listbox, *listboxc, *listboxa;
    QLabel *label6, *label8, *label9, *label10, *label_overview, *intro_link;
    // Filled in pairs, so the same index in both lists belongs to the same tag.
    QList<QLabel*> tagIcons, tagTexts;
};

namespace detail {
// Lives as a child of the window, so the collection goes with the window.
class WidgetsHolder : public QObject {
public:
    // Passing the window as parent hands over ownership. The widgets are collected before the
    // constructor body runs, so a failed lookup stops the test before the holder has its name.
    explicit WidgetsHolder(QWidget& w) : QObject(&w), widgets(w)
    {
        // uiOf() recognizes the holder by this name alone, so the two strings must stay equal;
        // otherwise each call would create another holder.
        setObjectName(QStringLiteral("tarvo_test_widgets"));
    }
    // Held by value, so the reference uiOf() gives out lives exactly as long as the holder.
    WindowWidgets widgets;
};
}  // namespace detail

// Returns the window's collection, building it on the first call. Each widget passed in gets its
// own, so tests should pass the window itself and not a panel inside it, which lacks most of the
// names.
inline WindowWidgets& uiOf(QWidget& w)
{
    // WidgetsHolder has no Q_OBJECT macro, so it is searched for as a plain QObject and cast
    // without a check, relying on its name. Looking at direct children only keeps a holder that
    // belongs to a nested widget from being taken for this one.
    auto* holder = static_cast<detail::WidgetsHolder*>(
        w.findChild<QObject*>(QStringLiteral("tarvo_test_widgets"), Qt::FindDirectChildrenOnly));
    // Not a leak: the parent deletes it.
    if (!holder) holder = new detail::WidgetsHolder(w);
    return holder->widgets;
}
// The pointer must not be null, since it is dereferenced at once.
inline WindowWidgets& uiOf(QWidget* w) { return uiOf(*w); }
// Lets a test pass the smart pointer that owns its window. T must derive from QWidget and the
// pointer must hold an object; ownership stays with the caller.
template <class T>
WindowWidgets& uiOf(const std::unique_ptr<T>& w)
{
    return uiOf(*w);
}

}  // namespace tarvo::testing
