// The assistant panel in the assembled workbench against loopback services: a merge asked in
// words, confirmed in the dialog that shows every statement, and taken back; declining; the
// word completion; a spoken request; and the api key kept out of everything the user can see.
#include "support/testengine.h"
#include "support/widgets.h"
#include "assistant/assistant.h"
#include "assistant/chatmock.h"
#include "assistant/speech.h"
#include "assistant/speechmock.h"
#include "core/console.h"
#include "core/settings.h"
#include "core/workspace.h"
#include "window/importcontroller.h"
#include "window/assistantcontroller.h"
#include "window/hintentry.h"
#include "window/mainwindow.h"
#include "window/projectcontroller.h"
#include "workbench.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <memory>

using namespace tarvo;
using tarvo::testing::uiOf;

namespace {

// Goes into the installation settings in init(), and is then searched for in the console, the log,
// the widgets and the files on disk.
const QString kKey = QStringLiteral("sk-window-test-5a4b3c2d1e");
const QString kMerge =
    QStringLiteral("ventas_clientes = pd.merge(ventas, clientes, left_on='cliente', right_on='id')");
// One reply that holds code in both forms under test: a <python> tag with the merge and a fenced
// python block with a column selection. Each block gives one statement, so a confirmed run makes
// two tables, "3. ventas_clientes" and "4. nombres".
const QString kAnswer = QStringLiteral(
    "Join the sales to their clients:\n<python>") + kMerge + QStringLiteral("</python>\n"
    "and keep the clients' names as a column:\n```python\nnombres = ventas_clientes['nombre']\n```");

}  // namespace

// Each test drives the real window: init() starts mock chat and speech services, points the
// settings at their addresses and imports two CSV files, so the tables "1. ventas" and "2.
// clientes" are selected when a test begins. A test scripts the mock's reply first, then triggers
// a command, and reads the outcome from the widgets, the workspace and what the mocks received.
// The interpreter is shared by the whole run; everything else is rebuilt for each test.
class TestAssistantController : public QObject {
    Q_OBJECT

    std::unique_ptr<Interpreter> py;
    std::unique_ptr<testing::ChatMock> chat;
    std::unique_ptr<testing::SpeechMock> speech;
    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<Workspace> ws;
    // Built on *ws and on the mocks' addresses, so cleanup() takes it down before any of them.
    std::unique_ptr<Workbench> wb;
    // Lines caught by the console tap that init() installs. The test object lives through all
    // tests, so the list is emptied there each time.
    QStringList consoleLines;
    QString originalDir;
    QString shots;  // screenshots of each step go here when TARVO_SHOTS names a folder

    MainWindow& w() { return wb->window(); }
    AssistantController& assistant() { return wb->assistant(); }

    // Does nothing unless a folder was named. Pending events are handled first, so the picture
    // shows the widgets after their layout and repaint. Without a widget the main window is taken.
    void shot(const QString& name, QWidget* widget = nullptr) {
        if (shots.isEmpty()) return;
        QApplication::processEvents();
        (widget ? widget : &w())->grab().save(shots + u'/' + name + QStringLiteral(".png"));
    }

    // Answers the confirmation dialog when it opens: the statements it shows go to `shown`.
    void answerDialog(bool run, QString* shown) {
        // The confirmation is modal, so ask() does not return while it is open; the answer has to
        // come from a timer that fires inside the dialog's own event loop. Arm it before calling
        // ask(). The string behind `shown` must live until the dialog has been answered, which a
        // local of the test does because ask() is still running.
        QTimer::singleShot(20, this, [this, run, shown] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || dialog->objectName() != QLatin1String("assistant_confirm")) {
                // The active modal widget is missing or is another window, so the timer is armed
                // again and looks once more 20 ms later.
                answerDialog(run, shown);
                return;
            }
            *shown = dialog->findChild<QPlainTextEdit*>(QStringLiteral("assistant_statements"))->toPlainText();
            shot(QStringLiteral("2_confirm"), dialog);
            // The click closes the dialog and lets ask() go on, so the statements and the
            // screenshot are taken before it.
            dialog->findChild<QPushButton*>(run ? QStringLiteral("assistant_run")
                                                : QStringLiteral("assistant_cancel"))->click();
        });
    }

    QTreeWidgetItem* node(const QString& branch, const QString& text) {
        QTreeWidgetItem* b = w().nodeById(branch);
        // An unknown branch id leaves b null, which ends the loop at once and gives nullptr, the
        // same result as a text that is not found. Tests use that result to check that a node is
        // absent.
        for (int i = 0; b && i < b->childCount(); ++i)
            if (b->child(i)->text(0) == text) return b->child(i);
        return nullptr;
    }

    // The first call selects "1. ventas"; the second table is then added to that selection. The
    // order matters, because the prompt is expected to describe ventas before clientes.
    void selectBoth() {
        w().expandir_y_seleccionar_rama(QStringLiteral("I001"), QStringLiteral("1. ventas"));
        node(QStringLiteral("I001"), QStringLiteral("2. clientes"))->setSelected(true);
    }

    // Triggers the command directly, so the request, the reply and any confirmation are over when
    // this returns. Callers therefore check tables and status straight away; the word by word
    // writing of the answer is what still runs on.
    void ask(const QString& request) {
        uiOf(w()).text_area->setPlainText(request);
        w().command(Command::Play)->trigger();
    }

    QStringList items(QListWidget* list) const {
        QStringList out;
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
        return out;
    }

private Q_SLOTS:
    void initTestCase() {
        py = testing::startTestEngine(true);
        // Saved before the first init() moves the process into a temporary folder, so cleanup()
        // can go back.
        originalDir = QDir::currentPath();
        shots = qEnvironmentVariable("TARVO_SHOTS");
    }
    // The interpreter goes last, after every cleanup() has released the workspace and the frames
    // held there.
    void cleanupTestCase() { py.reset(); }

    void init() {
        chat = std::make_unique<testing::ChatMock>();
        speech = std::make_unique<testing::SpeechMock>();
        tmp = std::make_unique<QTemporaryDir>();
        // Files written relative to the current folder land in the temporary one and disappear
        // with it.
        QDir::setCurrent(tmp->path());
        ws = std::make_unique<Workspace>();
        InstallationSettings settings;
        settings.apiUrl = chat->url();
        settings.apiKey = kKey;
        settings.speechUrl = speech->url();
        wb = std::make_unique<Workbench>(*ws, settings, QStringLiteral(TARVO_SOURCE_DIR "/img"));
        w().resize(1366, 768);
        w().show();
        // Later checks use isVisible(), widget positions and mouse clicks, which need a window
        // that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&w()));
        // Two files imported as a user would.
        const QString ventas = tmp->filePath(QStringLiteral("ventas.csv"));
        const QString clientes = tmp->filePath(QStringLiteral("clientes.csv"));
        // ventas has five rows and clientes has ids 1 to 3. Client 1 appears twice in ventas and
        // client 9 has no match, so an inner merge on cliente and id gives four rows.
        for (const auto& [path, text] :
             {std::pair{ventas, QByteArray("cliente,importe,fecha\n1,10.5,2024-01-02\n2,3.25,2024-01-05\n"
                                           "1,7.0,2024-02-11\n3,12.0,2024-03-01\n9,1.0,2024-03-02\n")},
              std::pair{clientes, QByteArray("id,nombre\n1,Ana\n2,Luis\n3,Eva\n")}}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        }
        // The paths are captured by value because the controller keeps this function after init()
        // has returned and its locals are gone. Replacing it also keeps a file dialog from opening
        // and blocking the run.
        wb->imports().chooseFiles = [=] { return QStringList{ventas, clientes}; };
        w().command(Command::FileUpload)->trigger();
        QVERIFY(node(QStringLiteral("I001"), QStringLiteral("1. ventas")));
        QVERIFY(node(QStringLiteral("I001"), QStringLiteral("2. clientes")));
        selectBoth();
        // Checks the precondition of the merge tests: both tables selected, in this order.
        QCOMPARE(w().selected_tables(), (QStringList{QStringLiteral("1. ventas"), QStringLiteral("2. clientes")}));
        consoleLines.clear();
        // Installed after the import, so the collected lines belong to the test itself.
        console::setTap([this](const QString& l) { consoleLines << l; });
    }

    void cleanup() {
        // The tap goes first, so nothing printed while the window is taken down is collected. The
        // workbench then goes before the workspace it refers to, and the current folder is
        // restored before the temporary one is deleted, since some systems refuse to remove a
        // folder that is in use.
        console::setTap({});
        wb.reset();
        ws.reset();
        QDir::setCurrent(originalDir);
        tmp.reset();
        speech.reset();
        chat.reset();
    }

    // The two frames share one place: after each trigger exactly one of them is visible, and a
    // second trigger restores the first state.
    void toggleSwapsTheOverviewAndThePanel() {
        QVERIFY(!w().isShown(Panel::Chat));
        w().command(Command::Assistant)->trigger();
        QVERIFY(w().isShown(Panel::Chat));
        QVERIFY(uiOf(w()).grid_framegpt->isVisible());
        QVERIFY(!uiOf(w()).grid_frame->isVisible());
        w().command(Command::Assistant)->trigger();
        QVERIFY(!w().isShown(Panel::Chat));
        QVERIFY(!uiOf(w()).grid_framegpt->isVisible());
        QVERIFY(uiOf(w()).grid_frame->isVisible());
    }

    void confirmedMergeIsRegisteredShownAndTakenBack() {
        w().command(Command::Assistant)->trigger();
        shot(QStringLiteral("0_panel"));
        // The reply must be queued before ask(), because the request goes out as soon as Play is
        // triggered.
        chat->script({testing::ChatMock::answer(kAnswer)});
        QString shown;
        answerDialog(true, &shown);
        ask(QStringLiteral("Merge the sales with their clients"));

        // The dialog showed every statement.
        QVERIFY(shown.contains(kMerge));
        QVERIFY(shown.contains(QStringLiteral("nombres = ventas_clientes['nombre']")));
        const auto received = chat->received();
        QCOMPARE(received.size(), std::size_t(1));
        // The second message of the request body carries the table descriptions followed by the
        // user's words, set off by a blank line and closed with a newline.
        const QString prompt = QString::fromStdString(received[0].body["messages"][1]["content"].get<std::string>());
        QVERIFY(prompt.indexOf(QStringLiteral("DataFrame 'ventas'")) < prompt.indexOf(QStringLiteral("DataFrame 'clientes'")));
        QVERIFY(prompt.endsWith(QStringLiteral("\n\nMerge the sales with their clients\n")));

        // Numbers go on from the two imported tables, so the results are 3 and 4. The merge lands
        // under I002 with tipo "j", while the column taken from it lands under I004.
        QTreeWidgetItem* merged = node(QStringLiteral("I002"), QStringLiteral("3. ventas_clientes"));
        QVERIFY(merged);
        QVERIFY(node(QStringLiteral("I004"), QStringLiteral("4. nombres")));
        QCOMPARE(ws->tablas.dframe(QStringLiteral("3. ventas_clientes")).tipo, QStringLiteral("j"));
        QCOMPARE(uiOf(w()).label6->text(), tarvo::assistant::kDone);
        QVERIFY(!w().statusFailed());
        // The last table made is the one selected and shown; the panel keeps its place.
        QCOMPARE(uiOf(w()).tv->currentItem()->text(0), QStringLiteral("4. nombres"));
        QVERIFY(uiOf(w()).grid_framegpt->isVisible());
        QVERIFY(!uiOf(w()).grid_frame->isVisible());

        // The answer is written word by word, then the area is read-only.
        QVERIFY(assistant().writing());
        QVERIFY(!uiOf(w()).response_area->isReadOnly());
        QTRY_VERIFY_WITH_TIMEOUT(!assistant().writing(), 30000);
        QVERIFY(uiOf(w()).response_area->isReadOnly());
        // The area holds the prompt mark, the request and the whole answer with its tags.
        // simplified() on both sides folds runs of white space, so line breaks made while writing
        // word by word do not matter.
        const QString expected = tarvo::assistant::kPromptMark + QStringLiteral("Merge the sales with their clients\n") + kAnswer;
        QCOMPARE(uiOf(w()).response_area->toPlainText().simplified(), expected.simplified());
        // Selecting a table normally brings up its overview; with the panel open the overview has
        // to stay hidden.
        uiOf(w()).tv->setCurrentItem(merged);
        QTRY_VERIFY(!uiOf(w()).grid_frame->isVisible());
        shot(QStringLiteral("3_done"));

        // Taken after the run, so it includes the lines the assistant logged. GoBack removes both
        // tables but has to leave the log at this same length.
        const std::size_t logSize = ws->log.size();
        w().command(Command::GoBack)->trigger();
        QVERIFY(!node(QStringLiteral("I002"), QStringLiteral("3. ventas_clientes")));
        QVERIFY(!node(QStringLiteral("I004"), QStringLiteral("4. nombres")));
        // Only the two imported tables are left: one GoBack takes back everything the request
        // made, not just the last table.
        QCOMPARE(ws->tablas.size(), std::size_t(2));
        QCOMPARE(ws->log.size(), logSize);
        QVERIFY(uiOf(w()).response_area->toPlainText().isEmpty());
        QCOMPARE(uiOf(w()).label6->text(), tarvo::assistant::kCleared);
        QCOMPARE(uiOf(w()).label6->palette().color(QPalette::WindowText), QColor(Qt::gray));
        // The merged table is gone from the screen too: its first source is shown instead.
        QCOMPARE(uiOf(w()).tv->currentItem()->text(0), QStringLiteral("1. ventas"));
        QVERIFY(uiOf(w()).grid_framegpt->isVisible());
        QVERIFY(!uiOf(w()).grid_frame->isVisible());
        shot(QStringLiteral("4_goback"));
    }

    void decliningRunsNothing() {
        chat->script({testing::ChatMock::answer(kAnswer)});
        QString shown;
        // Presses Cancel. The statements are still read from the dialog, so the test knows it was
        // shown.
        answerDialog(false, &shown);
        ask(QStringLiteral("Merge the sales with their clients"));
        QVERIFY(shown.contains(kMerge));
        QCOMPARE(ws->tablas.size(), std::size_t(2));
        QVERIFY(!node(QStringLiteral("I002"), QStringLiteral("3. ventas_clientes")));
        // The prompt is logged even when its code is declined. Being the last entry, it also shows
        // that no executed statement was logged after it.
        QVERIFY(ws->log.entries().back().text.startsWith(QStringLiteral("## Tarvo user prompt:")));
        QCOMPARE(uiOf(w()).label6->text(), tarvo::assistant::kDone);
    }

    void serviceFailureIsRed() {
        // No dialog answer is armed, because a refused request brings no statements to confirm.
        chat->script({{429, R"({"error":{"message":"quota"}})", 0}});
        ask(QStringLiteral("anything"));
        QCOMPARE(uiOf(w()).label6->text(), tarvo::assistant::kGeneralError);
        QVERIFY(w().statusFailed());
    }

    void completionOffersNamesAndChoosingOverwrites() {
        w().command(Command::Assistant)->trigger();
        PromptArea* area = uiOf(w()).text_area;
        QListWidget* list = uiOf(w()).listboxa;
        area->setFocus();
        area->clear();
        // Typed key by key, since the list opens in response to the "#" and not to text set from
        // code.
        QTest::keyClicks(area, QStringLiteral("merge #"));
        QVERIFY(list->isVisible());
        // The list gives each selected table as a group: its name, a rule of 21 hyphens, its
        // fields and a closing "--". For clientes that is "clientes", the rule, "id", "nombre",
        // "--".
        const QString hyphens(21, u'-');
        QCOMPARE(items(list), (QStringList{QStringLiteral("ventas"), hyphens, QStringLiteral("cliente"),
                                           QStringLiteral("importe"), QStringLiteral("fecha"), QStringLiteral("--"), QStringLiteral("clientes"), hyphens,
                                           QStringLiteral("id"), QStringLiteral("nombre"), QStringLiteral("--")}));
        QCOMPARE(list->width(), 265);
        QCOMPARE(list->mapTo(&w(), QPoint(0, 0)).x(), 40);
        shot(QStringLiteral("1_completion"));
        // What follows the "#" filters the list without regard to case: "VeN" leaves "ventas", and
        // the rules and fields drop out.
        QTest::keyClicks(area, QStringLiteral("VeN"));
        QCOMPARE(items(list), QStringList{QStringLiteral("ventas")});
        QListWidgetItem* item = list->item(0);
        // The item's rectangle is in viewport coordinates and item views take their mouse events
        // there, so the click goes to the viewport. Choosing replaces the typed "VeN" instead of
        // adding to it, which gives "merge #ventas".
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
        QCOMPARE(area->toPlainText(), QStringLiteral("merge #ventas"));
        QVERIFY(!list->isVisible());

        QTest::keyClicks(area, QStringLiteral(" and #"));
        QVERIFY(list->isVisible());
        // A space ends the word being completed and closes the list, though nothing was chosen.
        QTest::keyClick(area, Qt::Key_Space);
        QVERIFY(!list->isVisible());
        // The new "#" would open the list again, but no name matches "zz", so it must be hidden
        // rather than shown empty.
        QTest::keyClicks(area, QStringLiteral("#zz"));
        QVERIFY(!list->isVisible());
    }

    // The list never outlives what it completes: Escape, another control taking the focus and
    // the request area going away each close it.
    void completionListCloses_data() {
        // The number picks the case of the switch in completionListCloses(), so rows and cases
        // have to be kept in step.
        QTest::addColumn<int>("how");
        QTest::newRow("Escape") << 0;
        QTest::newRow("focus elsewhere") << 1;
        QTest::newRow("request area hidden") << 2;
    }
    void completionListCloses() {
        QFETCH(int, how);
        w().command(Command::Assistant)->trigger();
        PromptArea* area = uiOf(w()).text_area;
        QListWidget* list = uiOf(w()).listboxa;
        // Focus changes reach widgets in the active window, and the second row depends on the area
        // losing its focus.
        QApplication::setActiveWindow(&w());
        area->setFocus();
        area->clear();
        QTest::keyClicks(area, QStringLiteral("merge #"));
        QVERIFY(list->isVisible());
        switch (how) {
        case 0: QTest::keyClick(area, Qt::Key_Escape); break;
        case 1: uiOf(w()).entryp->setFocus(); break;
        case 2: w().mostrar_dashboard_funciones_rapidas(); break;
        }
        // The list may close a turn of the event loop later, so this waits. The text is compared
        // afterwards because closing must not choose an entry or remove the "#".
        QTRY_VERIFY(!list->isVisible());
        QCOMPARE(area->toPlainText(), QStringLiteral("merge #"));
    }

    void spokenRequestGoesToTheServiceInTheChosenLanguageAndToTheAssistant() {
        if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty())
            QSKIP("espeak-ng makes the spoken request");
        const QString wav = tmp->filePath(QStringLiteral("request.wav"));
        QProcess espeak;
        espeak.start(QStringLiteral("espeak-ng"),
                     {QStringLiteral("-v"), QStringLiteral("pt-br"), QStringLiteral("-w"), wav,
                      QStringLiteral("junte as vendas com os clientes")});
        QVERIFY(espeak.waitForFinished(60000) && espeak.exitCode() == 0);
        // Recording reads the generated WAV in place of a microphone; the path is copied into the
        // function because the controller keeps it.
        assistant().record = [wav] { return tarvo::assistant::recordFromWav(wav); };
        // With this set, no confirmation dialog can open and block the test, as no answerDialog()
        // is armed here.
        assistant().confirm = [](const QStringList&) { return false; };
        speech->transcribe(QStringLiteral("junte as vendas com os clientes"));
        chat->script({testing::ChatMock::answer(QStringLiteral("ok"))});
        // Chosen by its visible text, as a user would. The service must then receive the code
        // "pt-BR", not the label.
        uiOf(w()).language_combo->setCurrentIndex(uiOf(w()).language_combo->findText(QStringLiteral("Portugués (Brasil)")));

        w().command(Command::Capture)->trigger();
        const auto heard = speech->received();
        QCOMPARE(heard.size(), std::size_t(1));
        QCOMPARE(heard[0].language, std::string("pt-BR"));
        QVERIFY(heard[0].sound.ok);
        // A lower bound on the samples shows that real sound arrived and not just a valid header.
        QVERIFY(heard[0].sound.samples.size() > 8000);
        QCOMPARE(uiOf(w()).text_area->toPlainText(), QStringLiteral("junte as vendas com os clientes"));
        const auto asked = chat->received();
        QCOMPARE(asked.size(), std::size_t(1));
        QVERIFY(QString::fromStdString(asked[0].body["messages"][1]["content"].get<std::string>())
                    .endsWith(QStringLiteral("\n\njunte as vendas com os clientes\n")));

        // The service heard nothing it understood: nothing goes to the assistant.
        speech->answer(200, "{\"result\":[]}\n");
        w().command(Command::Capture)->trigger();
        QCOMPARE(uiOf(w()).text_area->toPlainText(), tarvo::assistant::kNotUnderstood);
        QCOMPARE(chat->received().size(), std::size_t(1));
        // A failing service differs from silence: the area starts with the failure text, of which
        // only the beginning is compared, and again nothing reaches the chat.
        speech->answer(503, "busy");
        w().command(Command::Capture)->trigger();
        QVERIFY(uiOf(w()).text_area->toPlainText().startsWith(tarvo::assistant::kRequestFailed));
        QCOMPARE(chat->received().size(), std::size_t(1));
    }

    void withoutMicrophoneTheAreaKeepsItsPrompt() {
        // A recording that failed carries its reason in `error`. That reason goes to the console,
        // while the area shows the invitation to speak and neither service is contacted.
        assistant().record = [] {
            tarvo::assistant::Recording r;
            r.error = QStringLiteral("No microphone: the system has no default sound input.");
            return r;
        };
        w().command(Command::Capture)->trigger();
        QCOMPARE(uiOf(w()).text_area->toPlainText(), tarvo::assistant::kSaySomething);
        QVERIFY(consoleLines.contains(QStringLiteral("❌ No microphone: the system has no default sound input.")));
        QVERIFY(speech->received().empty());
        QVERIFY(chat->received().empty());
    }

    void keyReachesNoConsoleLogScriptProjectOrScreen() {
        // Replies are used in order: the first request gets runnable code, the second a 401 whose
        // message quotes the key. That covers the normal path and an error text that could carry
        // the key to the screen or console.
        chat->script({testing::ChatMock::answer(kAnswer),
                      {401, R"({"error":{"message":"Incorrect API key provided: )" + kKey.toStdString() + R"("}})", 0}});
        QString shown;
        // Armed once, because only the first request reaches the confirmation; the refused one has
        // nothing to run.
        answerDialog(true, &shown);
        ask(QStringLiteral("Merge the sales with their clients"));
        ask(QStringLiteral("again"));  // refused, quoting the key
        QCOMPARE(chat->received().size(), std::size_t(2));
        // The key really was sent, so its absence everywhere below means something.
        QCOMPARE(chat->received()[0].authorization, ("Bearer " + kKey).toStdString());
        QVERIFY(!consoleLines.join(u'\n').contains(kKey));
        QVERIFY(!ws->log.scriptText(true).contains(kKey));

        // Everything the window shows.
        for (QWidget* widget : w().findChildren<QWidget*>()) {
            QString text;
            if (auto* l = qobject_cast<QLabel*>(widget)) text = l->text();
            else if (auto* e = qobject_cast<QLineEdit*>(widget)) text = e->text();
            else if (auto* t = qobject_cast<QTextEdit*>(widget)) text = t->toPlainText();
            else if (auto* p = qobject_cast<QPlainTextEdit*>(widget)) text = p->toPlainText();
            else if (auto* c = qobject_cast<QComboBox*>(widget)) text = c->currentText();
            QVERIFY2(!text.contains(kKey), qPrintable(widget->objectName()));
        }

        // The saved project and the script file beside it.
        const QString store = tmp->filePath(QStringLiteral("Secret.tarvo"));
        // The save dialog is replaced, so the project goes into the temporary folder that the loop
        // below searches.
        wb->projects().saveDialog = [store] { return store; };
        wb->projects().save_proyecto(QStringLiteral("manual"));
        QVERIFY(QFileInfo::exists(store));
        int files = 0;
        for (QDirIterator it(tmp->path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!f.readAll().contains(kKey.toUtf8()), qPrintable(f.fileName()));
            ++files;
        }
        // The two CSV files and the project make three, so the loop cannot have passed by finding
        // nothing to read.
        QVERIFY(files >= 3);
    }
};

// Supplies main() with a QApplication. The class is declared in this source file, so its generated
// moc code has to be included after it.
QTEST_MAIN(TestAssistantController)
#include "tst_assistantcontroller.moc"
