/*
 * Keeps the project's Python code as an ordered list of entries, each with a text, a tag and an
 * id. append and insert both pass through entry(), which settles the id and the form of comments.
 * The tag is a table's script name or a special mark, and is empty for shared statements;
 * tableViewRows, scriptText and replay select by it. writeScriptFile stands apart and puts a
 * finished text on disk.
 */
#include "core/scriptlog.h"

#include "core/codewriter.h"
#include "core/registry.h"

#include <QDir>
#include <QSaveFile>

#include <algorithm>

namespace tarvo {

// An entry starting with "#" is a comment: Run skips it whole. Comments carry outside text
// (file names, table names, stored logs), so they are kept on one line; otherwise a line break
// in such a text would start a statement that the script file runs while Run does not.
LogEntry ScriptLog::entry(const QString& text, const QString& tag, quint64 id) {
    // Id 0 asks for a new one; any other is kept, so an entry put back through insert() still
    // matches ids noted earlier, as in `failedLastRun`.
    if (id == 0) id = nextId_++;
    return {text.startsWith(u'#') ? code::comment(text) : text, tag, id};
}

void ScriptLog::append(const QString& text, const QString& tag) { entries_.push_back(entry(text, tag)); }

void ScriptLog::insert(qsizetype at, const std::vector<LogEntry>& added)
{
    // An index outside the log moves to the nearest end: -1 inserts before the first entry.
    at = std::clamp<qsizetype>(at, 0, static_cast<qsizetype>(entries_.size()));
    // Built before the insertion, so `added` may even be this log's own list without its iterators
    // becoming invalid.
    std::vector<LogEntry> kept;
    kept.reserve(added.size());
    for (const LogEntry& e : added)
        kept.push_back(entry(e.text, e.tag, e.id));
    entries_.insert(entries_.begin() + at, kept.begin(), kept.end());
}

// nextId_ runs on, so ids it gives later do not repeat those it gave to the cleared entries.
void ScriptLog::clear() { entries_.clear(); }

// The entries stay in the log, but replay skips this tag and scriptText can leave it out. The old
// tag is overwritten, so the log no longer tells whose they were.
void ScriptLog::markDeleted(const QString& scriptName) {
    for (auto& e : entries_)
        if (e.tag == scriptName)
            e.tag = kTagDeleted;
}

// Replay's isHeaderLine drops the first line and matches the others character by character. The
// time line must stay first, and changing another line, even a trailing space, makes copies in
// existing logs run as plain code instead of through bindHeaderLine.
QStringList ScriptLog::header(const QDateTime& started) {
    return {
        QStringLiteral("# Code: ") + started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
        QStringLiteral("import pandas as pd"),
        QStringLiteral("import numpy as np"),
        QStringLiteral("import dask.dataframe as dd"),
        QStringLiteral("from datetime import datetime, timedelta  # o usa pd.Timedelta"),
        QStringLiteral("from pdfminer.high_level import extract_text"),
        QStringLiteral("from dateutil.parser import parse "),
        QStringLiteral("numtab = 0"),
        QStringLiteral("contador = {}"),
        QStringLiteral("import pdfplumber"),
        QStringLiteral("from sklearn.model_selection import train_test_split, cross_val_score, KFold"),
        QStringLiteral("from sklearn.preprocessing import LabelEncoder, OneHotEncoder, StandardScaler, "
                       "MinMaxScaler"),
        QStringLiteral("from sklearn.metrics import accuracy_score, mean_squared_error, r2_score, "
                       "classification_report, confusion_matrix"),
        QStringLiteral("from sklearn.ensemble import RandomForestRegressor, RandomForestClassifier, "
                       "GradientBoostingRegressor, GradientBoostingClassifier"),
        QStringLiteral("from sklearn.linear_model import LinearRegression, LogisticRegression, Ridge, "
                       "Lasso"),
        QStringLiteral("from sklearn.svm import SVC, SVR"),
        QStringLiteral("from sklearn.tree import DecisionTreeClassifier, DecisionTreeRegressor"),
        QStringLiteral("from sklearn.naive_bayes import GaussianNB"),
        QStringLiteral("from sklearn.cluster import KMeans"),
        QStringLiteral("from sklearn.decomposition import PCA"),
        QStringLiteral("from sklearn.multioutput import MultiOutputRegressor, MultiOutputClassifier"),
        QStringLiteral("import matplotlib.pyplot as plt"),
        QStringLiteral("import seaborn as sns"),
        QStringLiteral("import scipy.stats as stats"),
        QStringLiteral("from scipy import optimize"),
        QStringLiteral("import joblib"),
    };
}

void ScriptLog::writeHeader(const QDateTime& started) {
    // A second call adds nothing, as the header alone exceeds five entries. A log of one to four
    // entries gets the header after them.
    if (entries_.size() >= 5)
        return;
    for (const QString& line : header(started))
        append(line);
}

std::vector<CodeRow> ScriptLog::fullViewRows() const {
    std::vector<CodeRow> rows;
    rows.reserve(entries_.size());
    for (const auto& e : entries_)
        rows.push_back({e.text, e.tag});
    return rows;
}

// Picks entries by name parts. For "3. ventas_norte", with 2 parts, the tags "ventas" and
// "costes_norte" share a word and are shown; "ventas_norte_x" has 3 parts and is not.
std::vector<CodeRow> ScriptLog::tableViewRows(const QString& corto) const {
    const QString scriptName = scriptNameOf(corto);
    const qsizetype parts = scriptName.split(u'_').size();
    // An empty word (from a doubled underscore) would occur inside every tag.
    const QStringList words = scriptName.split(u'_', Qt::SkipEmptyParts);

    std::vector<CodeRow> rows;
    for (const auto& e : entries_) {
        if (e.tag.isEmpty() || e.tag.split(u'_').size() > parts)
            continue;
        const bool shares = std::any_of(words.begin(), words.end(),
                                        [&](const QString& w) { return e.tag.contains(w); });
        if (shares)
            rows.push_back({e.tag, e.text});
    }
    return rows;
}

QString ScriptLog::scriptText(bool includeDeleted) const {
    QString out;
    for (const auto& e : entries_) {
        if (!includeDeleted && e.tag == kTagDeleted)
            continue;
        out += e.text;
        out += QLatin1String("\n\n");
    }
    return out;
}

// Returns an empty text on success, otherwise the message to show.
QString writeScriptFile(const QString& folder, const QString& projectName, const QString& text) {
    const QString fileName = projectName + QLatin1String(".py");
    const QString path = QDir(folder).filePath(fileName);
    // The name comes from a text box: a separator would silently write somewhere else.
    if (projectName.contains(u'/') || projectName.contains(QChar(0))
#ifdef Q_OS_WIN
        || projectName.contains(u'\\')
#endif
    )
        return QStringLiteral("Cannot write the script file %1: \"%2\" is not a valid file name")
            .arg(QDir::toNativeSeparators(path), fileName);

    // QSaveFile writes to a temporary file and replaces the target only on commit(), so an earlier
    // script survives a failed write.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Cannot write the script file %1: %2")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("Cannot write the script file %1: %2")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    return {};
}

}  // namespace tarvo
