// The Run command and its two partial modes.
#include "window/mainwindow.h"

#include "window/busycursor.h"
#include "window/settingspanel.h"
#include "core/replay.h"
#include "core/workspace.h"

#include <QLabel>

namespace tarvo {

void MainWindow::execute_code(const QString& desde, const QString& hasta) {
    ReplayUi ui;
    ui.status = [this](const QString& text, ReplayUi::Colour colour) {
        switch (colour) {
            case ReplayUi::Colour::Black: setStatus(text, false); break;
            case ReplayUi::Colour::Red: setStatus(text, true); break;
            case ReplayUi::Colour::Unchanged: setStatusText(text); break;
        }
    };
    ui.mailSendingEnabled = [this] { return settingsPanel().mailSendingEnabled(); };
    Result result;
    {
        BusyCursor busy;
        result = tarvo::execute_code(ws_, ui, desde, hasta);
    }
    showResult(result);
}

void MainWindow::updatetable() {
    const QString corto = firstSelectedText();
    if (!corto.isEmpty()) execute_code({}, scriptNameOf(corto));
}

void MainWindow::updatenext() {
    const QString corto = firstSelectedText();
    if (!corto.isEmpty()) execute_code(scriptNameOf(corto), {});
}

}  // namespace tarvo
