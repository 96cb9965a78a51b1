// The file import in the real window: the settings panel and its placeholders, the entry points
// of "File Upload...", what the window shows after an import, a cancelled dialog and failures.
#include "support/testengine.h"
#include "support/widgets.h"
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>

#include "window/controlstate.h"
#include "window/hintentry.h"
#include "core/interpreter.h"
#include "window/mainwindow.h"
#include "core/workspace.h"
#include "window/importcontroller.h"
#include "import/importer.h"
#include "window/settingspanel.h"

using namespace tarvo;
using tarvo::testing::uiOf;

namespace {

// Delivers the focus event straight to the widget. The windows in this file are never shown and
// cannot take real focus. The call returns after the event is handled, so the event can live on
// the stack.
void focus(QWidget* w, QEvent::Type type) {
    QFocusEvent e(type, Qt::MouseFocusReason);
    QApplication::sendEvent(w, &e);
}

// A widget that was never shown may not have its style applied yet. Polishing it first makes the
// palette hold the colour that would be drawn.
QColor textColour(QWidget* w) {
    w->ensurePolished();
    return w->palette().color(QPalette::Text);
}

}  // namespace

// Runs the file import against a real but never shown window, with the file dialog replaced by a
// hook that returns `choice`. A test writes files into a temporary folder, sets `choice` to their
// paths and uses an entry point, then checks the tree, the status line and which frames are
// hidden. The settings panel tests cover the hint texts, which look like contents but must not
// count as values. Since the window is not shown, visibility is tested with isHidden(), which
// tells whether a widget itself was hidden, while isVisible() would be false throughout.
class TestFileImport : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Interpreter> py;
    std::unique_ptr<Workspace> ws;
    std::unique_ptr<MainWindow> w;
    std::unique_ptr<ImportController> fi;
    std::unique_ptr<QTemporaryDir> dir;
    // An import changes the working directory of the process, so cleanup() puts this one back.
    QString savedCwd;
    // The paths the dialog hands back. Empty stands for a cancelled dialog.
    QStringList choice;
    int dialogs = 0;

    // Returns the full path, ready to be put into `choice`. An existing file of that name is
    // replaced.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir->filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    // Finds a menu action by its exact text, dots included. Gives null when there is none.
    QAction* action(const QString& text) const {
        for (QAction* a : w->menuActions())
            if (a->text() == text) return a;
        return nullptr;
    }
    // Names of the direct children of the tables branch, in the order shown.
    QStringList tableNodes() const {
        QStringList out;
        QTreeWidgetItem* tables = w->nodeById(QStringLiteral("I001"));
        for (int i = 0; i < tables->childCount(); ++i) out << tables->child(i)->text(0);
        return out;
    }
    bool red() const { return w->statusFailed(); }

private Q_SLOTS:
    void initTestCase() {
        py = testing::startTestEngine();
        savedCwd = QDir::currentPath();
    }

    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        ws = std::make_unique<Workspace>();
        w = std::make_unique<MainWindow>(*ws, InstallationSettings{},
                                         QStringLiteral(TARVO_SOURCE_DIR "/img"));
        fi = std::make_unique<ImportController>(*ws, *w);
        dialogs = 0;
        choice.clear();
        // Captures the test object and not the list, so a `choice` set later in a test is the one
        // returned.
        fi->chooseFiles = [this] {
            ++dialogs;
            return choice;
        };
    }

    void cleanup() {
        // The controller works on the window and the workspace and therefore goes first.
        fi.reset();
        w.reset();
        ws.reset();
        dir.reset();
        QDir::setCurrent(savedCwd);
    }

    // The last cleanup() has dropped the workspace by now, so the interpreter ends after the
    // tables that used it.
    void cleanupTestCase() { py.reset(); }

    void settingsPanelStartsWithPlaceholders() {
        QVERIFY(!uiOf(w).settings_frame->findChild<QLabel*>(QStringLiteral("settings_title")));
        QStringList titles;
        for (QGroupBox* b : uiOf(w).settings_frame->findChildren<QGroupBox*>()) titles << b->title();
        QCOMPARE(titles, (QStringList{"📄 Excel Settings", "📄 PDF Options", "📑 CSV Options",
                                      "📄 TXT Options", "🔢 Float Precision"}));
        SettingsPanel& p = fi->panel();
        // Pairs each entry with its own hint. The hint is the entry's actual text drawn in grey,
        // so text() returns it.
        const std::vector<std::pair<HintEntry*, QString>> hints = {
            {p.entrynr, "row num..."},     {p.entrync, "columns: A:D,F"},
            {p.entryns, "sheet num..."},   {p.entrycsvd, "delimiter..."},
            {p.entrytxtd, "delimiter..."}, {p.entryfp, "float precision..."}};
        for (const auto& [e, hint] : hints) {
            QCOMPARE(e->text(), hint);
            QCOMPARE(textColour(e), QColor(QStringLiteral("gray")));
        }
        QVERIFY(!p.checkbox_var->isChecked() && !p.checkbox_varpdf->isChecked());
        QCOMPARE(p.checkbox_var->text(), QStringLiteral("Excel - Full upload, all sheets."));
        QCOMPARE(p.checkbox_varpdf->text(), QStringLiteral("Load PDF as plain text"));
        // The window passes on the raw text of the precision entry, hint included. Reading it as a
        // number is left to the caller.
        QCOMPARE(w->floatPrecisionText(), QStringLiteral("float precision..."));
        QVERIFY(uiOf(w).settings_frame->isHidden());
    }

    void placeholderIsNoValue() {
        HintEntry* e = fi->panel().entrycsvd;
        // Gaining focus removes the hint and turns the text black. Losing focus while empty brings
        // both hint and grey back.
        focus(e, QEvent::FocusIn);
        QCOMPARE(e->text(), QString());
        QCOMPARE(textColour(e), QColor(Qt::black));
        focus(e, QEvent::FocusOut);
        QCOMPARE(e->text(), QStringLiteral("delimiter..."));
        QCOMPARE(textColour(e), QColor(QStringLiteral("gray")));
        // An empty optional tells the import to detect the delimiter.
        QVERIFY(!fi->panel().values().csvDelimiter());
        focus(e, QEvent::FocusIn);
        QTest::keyClicks(e, QStringLiteral(";"));
        focus(e, QEvent::FocusOut);
        // Text typed by the user survives the loss of focus and comes back as the value.
        QCOMPARE(fi->panel().values().csvDelimiter().value_or(QString()), QStringLiteral(";"));
        e->setText(QStringLiteral("delimiter..."));  // typed, it still means "detect"
        QVERIFY(!fi->panel().values().csvDelimiter());
    }

    void newFileResetsAllButPrecisionAndBoxes() {
        SettingsPanel& p = fi->panel();
        // Real values go into the five entries a new file resets. The precision and the two boxes
        // are set apart below, because they must survive.
        for (HintEntry* e : {p.entrynr, p.entrync, p.entryns, p.entrycsvd, p.entrytxtd})
            e->setText(QStringLiteral("7"));
        p.entryfp->setText(QStringLiteral("4"));
        p.checkbox_var->setChecked(true);
        p.checkbox_varpdf->setChecked(true);
        w->new_file();
        QCOMPARE(p.entrynr->text(), QStringLiteral("row num..."));
        QCOMPARE(p.entrync->text(), QStringLiteral("columns: A:D,F"));
        QCOMPARE(p.entryns->text(), QStringLiteral("sheet num..."));
        QCOMPARE(p.entrycsvd->text(), QStringLiteral("delimiter..."));
        QCOMPARE(p.entrytxtd->text(), QStringLiteral("delimiter..."));
        QCOMPARE(textColour(p.entrycsvd), QColor(QStringLiteral("gray")));
        // Precision and boxes act as lasting preferences, while row, columns, sheet and delimiters
        // belong to one file.
        QCOMPARE(w->floatPrecisionText(), QStringLiteral("4"));
        QCOMPARE(p.obtener_valor_checkbox(), 1);
        QCOMPARE(p.obtener_valor_checkboxpdf(), 1);
        QVERIFY(!uiOf(w).settings_frame->isHidden());
    }

    void everyEntryPointImports_data() {
        QTest::addColumn<int>("entry");  // -1 the button, -2 the menu, 0..4 the cards
        QTest::newRow("button") << -1;
        QTest::newRow("menu") << -2;
        for (int i = 0; i < 5; ++i)
            QTest::newRow(qPrintable(QStringLiteral("card %1").arg(i))) << i;
    }

    void everyEntryPointImports() {
        QFETCH(int, entry);
        // The data rows name the cards 0 to 4, so this has to hold before a card is picked by
        // index.
        QCOMPARE(uiOf(w).cards.size(), 5);
        // The file must exist before the entry point is used, since the import runs within the
        // click.
        choice = {write(QStringLiteral("ventas.csv"), "id,monto\n1,2.5\n")};
        if (entry == -1)
            QTest::mouseClick(uiOf(w).btnB, Qt::LeftButton);
        else if (entry == -2)
            action(QStringLiteral("File Upload..."))->trigger();
        else
            QTest::mouseClick(uiOf(w).cards[entry], Qt::LeftButton);
        QCOMPARE(dialogs, 1);
        QCOMPARE(tableNodes(), QStringList{"1. ventas"});
        QVERIFY(!red());
    }

    void importShowsTheLastTable() {
        QStringList shown;
        // Records each table the window shows, to tell one display after the whole import from one
        // per file.
        QObject::connect(w.get(), &MainWindow::tableShown, w.get(), [&shown](const QString& corto) { shown << corto; });
        const QString a = write(QStringLiteral("a.csv"), "id\n1\n");
        const QString b = write(QStringLiteral("Otra Tabla.json"), R"([{"k": 1}])");
        choice = {a, b};
        w->load_settings();
        QTest::mouseClick(uiOf(w).btnB, Qt::LeftButton);

        // The table name is the file name in lower case without blanks and extension: "Otra
        // Tabla.json" gives otratabla. Numbers follow the order of the chosen files.
        QCOMPARE(tableNodes(), (QStringList{"1. a", "2. otratabla"}));
        QTreeWidgetItem* tables = w->nodeById(QStringLiteral("I001"));
        QVERIFY(tables->isExpanded());
        QVERIFY(!tables->child(0)->icon(0).isNull());
        QCOMPARE(w->firstSelectedText(), QStringLiteral("2. otratabla"));
        // Two files were imported but one table was shown, the last one.
        QCOMPARE(shown, QStringList{"2. otratabla"});
        QCOMPARE(uiOf(w).label9->text(), QStringLiteral("# file_path: ") + b);
        QCOMPARE(uiOf(w).bcgpt->property("look").toString(), QStringLiteral("habilitar"));
        QVERIFY(uiOf(w).bcgpt->isEnabled());
        QVERIFY(uiOf(w).settings_frame->isHidden() && !uiOf(w).tv->isHidden());
        QVERIFY(uiOf(w).bottom->isHidden());
        QVERIFY(!uiOf(w).grid_frame->isHidden() && uiOf(w).grid_intro->isHidden());
        // The working directory follows the imported files.
        QCOMPARE(QDir::currentPath(), dir->path());

        // The same file again refreshes the table in place and shows it again.
        choice = {b};
        QTest::mouseClick(uiOf(w).btnB, Qt::LeftButton);
        QCOMPARE(tableNodes(), (QStringList{"1. a", "2. otratabla"}));
        QCOMPARE(shown, (QStringList{"2. otratabla", "2. otratabla"}));
    }

    void cancelledDialogStartsOver() {
        // The log's size is kept to show that a cancelled dialog adds no entry.
        const std::size_t logged = ws->log.size();
        fi->panel().entrycsvd->setText(QStringLiteral(";"));
        fi->panel().checkbox_var->setChecked(true);
        QTest::mouseClick(uiOf(w).btnB, Qt::LeftButton);
        QCOMPARE(uiOf(w).label6->text(), kNoFilesChosen);
        QVERIFY(red());
        QCOMPARE(ws->log.size(), logged);
        QVERIFY(!uiOf(w).bottom->isHidden());
        QVERIFY(!uiOf(w).settings_frame->isHidden());
        // The delimiter set above is reset as by a new file, and the ticked box stays as it was.
        QCOMPARE(fi->panel().entrycsvd->text(), QStringLiteral("delimiter..."));
        QVERIFY(fi->panel().checkbox_var->isChecked());
    }

    void projectStoreWithoutTheProjectReader() {
        // Sixteen bytes: the HDF5 signature, then zeros. That is enough to pass as a project file
        // by its start, though it holds no project.
        QByteArray store(16, '\0');
        store.replace(0, 8, QByteArray("\x89HDF\r\n\x1a\n", 8));
        choice = {write(QStringLiteral("Mi Proyecto.tarvo"), store)};
        // No openProject hook is set yet, so the import can do no more than say so in the status
        // line.
        action(QStringLiteral("File Upload..."))->trigger();
        QCOMPARE(uiOf(w).label6->text(), QStringLiteral("Open Project: not available yet."));
        QVERIFY(red());
        // The project name is taken from the file name even so, with the blank turned into an
        // underscore.
        QCOMPARE(uiOf(w).entryp->text(), QStringLiteral("Mi_Proyecto"));

        QStringList opened;
        // With the hook in place the same file goes to it by its full path, once.
        fi->openProject = [&opened](const QString& p) {
            opened << p;
            return true;
        };
        action(QStringLiteral("File Upload..."))->trigger();
        QCOMPARE(opened, choice);
    }

    void failureKeepsItsRedText() {
        // The second path is only composed and never written, so that file is missing between two
        // good ones.
        choice = {write(QStringLiteral("bueno.csv"), "id\n1\n"), dir->filePath("falta.csv"),
                  write(QStringLiteral("luego.csv"), "id\n1\n")};
        QTest::mouseClick(uiOf(w).btnB, Qt::LeftButton);
        QCOMPARE(uiOf(w).label6->text(), kNotFound);
        QVERIFY(red());
        // The import stops at the missing file: the table before it stays, and luego.csv is not
        // read. Nothing later replaces the red message.
        QCOMPARE(tableNodes(), QStringList{"1. bueno"});
    }
};

QTEST_MAIN(TestFileImport)
#include "tst_importcontroller.moc"
