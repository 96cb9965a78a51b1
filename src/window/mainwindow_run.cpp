// The Run command and its two partial modes.
#include "window/mainwindow.h"

#include "window/busycursor.h"
#include "window/settingspanel.h"
#include "core/replay.h"
#include "core/workspace.h"
#include "output/excelexport.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>

namespace tarvo {

void MainWindow::execute_code(const QString& desde, const QString& hasta) {
    ReplayUi ui;
    // Progress is painted at most every 40 ms, which the eye cannot tell from every line: a log
    // of cheap lines would otherwise spend most of its run repainting the status line. Between
    // paints the latest text only waits (even setting a label's text costs a relayout); errors
    // are painted at once, and the last text is shown by the result.
    QElapsedTimer painted;
    painted.start();
    QString waiting;
    ReplayUi::Colour waitingColour = ReplayUi::Colour::Unchanged;
    bool isWaiting = false;
    auto apply = [this](const QString& text, ReplayUi::Colour colour, bool paint) {
        switch (colour) {
            case ReplayUi::Colour::Black:
                if (paint) {
                    setStatus(text, false);
                } else {
                    status_ = text;
                    statusFailed_ = false;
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
                else {
                    status_ = text;
                    label6->setText(text);
                }
                break;
        }
    };
    ui.status = [&](const QString& text, ReplayUi::Colour colour) {
        if (colour != ReplayUi::Colour::Red && !painted.hasExpired(40)) {
            // A black text after a red one must still turn the label black when it shows.
            if (!isWaiting || colour != ReplayUi::Colour::Unchanged) waitingColour = colour;
            waiting = text;
            isWaiting = true;
            return;
        }
        if (isWaiting && waitingColour == ReplayUi::Colour::Black &&
            colour == ReplayUi::Colour::Unchanged)
            colour = ReplayUi::Colour::Black;
        isWaiting = false;
        painted.restart();
        apply(text, colour, true);
    };
    ui.mailSendingEnabled = [this] { return settingsPanel().mailSendingEnabled(); };
    // Workbooks come back with their colours, References and Graph, as the export made them.
    ui.exports = excelReplayExport(ws_, [this] { return entryp->text(); });
    Result result;
    {
        BusyCursor busy;
        result = tarvo::execute_code(ws_, ui, desde, hasta);
    }
    if (isWaiting) apply(waiting, waitingColour, false);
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
