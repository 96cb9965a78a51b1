#pragma once
// The assistant panel on the window: "ChatGPT/Classic", "Play", "go Back", "Capture", the answer
// written word by word, the confirmation of the answer's statements and the word completion of
// the request area. The work itself is in src/assistant/.

#include "window/panelwidgets.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

namespace tarvo {

class MainWindow;
struct Workspace;

namespace assistant {
struct Recording;
}

class AssistantController : public QObject {
    Q_OBJECT
public:
    AssistantController(Workspace& ws, MainWindow& window, AssistantWidgets ui);
    ~AssistantController() override;

    void toggle_chat_area();
    void callchatgpt();
    void clear_chatgpt_tables();
    void capture_voice();
    // Writes `text` into the answer area one word every 50 ms.
    void escribir_progresivo(const QString& text);
    bool writing() const { return writer_.isActive(); }

    // The request area's text as the request reads it: always ending with a line break.
    QString requestText() const;

    // Shows every statement and asks whether to run them (a modal dialog); tests may replace it.
    std::function<bool(const QStringList& blocks)> confirm;
    // Records one utterance (the default microphone); tests feed a recorded file instead.
    std::function<assistant::Recording()> record;
    // Longest wait for the chat service.
    long timeoutMs = 120000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool askConfirmation(const QStringList& blocks);
    // While the assistant panel is up, a table shown keeps it in place of the overview.
    void on_key_release(int key);
    void on_select();
    void escribir();

    Workspace& ws_;
    MainWindow& win_;
    AssistantWidgets ui_;
    QTimer writer_;
    QStringList words_;
    int nextWord_ = 0;
    QStringList lastSources_;  // the tables the last request was about
};

}  // namespace tarvo
