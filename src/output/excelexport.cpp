/*
 * Turns one table into an .xlsx workbook through libxlsxwriter and reports the outcome as a
 * Result. toExcel looks the table up, times the work and logs the export line after a successful
 * save, while writeExcelWorkbook checks the size, fills the sheets and moves the finished file
 * into place. The replay hook calls writeExcelWorkbook directly and so skips that logging. The
 * references are built before the first sheet is written, because the data sheet takes its column
 * colours from them and the Graph sheet is drawn from them.
 */
#include "output/excelexport.h"

#include "core/codewriter.h"
#include "core/interpreter.h"
#include "core/replay.h"
#include "core/steps.h"
#include "core/workspace.h"
#include "output/excelsheets.h"
#include "output/exportname.h"
#include "output/xlsxdata.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <system_error>

namespace tarvo {

namespace {

QString localeNumber(qint64 n) { return QLocale(QLocale::English).toString(n); }

// toExcel also tests for this prefix to tell a failed save from an earlier failure, so both places
// must keep using the one constant.
const QString kSaveFailure = QStringLiteral("❌ Error saving Excel file: ");

// Formats of the small sheets, one per distinct style.
class StyleBook {
public:
    // The formats belong to the workbook and are freed with it, so a StyleBook must not be used
    // after the workbook is closed.
    explicit StyleBook(lxw_workbook* wb) : wb_(wb) {}
    lxw_format* of(const CellStyle& s)
    {
        // A plain style gets no format at all, and writeSmallSheet relies on that null to skip
        // cells with neither content nor style.
        if (!s.bold && s.size == 0 && !s.fill && !s.framed && !s.whiteText)
            return nullptr;
        const auto key = s.key();
        auto it = cache_.find(key);
        if (it != cache_.end())
            return it->second;
        lxw_format* f = workbook_add_format(wb_);
        if (s.bold) format_set_bold(f);
        if (s.size > 0) format_set_font_size(f, s.size);
        if (s.fill) {
            format_set_pattern(f, LXW_PATTERN_SOLID);
            format_set_bg_color(f, static_cast<lxw_color_t>(*s.fill));
        }
        if (s.framed) format_set_border(f, LXW_BORDER_THIN);
        if (s.whiteText) format_set_font_color(f, LXW_COLOR_WHITE);
        return cache_.emplace(key, f).first->second;
    }

private:
    lxw_workbook* wb_;
    std::map<decltype(CellStyle{}.key()), lxw_format*> cache_;
};

// Cells go out row by row in ascending order, which the constant-memory mode chosen below
// requires: a row is flushed once a later one is started.
void writeSmallSheet(lxw_worksheet* ws, StyleBook& styles, const SmallSheet& s)
{
    worksheet_gridlines(ws, LXW_HIDE_ALL_GRIDLINES);
    for (const auto& [col, width] : s.widths)
        worksheet_set_column(ws, static_cast<lxw_col_t>(col), static_cast<lxw_col_t>(col), width, nullptr);
    for (const auto& [row, cells] : s.rows())
        for (const auto& [col, cell] : cells) {
            lxw_format* f = styles.of(cell.style);
            const auto r = static_cast<lxw_row_t>(row);
            const auto c = static_cast<lxw_col_t>(col);
            // A number wins over text in the same cell. An empty cell is still written when it has
            // a style, so that a bare colour swatch or frame shows.
            if (cell.number)
                worksheet_write_number(ws, r, c, *cell.number, f);
            else if (!cell.text.isEmpty())
                worksheet_write_string(ws, r, c, cell.text.toUtf8().constData(), f);
            else if (f != nullptr)
                worksheet_write_blank(ws, r, c, f);
        }
}

// A workbook being written under a temporary name beside its file; freed, and its file removed,
// unless it was saved and moved into place.
struct WorkbookFile {
    // Set before the workbook is started, so that an exception at a later point still gets the
    // file removed.
    QString tempPath;
    lxw_workbook* wb = nullptr;
    bool placed = false;
    ~WorkbookFile()
    {
        if (wb != nullptr)
            lxw_workbook_free(wb);
        if (!placed && !tempPath.isEmpty())
            QFile::remove(tempPath);
    }
};

// A free name beside `path`. The file itself is made by the writer, so it gets the usual
// permissions rather than a temporary file's private ones.
QString freeNameBeside(const QString& path)
{
    // Using the target's own folder keeps the later rename within one file system, and opening the
    // probe fails early when the folder cannot be written.
    QTemporaryFile probe(path + QStringLiteral(".XXXXXX.part"));
    if (!probe.open())
        throw std::runtime_error(QStringLiteral("%1: %2").arg(path, probe.errorString()).toStdString());
    return probe.fileName();  // removed again when `probe` goes
}

}  // namespace

// The replay hook recognises an export by comparing a log entry with this text, so a change of
// wording stops lines logged earlier from matching.
QString excelExportLine(const tabla& t)
{
    const QString s = t.scriptName();
    return s + QStringLiteral(".to_excel(") + code::literal(exportFileName(t.corto, QStringLiteral(".xlsx"))) +
           QStringLiteral(",sheet_name=") + code::literal(excelSheetName(t.corto)) + u')';
}

Result writeExcelWorkbook(const tabla& t, const Workspace& ws, const ExcelOptions& o)
{
    auto progress = [&](const QString& text) {
        if (o.progress)
            o.progress(text);
    };
    try {
        const xlsx::FrameShape shape = xlsx::shapeOf(t.data);
        const ExcelLimits& lim = o.limits;
        // The extra one is the field-name row or the row-label column: with the default limits
        // 1,048,575 records and 16,383 fields still fit.
        if (shape.rows + 1 > lim.sheetRows || shape.fields.size() + 1 > lim.sheetColumns) {
            return Result::fail(
                QStringLiteral("❌ %1 has %2 records and %3 fields, more than an Excel sheet holds "
                               "(%4 rows and %5 columns, one of each for the field names and the "
                               "row labels). Export it with \"To CSV...\" instead, or filter it first.")
                    .arg(t.corto, localeNumber(shape.rows), localeNumber(shape.fields.size()),
                         localeNumber(lim.sheetRows), localeNumber(lim.sheetColumns)));
        }
        // Toggled after the size check, so a table refused for its size keeps its mark unchanged.
        if (o.toggleMark)
            o.toggleMark(t.corto);

        const QString fileName = exportFileName(t.corto, QStringLiteral(".xlsx"));
        const QString sheetName = excelSheetName(t.corto);
        const QString path = QDir::current().absoluteFilePath(fileName);
        // The limit itself is included: by default 500,000 rows are still documented and 500,001
        // get the data sheet alone.
        const bool documented = shape.rows <= lim.documentedRows;
        progress(QStringLiteral("Creating excel sheet: ") + t.corto);

        WorkbookFile file;
        file.tempPath = freeNameBeside(path);
        const QByteArray tempPath = QFile::encodeName(file.tempPath);
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;  // rows go to disk as they are written
        options.use_zip64 = LXW_TRUE;        // big sheets pass 4 GB of XML before compression
        file.wb = workbook_new_opt(tempPath.constData(), &options);
        if (file.wb == nullptr)
            throw std::runtime_error("The workbook could not be started.");
        lxw_worksheet* data = workbook_add_worksheet(file.wb, sheetName.toUtf8().constData());
        if (data == nullptr)
            throw std::runtime_error(QStringLiteral("Invalid sheet name: %1").arg(sheetName).toStdString());

        Result out;
        if (documented) {
            const QString title = historyTitle(o.projectName, o.date.toString(Qt::ISODate));
            References refs = buildReferences(ws, t, title);
            // Either limit is enough: by default 20,000 rows with 80 fields are coloured field by
            // field, while 20,001 rows or 81 fields switch to one fill per run of equal colours.
            const bool runsOnly = shape.rows > lim.runColouringRows || shape.fields.size() > lim.runColouringFields;
            worksheet_gridlines(data, LXW_HIDE_ALL_GRIDLINES);
            xlsx::writeDataSheet(file.wb, data, t.data, fieldFills(shape.fields, refs.fieldColours, runsOnly));
            progress(QStringLiteral("Creating reference sheet: ") + t.corto);
            StyleBook styles(file.wb);
            writeSmallSheet(workbook_add_worksheet(file.wb, "References"), styles, refs.sheet);
            progress(QStringLiteral("Applying colors to specified columns: ") + t.corto);
            progress(QStringLiteral("Creating a Graph sheet based on Table History: ") + t.corto);
            writeSmallSheet(workbook_add_worksheet(file.wb, "Graph"), styles, buildGraph(ws.tablas, refs, title));
            out.console = refs.console;
        } else {
            xlsx::writeDataSheet(file.wb, data, t.data, {});
            progress(QStringLiteral("Creating reference sheet: ") + t.corto);
        }

        // Saving: the file takes its place only once it is whole.
        const lxw_error saved = workbook_close(file.wb);
        // workbook_close frees the workbook even when it fails, so the pointer is cleared to keep
        // the destructor from freeing it again.
        file.wb = nullptr;
        QString failure;
        if (saved != LXW_NO_ERROR) {
            failure = QString::fromUtf8(lxw_strerror(saved));
        } else {
            std::error_code ec;
            // Replaces an existing file of that name. The error_code form does not throw on a
            // failed rename; `placed` then stays false and the destructor removes the temporary
            // file.
            std::filesystem::rename(std::filesystem::path(tempPath.toStdString()),
                                    std::filesystem::path(QFile::encodeName(path).toStdString()), ec);
            if (ec)
                failure = QString::fromLocal8Bit(ec.message().c_str());
            else
                file.placed = true;
        }
        if (!failure.isEmpty()) {
            Result bad = Result::fail(kSaveFailure + failure);
            bad.console = out.console;
            return bad;
        }
        out.status = QStringLiteral("✅ Excel '") + fileName + QStringLiteral("' was created successfully and is ready to open.");
        out.colour = Result::Colour::Black;
        out.console << QStringLiteral("ℹ️ Excel written: ") + QDir::toNativeSeparators(path);
        return out;
    } catch (const PyError& e) {
        return Result::fail(e.text());
    } catch (const std::exception& e) {
        return Result::fail(QString::fromUtf8(e.what()));
    }
}

Result toExcel(const QString& corto, Workspace& ws, const ExcelOptions& o)
{
    StepRecorder step(ws, QStringLiteral("export"));
    step.setTarget(corto);
    step.setParam(QStringLiteral("format"), QStringLiteral("xlsx"));
    QElapsedTimer timer;
    timer.start();
    ws.log.append(QStringLiteral("# toExcel"));
    // Reads the timer when called, not when defined: 1234 ms gives "1.23".
    auto elapsed = [&] {
        return QStringLiteral("⏱ Tiempo total guardar excel: %1 segundos")
            .arg(static_cast<double>(timer.elapsed()) / 1000.0, 0, 'f', 2);
    };
    const tabla* t = nullptr;
    try {
        if (corto.isEmpty())
            throw std::runtime_error("Select a table in the navigation tree first.");
        // Points into the registry, so the table must stay registered until its export line is
        // logged below.
        t = &ws.tablas.dframe(corto);
    } catch (const PyError& e) {
        return Result::fail(e.text());
    } catch (const std::exception& e) {
        return Result::fail(QString::fromUtf8(e.what()));
    }
    Result out = writeExcelWorkbook(*t, ws, o);
    // A file that never took its place (the sheet-size check, a failed start) has no timing
    // line, as before the split; a failed save has one.
    if (out.failed() && !out.status.startsWith(kSaveFailure))
        return out;
    out.console << elapsed();
    if (out.failed())
        return out;
    // Reached only after a successful save, because a replay rewrites the workbook for such a
    // line.
    ws.log.append(excelExportLine(*t), t->scriptName());
    return out;
}

ReplayExport excelReplayExport(const Workspace& ws, std::function<QString()> projectName)
{
    ReplayExport hook;
    hook.isExport = [](const tabla& t, const QString& text) { return text == excelExportLine(t); };
    // Captures the workspace by reference, so it must outlive the hook. The options are built anew
    // for each write, which gives the date and the project name as they stand at that moment.
    hook.write = [&ws, projectName = std::move(projectName)](const tabla& t) {
        ExcelOptions options;
        if (projectName)
            options.projectName = projectName();
        return writeExcelWorkbook(t, ws, options);
    };
    return hook;
}

}  // namespace tarvo
