// The main menu, the starting states of the controls and the wiring of their operations.
#include "window/mainwindow.h"

#include "window/controlstate.h"
#include "window/commandhook.h"
#include "window/commands.h"
#include "window/hintentry.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

namespace tarvo {

// Gives each Command one QAction and lets menus, buttons and cards share it, so an operation is
// bound in a single place. createCommands has to run first, as the menu, the wiring and bind all
// read commands_. Each action starts with a handler that calls notAvailable; bind swaps it for one
// that goes through runCommand, which calls the operation directly or hands it to commandHook_
// when one is set. The remaining methods change control states, and enterWorkingState also
// rebuilds the menu.
void MainWindow::runCommand(Command c, const std::function<void()>& operation)
{
    if (!commandHook_) {
        operation();
        return;
    }
    // A copy: the hook may be replaced while the operation runs.
    const CommandHook hook = commandHook_;
    // From here the hook decides whether and when the operation runs; nothing calls it afterwards.
    hook(c, operation);
}

// Inserts above the separator that precedes Quit, so menus added one after another keep their
// order. Nothing happens while beginMenu_ is null. buildMenu makes a new Begin menu, so a submenu
// has to be added again after a rebuild.
void MainWindow::addBeginSubmenu(QMenu* menu)
{
    if (beginMenu_)
        beginMenu_->insertMenu(quitSeparator_, menu);
}

// Rebuilds the bar from nothing and can be called repeatedly. The command actions belong to the
// window rather than to a menu, so their bindings and tips survive a rebuild.
void MainWindow::buildMenu()
{
    QMenuBar* bar = menuBar();
    bar->clear();
    menuActions_.clear();
    // For entries without a Command: the action belongs to its menu, and is returned so the caller
    // can connect or disable it.
    auto add = [this](QMenu* menu, const QString& text) {
        QAction* a = menu->addAction(text);
        menuActions_ << a;
        return a;
    };
    auto addCommand = [this](QMenu* menu, Command c) {
        menu->addAction(command(c));
        menuActions_ << command(c);
    };
    // Keeps a pointer to the address and reads it when the entry is chosen, so a changed setting
    // needs no new menu. The pointer must outlive the action, which holds for the members of
    // settings_ passed below.
    auto web = [this, add](QMenu* menu, const QString& text, const QString* address) {
        connect(add(menu, text), &QAction::triggered, this,
                [this, address] { openUrl(QUrl(*address)); });
    };

    QMenu* begin = bar->addMenu(QStringLiteral("Begin"));
    addCommand(begin, Command::NewProject);
    addCommand(begin, Command::SaveProjectAs);
    addCommand(begin, Command::CloseProject);
    begin->addSeparator();
    addCommand(begin, Command::FileUpload);
    addCommand(begin, Command::FolderUpload);
    connect(add(begin, QStringLiteral("Open ALL...")), &QAction::triggered, this,
            &MainWindow::new_file);
    addCommand(begin, Command::ImportFromProject);
    // Kept so that addBeginSubmenu knows where to insert.
    quitSeparator_ = begin->addSeparator();
    beginMenu_ = begin;
    connect(add(begin, QStringLiteral("Quit")), &QAction::triggered, this, &QWidget::close);

    const QString* manual = &settings_.manualUrl;
    QMenu* ml = bar->addMenu(QStringLiteral("Machine Learning"));
    // A disabled entry serves as a heading for the group under it.
    add(ml, QStringLiteral("Supervised Learning"))->setEnabled(false);
    ml->addSeparator();
    addCommand(ml, Command::LogisticRegression);
    addCommand(ml, Command::LinearRegression);
    // These entries open the manual; the two regressions above are real commands.
    for (const char* text : {"Support Vector Machines (SVM) ...", "Decision Trees ...",
                             "Random Forests ...", "K-Nearest Neighbors (K-NN) ...",
                             "Neural Networks ..."})
        web(ml, QString::fromLatin1(text), manual);
    ml->addSeparator();
    add(ml, QStringLiteral("Unsupervised Learning"))->setEnabled(false);
    ml->addSeparator();
    web(ml, QStringLiteral("Clustering ..."), manual);
    web(ml, QStringLiteral("Association Rules ..."), manual);
    ml->addSeparator();

    QMenu* about = bar->addMenu(QStringLiteral("About of"));
    web(about, QStringLiteral("About tarvo"), &settings_.vendorUrl);
    web(about, QStringLiteral("Help tarvo"), manual);
}

// Switches off the field-work controls and empties their entries, so no typed value stays behind.
// The file, run, save and code buttons are left alone; enterWorkingState deals with those.
void MainWindow::disableWorkControls()
{
    for (QWidget* w : {btnJoint, btng, btne, btnd, btnorder, btns})
        deshabilitar(w);
    entrys->clear();
    deshabilitar(entrys);
    for (QWidget* w : {btn, btndc, btnr, btnty, btnn, btnc, btna, btnv, btnt, btnpl, moveall,
                       bcgpt, btnf})
        deshabilitar(w);
    for (HintEntry* e : {entryc, entryn, entryv, entrypo}) {
        e->clear();
        deshabilitar(e);
    }
}

// Needs the panels built and createCommands run, because it uses their widgets without null checks
// and ends by building the menu.
void MainWindow::enterWorkingState()
{
    for (QWidget* w : {btnof, btnrun, btnPro, btncode, btnBF, btnB})
        habilitar(w);
    habilitarnormal(btnnav);
    habilitarnormal(btnset);
    mostrar_dashboard_funciones_rapidas();
    for (QWidget* w : {static_cast<QWidget*>(btnplay), static_cast<QWidget*>(btnback),
                       static_cast<QWidget*>(btncapture),
                       static_cast<QWidget*>(assistantUi_.language_combo)})
        habilitarnormal(w);
    // Replaces whatever was in the prompt, typed text included.
    assistantUi_.text_area->setPlainText(kPromptStart);
    buildMenu();
}

// Every command says it is not built yet instead of doing nothing, until a controller binds it.
// Buttons and cards trigger their command's action, so a binding reaches all of them at once.
void MainWindow::wireOperations()
{
    // These three call window methods directly and have no Command in between, so bind does not
    // change what they do.
    connect(btnof, &QPushButton::clicked, this, &MainWindow::new_file);
    connect(btncode, &QPushButton::clicked, this, &MainWindow::code);
    connect(btnrun, &QPushButton::clicked, this, &MainWindow::runAll);

    // The pointers are copied at this moment, so the builders that create these buttons must have
    // run. List a command once: a second button would take over its slot in commandButtons_.
    const std::pair<QAbstractButton*, Command> buttons[] = {
        {btnPro, Command::Save},         {btnJoint, Command::Merge},
        {btng, Command::GroupBy},        {btne, Command::Extract},
        {btnd, Command::Concat},         {btnorder, Command::Order},
        {btns, Command::Sample},         {btn, Command::Compatibility},
        {btndc, Command::Delete},        {btnr, Command::Reset},
        {btnty, Command::Type},          {btnn, Command::NewField},
        {btnc, Command::Conditions},     {btna, Command::DoIt},
        {btnv, Command::Show},           {btnt, Command::ToExcel},
        {btnpl, Command::Plot},          {moveall, Command::Move},
        {bcgpt, Command::Assistant},     {btnf, Command::FilterOrder},
        {btnBF, Command::FolderUpload},  {btnB, Command::FileUpload},
        {btnplay, Command::Play},        {btnback, Command::GoBack},
        {btncapture, Command::Capture},  {btnprev, Command::PrevPage},
        {btnnext, Command::NextPage},    {modelUi_.btndummies, Command::Dummies},
        {modelUi_.btnpredic, Command::PredictKnn},
    };
    for (const auto& [b, c] : buttons) {
        // enable, disable and setCommandTip find the button here; a command without a row, such as
        // NewProject, has none.
        commandButtons_[static_cast<int>(c)] = b;
        connect(b, &QAbstractButton::clicked, command(c), &QAction::trigger);
    }
    // The cards trigger FileUpload too but are not recorded in commandButtons_, so enable and
    // disable reach only btnB for that command.
    for (QToolButton* card : cards)
        connect(card, &QAbstractButton::clicked, command(Command::FileUpload), &QAction::trigger);
    for (QPushButton* b : quickAccess) {
        // Read once and copied into the handler; changing the property later has no effect on the
        // click.
        const QString batch = b->property("batch").toString();
        connect(b, &QPushButton::clicked, this, [this, batch] { runBatch(batch); });
    }
}

// Command values index commands_, handlers_ and commandButtons_, so they must run from 0 to
// kCommandCount - 1 without gaps. The connection is kept so that bind can cut exactly this
// handler.
void MainWindow::createCommands()
{
    for (int i = 0; i < kCommandCount; ++i) {
        const auto c = static_cast<Command>(i);
        auto* action = new QAction(commandLabel(c), this);
        commands_[i] = action;
        handlers_[i] = connect(action, &QAction::triggered, this,
                               [this, c] { notAvailable(commandLabel(c)); });
    }
}

QAction* MainWindow::command(Command c) const { return commands_[static_cast<int>(c)]; }

// Changes the button only; the QAction keeps its state, and so does its menu entry. A command
// without a button is ignored.
void MainWindow::enable(Command c)
{
    if (QAbstractButton* b = commandButtons_[static_cast<int>(c)])
        habilitar(b);
}

void MainWindow::disable(Command c)
{
    if (QAbstractButton* b = commandButtons_[static_cast<int>(c)])
        deshabilitar(b);
}

// Set in both places because the button does not take its tip from the action.
void MainWindow::setCommandTip(Command c, const QString& tip)
{
    command(c)->setToolTip(tip);
    if (QAbstractButton* b = commandButtons_[static_cast<int>(c)])
        b->setToolTip(tip);
}

void MainWindow::setRunTip(const QString& tip) { btnrun->setToolTip(tip); }
void MainWindow::setSearchTip(const QString& tip) { overviewUi_.search_entry->setToolTip(tip); }

// isVisible is also false when a parent is hidden, so the caller learns that the search is not on
// screen. Otherwise the old text is selected and typing replaces it.
bool MainWindow::focusSearch()
{
    if (!overviewUi_.search_entry->isVisible())
        return false;
    overviewUi_.search_entry->setFocus(Qt::ShortcutFocusReason);
    overviewUi_.search_entry->selectAll();
    return true;
}

void MainWindow::addTreeAction(QAction* action) { tv->addAction(action); }

bool MainWindow::runEnabled() const { return btnrun->isEnabled(); }

// ranAll goes out only after execute_code has returned.
void MainWindow::runAll()
{
    execute_code();
    Q_EMIT ranAll();
}

// Keeps one handler per command: the previous one, placeholder or earlier binding, is cut before
// the new one is connected. receiver is the connection's context, so when it is destroyed the
// operation is no longer called and the placeholder does not come back.
void MainWindow::bind(Command c, QObject* receiver, const std::function<void()>& operation)
{
    const int i = static_cast<int>(c);
    disconnect(handlers_[i]);
    handlers_[i] = connect(commands_[i], &QAction::triggered, receiver,
                           [this, c, operation] { runCommand(c, operation); });
}

}  // namespace tarvo
