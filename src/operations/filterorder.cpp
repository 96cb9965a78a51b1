/*
 * Builds pandas code as text and runs it in an engine scratch space to filter, sort or search a
 * table, or to fill or replace one field of it. For a selection, filterAndOrder and typedFilter
 * bind the table as `df`, leave the outcome in `_tarvo_rows` and read it back through rowsOf.
 * fillDown and replaceText instead bind the table under its script name, so that the line that
 * changes it can also be logged as it stands. Failures caught here come back as a Result carrying
 * the table's `corto`.
 */
#include "operations/filterorder.h"

#include "core/codewriter.h"
#include "core/frame.h"
#include "core/steps.h"
#include "core/workspace.h"
#include "operations/filterexpr.h"
#include "operations/scratch.h"

namespace tarvo {

namespace {

const QString kRows = QStringLiteral("_tarvo_rows");
const QString kDf = QStringLiteral("df");

// Keeps the rows of `df` that the mask `_tarvo_mask` selects. A boolean Series on the table's
// own index (missing counting as false, as `df.loc` reads it) gives kept rows, the table and the
// positions, so no row is copied (see takeRows in core/frame.h); any other mask is taken by
// `df.loc` as before.
const QString kKeep = QStringLiteral(
    "if isinstance(_tarvo_mask, pd.Series) and _tarvo_mask.index.equals(df.index) and "
    "(_tarvo_mask.dtype == bool or str(_tarvo_mask.dtype) == 'boolean'):\n"
    "    _tarvo_rows = (df, np.flatnonzero(_tarvo_mask.to_numpy() if _tarvo_mask.dtype == bool "
    "else _tarvo_mask.array.to_numpy(dtype=bool, na_value=False)))\n"
    "else:\n"
    "    _tarvo_rows = df.loc[_tarvo_mask]\n");

Result failed(const QString& corto, const QString& status, const QString& fileLine)
{
    Result out = Result::fail(status, fileLine);
    out.table = corto;
    return out;
}

Result changed(const QString& corto, const QString& status)
{
    Result out = Result::ok(status);
    out.show = Result::Show::Changed;
    out.table = corto;
    return out;
}

// The scratch must still hold both `df` and `_tarvo_rows`: the kept count comes from the rows and
// the total from `df`. An empty expression means no filter took part, so the entry text and the
// file line stay unset.
Result rowsOf(const QString& corto, Scratch& scratch, const QString& expression)
{
    Result out;
    out.show = Result::Show::Rows;
    out.table = corto;
    out.rows = scratch.get(kRows);
    if (!expression.isEmpty()) {
        out.entryText = expression;
        out.fileLine = filterLine(expression, rowCount(out.rows), scratch.length(kDf));
    }
    return out;
}

QString column(const QString& frame, const QString& field)
{
    return frame + u'[' + quoted(field) + u']';
}

}  // namespace

bool hasOrderRows(const PanelRows& rows)
{
    for (const PanelRow& r : rows)
        if (isOrderAction(r.action))
            return true;
    return false;
}

QString sortArguments(const PanelRows& rows)
{
    QStringList fields, flags;
    for (const PanelRow& r : rows) {
        if (!isOrderAction(r.action))
            continue;
        fields << r.field;
        flags << (r.action == QLatin1String("asc") ? QStringLiteral("True") : QStringLiteral("False"));
    }
    return QStringLiteral("by=") + code::listLiteral(fields) + QStringLiteral(",ascending=[") +
           flags.join(QLatin1String(", ")) + u']';
}

// Fields are cast to str first, so a number is found by its digits: "12" keeps a row holding 3125.
// The mask has one entry per row, true when at least one field matches.
QString searchMask(const QString& frame, const QString& text)
{
    return frame + QStringLiteral(".apply(lambda fila: fila.astype(str).str.contains(") +
           quoted(text) + QStringLiteral(", case=False).any(), axis=1)");
}

Result fillDown(const PanelRow& row, tabla& table, Workspace& ws)
{
    StepRecorder step(ws, QStringLiteral("fill"));
    step.setTarget(table);
    step.setParam(QStringLiteral("field"), row.field);
    const QString s = table.scriptName();
    // The line uses the script name, which is also the name bound in the scratch below, so what
    // runs and what is logged are one text.
    const QString line = column(s, row.field) + QStringLiteral(" = ") + column(s, row.field) +
                         QStringLiteral(".fillna(method='ffill')");
    try {
        Scratch scratch;
        scratch.bind(s, table.data);
        scratch.run(line);
    } catch (const PyError& e) {
        return failed(table.corto, QStringLiteral("Fillna: Error en el valor ingresado - ") + e.text(), {});
    }
    ws.log.append(QStringLiteral("# Fillna"), s);
    ws.log.append(line, s);
    // Reported after the table is shown again, so the user sees the fill went through.
    return changed(table.corto, QStringLiteral("Fillna: ") + row.field + QStringLiteral(" ok!"));
}

Result replaceText(const PanelRow& row, tabla& table, Workspace& ws)
{
    StepRecorder step(ws, QStringLiteral("replace"));
    step.setTarget(table);
    step.setParam(QStringLiteral("field"), row.field);
    QString value = prepareValue(row);
    value.remove(u'\'');
    // With the quotes gone, 'aa' by 'bb' splits into aa and bb. A value without " by " gives one
    // part; value(1) is then empty, so the old text is removed from the field.
    const QStringList parts = value.split(QStringLiteral(" by "));
    if (parts.size() > 2) {
        return failed(table.corto, kReplaceUsage, {});
    }
    const QString oldText = parts.value(0);
    const QString newText = parts.value(1);
    // Plain text, not a pattern, and values that are no text become missing: what the user is
    // told, and what the line does at replay.
    const QString s = table.scriptName();
    const QString line = column(s, row.field) + QStringLiteral(" = ") + column(s, row.field) +
                         QStringLiteral(".str.replace(") + quoted(oldText) + u',' + quoted(newText) +
                         QStringLiteral(", regex=False)");
    Scratch scratch;
    scratch.bind(s, table.data);
    scratch.run(line);  // a failure is the caller's to report
    // Logging waits until the run has succeeded, as in fillDown: an exception above skips both
    // lines, and filterAndOrder turns it into a failed Result.
    ws.log.append(QStringLiteral("# Replace"), s);
    ws.log.append(line, s);
    return changed(table.corto, QStringLiteral("!Replace: ") + oldText + QStringLiteral(" by ") +
                                    (parts.size() == 2 ? newText : QStringLiteral("''")) +
                                    QStringLiteral(" ok!"));
}

Result filterAndOrder(const PanelRows& rows, Workspace& ws)
{
    const QString corto = rows.empty() ? QString() : rows.front().tabla;
    QString errorLine = QStringLiteral("error: ");
    // Turns true once the engine lines have succeeded; the PyError handler reads it to decide
    // whether the error line names the expression. Both variables sit outside the try so that the
    // handlers can see them.
    bool selected = false;
    QString expression;
    try {
        const BuiltFilter built = buildFilter(rows, FilterForm::Panel);
        if (built.hadInList)
            errorLine += filterRowsText(rows, isFilterAction) + kInListHint;
        if (!built.refusal.isEmpty())
            return failed(corto, built.refusal, errorLine);

        tabla& table = ws.tablas.dframe(corto);
        // A stop row takes the whole call: its fill or replace is done, and no selection or sort
        // runs.
        if (built.stopRow >= 0) {
            const PanelRow& row = rows[static_cast<std::size_t>(built.stopRow)];
            return row.action == QLatin1String("FillNA") ? fillDown(row, table, ws)
                                                          : replaceText(row, table, ws);
        }

        const bool order = hasOrderRows(rows);
        Scratch scratch;
        scratch.bind(kDf, table.data);
        if (built.anyFilterRow) {
            expression = built.expression;
            if (expression.isEmpty())
                return failed(corto, QStringLiteral("The marks give no filter expression."), errorLine);
            if (!order) {
                // The grid reads the kept rows in place; nothing is copied to show them.
                scratch.run(QStringLiteral("_tarvo_mask = ") + expression + u'\n' + kKeep);
                selected = true;
                return rowsOf(corto, scratch, expression);
            }
            // Sorting needs a DataFrame to call sort_values on, and kKeep may leave a tuple of
            // table and positions, so this path takes the rows with df.loc.
            scratch.run(kRows + QStringLiteral(" = df.loc[") + expression + u']');
        } else {
            // This is a second name for the table, not a copy. sort_values returns a new frame, so
            // the registered table keeps its row order.
            scratch.run(kRows + QStringLiteral(" = df"));
        }
        if (order)
            scratch.run(kRows + QStringLiteral(" = ") + kRows + QStringLiteral(".sort_values(") +
                        sortArguments(rows) + u')');
        selected = true;
        return rowsOf(corto, scratch, built.anyFilterRow ? expression : QString());
    } catch (const PyError& e) {
        return failed(corto, e.text(), errorLine + (selected ? expression : QString()));
    } catch (const std::exception& e) {
        return failed(corto, QString::fromUtf8(e.what()), errorLine);
    }
}

Result typedFilter(const QString& text, const tabla& table,
                   const std::function<void(const QString&)>& progress)
{
    if (text.isEmpty() || text == QLatin1String("Filter...")) {
        Result out = Result::ok(QStringLiteral("Enter a Condition!"));
        out.show = Result::Show::Table;
        out.table = table.corto;
        return out;
    }
    const bool expression = text.contains(QLatin1String("df["));
    try {
        Scratch scratch;
        scratch.bind(kDf, table.data);
        if (expression) {
            // A row mask is kept as positions, like the panel's; what does not read as a value
            // on its own (a slice, "a:b") goes to `df.loc` as typed.
            try {
                // The newline before the closing parenthesis keeps a trailing # comment in the
                // typed text from swallowing it.
                scratch.run(QStringLiteral("_tarvo_mask = (") + text + QStringLiteral("\n)\n") + kKeep);
            } catch (const PyError& e) {
                // Python reports a SyntaxError before it runs a statement of the block, so the
                // retry starts from an unchanged scratch. Other errors go on to the outer handler.
                if (e.type() != QLatin1String("SyntaxError"))
                    throw;
                scratch.run(kRows + QStringLiteral(" = df.loc[") + text + u']');
            }
        } else {
            if (progress)
                progress(QStringLiteral("Filtering: '") + text + QStringLiteral("'  please wait...!"));
            scratch.run(kRows + QStringLiteral(" = df.loc[") + searchMask(kDf, text) + u']');
        }
        return rowsOf(table.corto, scratch, text);
    } catch (const PyError& e) {
        // The status gives the user the hint on how to write conditions, while the engine's own
        // message goes to the file line.
        const QString status = expression
                                   ? QStringLiteral("Error in ") + text + QStringLiteral(":  ") + kConditionsHint
                                   : QStringLiteral("Error: ") + kConditionsHint;
        return failed(table.corto, status, QStringLiteral("error: ") + e.text());
    }
}

}  // namespace tarvo
