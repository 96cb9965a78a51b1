// The main menu, the starting states of the controls and the wiring of their operations.
#include "window/mainwindow.h"

#include "window/controlstate.h"
#include "window/hintentry.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>

namespace tarvo {

void MainWindow::buildMenu()
{
    QMenuBar* bar = menuBar();
    bar->clear();
    menuActions.clear();
    auto add = [this](QMenu* menu, const QString& text) {
        QAction* a = menu->addAction(text);
        menuActions << a;
        return a;
    };
    auto web = [this, add](QMenu* menu, const QString& text, const QString* address) {
        connect(add(menu, text), &QAction::triggered, this,
                [this, address] { openUrl(QUrl(*address)); });
    };

    QMenu* begin = bar->addMenu(QStringLiteral("Begin"));
    add(begin, QStringLiteral("New Project"));
    add(begin, QStringLiteral("Save Project as..."));
    add(begin, QStringLiteral("Close Project"));
    begin->addSeparator();
    add(begin, QStringLiteral("File Upload..."));
    add(begin, QStringLiteral("Folder Upload..."));
    connect(add(begin, QStringLiteral("Open ALL...")), &QAction::triggered, this,
            &MainWindow::new_file);
    add(begin, QStringLiteral("Import from Project..."));
    begin->addSeparator();
    connect(add(begin, QStringLiteral("Quit")), &QAction::triggered, this, &QWidget::close);

    const QString* manual = &settings_.manualUrl;
    QMenu* ml = bar->addMenu(QStringLiteral("Machine Learning"));
    add(ml, QStringLiteral("Supervised Learning"))->setEnabled(false);
    ml->addSeparator();
    add(ml, QStringLiteral("Logistic Regression for binary classification ..."));
    add(ml, QStringLiteral("Linear Regression ..."));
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

void MainWindow::enterWorkingState()
{
    for (QWidget* w : {btnof, btnrun, btnPro, btncode, btnBF, btnB})
        habilitar(w);
    habilitarnormal(btnnav);
    habilitarnormal(btnset);
    mostrar_dashboard_funciones_rapidas();
    for (QWidget* w : {static_cast<QWidget*>(btnplay), static_cast<QWidget*>(btnback),
                       static_cast<QWidget*>(btncapture), static_cast<QWidget*>(language_combo)})
        habilitarnormal(w);
    text_area->setPlainText(kPromptStart);
    buildMenu();
}

// Every control whose operation is not built yet says so instead of doing nothing. The
// operations replace these connections one by one.
void MainWindow::wireOperations()
{
    connect(btnof, &QPushButton::clicked, this, &MainWindow::new_file);
    connect(btncode, &QPushButton::clicked, this, &MainWindow::code);
    connect(btnrun, &QPushButton::clicked, this, [this] { execute_code(); });

    auto later = [this](QAbstractButton* b, const QString& operation = {}) {
        const QString op = operation.isEmpty() ? b->text() : operation;
        connect(b, &QAbstractButton::clicked, this, [this, op] { notAvailable(op); });
    };
    for (QPushButton* b : {btnPro, btnJoint, btng, btne, btnd, btnorder, btns, btn, btndc,
                           btnr, btnty, btnn, btnc, btna, btnv, btnt, btnpl, moveall, bcgpt, btnf,
                           btnBF, btnB, btnplay, btnback, btncapture, btnprev, btnnext, btndummies,
                           btnpredic})
        later(b);
    for (QToolButton* card : cards)
        later(card, QStringLiteral("File Upload..."));
    for (QPushButton* b : quickAccess) {
        const QString batch = b->property("batch").toString();
        connect(b, &QPushButton::clicked, this, [this, batch] { runBatch(batch); });
    }

    for (QAction* a : menuActions) {
        static const QStringList pending = {
            QStringLiteral("New Project"),
            QStringLiteral("Save Project as..."),
            QStringLiteral("Close Project"),
            QStringLiteral("File Upload..."),
            QStringLiteral("Folder Upload..."),
            QStringLiteral("Import from Project..."),
            QStringLiteral("Logistic Regression for binary classification ..."),
            QStringLiteral("Linear Regression ...")};
        if (pending.contains(a->text())) {
            const QString op = a->text();
            connect(a, &QAction::triggered, this, [this, op] { notAvailable(op); });
        }
    }
}

}  // namespace tarvo
