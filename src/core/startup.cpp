#include "core/startup.h"

#include "core/console.h"
#include "core/excelguard.h"
#include "core/parquetbridge.h"

namespace tarvo {

namespace {

// The banner up to the loading line; "Welcome" follows once the program can be used.
void banner() {
    console::line(QStringLiteral("ℹ️  Tarvo 3.8.4 Data Analytics Software"));
    console::line(QStringLiteral("ℹ️  Tarvo 3.8.4 running..."));
    console::line(QStringLiteral(
        "ℹ️  Tarvo helps you analyze data and cross tables in a simple and orderly way, ¡without "
        "writing code! democratizing its use."));
    console::line(QStringLiteral(
        "ℹ️  Reduces data analysis time, allows documentating task and automates control processes "
        "with files from different sources. It generates the python code automatically."));
    console::line(QStringLiteral("⏳ Loading data analysis libraries...0"));
}

const QString kWelcome = QStringLiteral("🗨️  Welcome, enjoy your data analysis!");

// The interpreter with the data libraries and the Parquet engine; nullptr and the reason when
// they cannot be loaded.
std::unique_ptr<Interpreter> loadEngine(const InterpreterOptions& options, QString* error) {
    try {
        auto interpreter = std::make_unique<Interpreter>(options);
        interpreter->loadDataLibraries();
        installParquetEngine();
        installExcelGuard();
        return interpreter;
    } catch (const PyError& e) {
        *error = QStringLiteral("The data analysis libraries could not be loaded: ") + e.text();
        if (!e.traceback().isEmpty()) *error += u'\n' + e.traceback().trimmed();
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<Interpreter> startEngine(const InterpreterOptions& options, QStringList* held) {
    banner();
    QString error;
    std::unique_ptr<Interpreter> interpreter = loadEngine(options, &error);
    if (!interpreter) {
        console::line(kWelcome);
        console::line(QStringLiteral("❌ ") + error);
        return nullptr;
    }

    // The modelling libraries load on first use, so binding them costs next to nothing.
    const QString mlError = interpreter->loadModellingEnvironment();
    QStringList lines{kWelcome, QStringLiteral("🔧 Loading Tarvo Machine Learning Environment..."),
                      mlError.isEmpty()
                          ? QStringLiteral("✅ Tarvo Machine Learning Environment Ready.")
                          : QStringLiteral("⚠️ Error loading ML environment: ") + mlError};
    // Printed now, or handed back to be printed when the window is up; in order either way.
    if (held != nullptr) {
        *held += lines;
    } else {
        for (const QString& l : lines) console::line(l);
    }
    return interpreter;
}

std::unique_ptr<Interpreter> startEngineQuietly(const InterpreterOptions& options, QString* error) {
    std::unique_ptr<Interpreter> interpreter = loadEngine(options, error);
    if (interpreter) interpreter->loadModellingEnvironment();
    return interpreter;
}

}  // namespace tarvo
