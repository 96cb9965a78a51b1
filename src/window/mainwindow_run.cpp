// The Run command and its two partial modes.
#include "window/mainwindow.h"

#include "window/busycursor.h"
#include "window/settingspanel.h"
#include "core/replay.h"
#include "core/workspace.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPalette>

namespace tarvo {

void MainWindow::execute_code(const QString& desde, const QString& hasta) {
    ReplayUi ui;
    // Progress is painted at most every 40 ms, which the eye cannot tell from every line: a log
    // of cheap lines would otherwise spend most of its run repainting the status line. Errors
    // are painted at once, and the last text is shown by the result.
    QElapsedTimer painted;
    painted.start();
    ui.status = [this, &painted](const QString& text, ReplayUi::Colour colour) {
        const bool paint = colour == ReplayUi::Colour::Red || painted.hasExpired(40);
        if (paint) painted.restart();
        switch (colour) {
            case ReplayUi::Colour::Black:
                if (paint) {
                    setStatus(text, false);
                } else {
                    label6->setProperty("failure", false);
                    QPalette p = label6->palette();
                    p.setColor(QPalette::WindowText, Qt::black);
                    label6->setPalette(p);
                    label6->setText(text);
                }
                break;
            case ReplayUi::Colour::Red: setStatus(text, true); break;
            case ReplayUi::Colour::Unchanged:
                if (paint)
                    setStatusText(text);
                else
                    label6->setText(text);
                break;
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
