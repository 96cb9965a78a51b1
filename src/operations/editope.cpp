/*
 * Reopens a derived table for editing by reading back the signature stored with it. parseSignature
 * splits the text into a kind, a source table and the field lists. editope looks up the source and
 * plans its selection. continuar_groupby then needs the panel to list that source, and puts the
 * actions back on its rows. Text that cannot be read ends up in the parts' error field, so the
 * kind is still known and the matching controls can be enabled.
 */
#include "operations/editope.h"

#include "core/workspace.h"

namespace tarvo {

namespace {

using Kind = SignatureParts::Kind;

// A text literal stands between these two pieces. Both must equal, character for character, what
// the search writes; otherwise the filter entry shows the whole expression instead of the searched
// text.
const QString kSearchHead = QStringLiteral("apply(lambda fila: fila.astype(str).str.contains(");
const QString kSearchTail = QStringLiteral(", case=False).any(), axis=1)");

// Extract signatures: "Filter|C|<filter>", " Extract|C|<list>", " Order|C|<list><list>", in
// this order, each optional. The filter is free text (it may hold "|" or even " Order|"), so the
// parts are taken from the end, and a part counts only when its lists read completely.
void readExtract(const QString& ope, SignatureParts& p)
{
    QString rest = ope;
    // Takes one named part off the end of rest. The read callbacks throw before they store
    // anything, so a rejected part leaves p unchanged and its text stays in rest.
    auto cut = [&](const QString& name, const auto& read) {
        const QString marker = name + u'|' + p.source + u'|';
        qsizetype at = rest.lastIndexOf(u' ' + marker);
        qsizetype start = at + 1 + marker.size();
        // The part that opens the signature has no blank before it, so it is matched at the start
        // instead.
        if (at < 0) {
            if (!rest.startsWith(marker))
                return;
            at = 0;
            start = marker.size();
        }
        try {
            read(rest.mid(start));
        } catch (const LiteralError&) {
            return;  // not a part of ours: text of the filter
        }
        rest.truncate(at);
    };
    // Parts come off from right to left. "Filter|C|df['a']>1 Extract|C|['a']
    // Order|C|['a']['desc']" loses its Order part, then its Extract part, which leaves
    // "Filter|C|df['a']>1".
    cut(QStringLiteral("Order"), [&](const QString& tail) {
        LiteralReader r(tail);
        QStringList fields = r.textList();
        QStringList orders = r.textList();
        if (!r.atEnd() || fields.size() != orders.size())
            throw LiteralError("not an order");
        // Two lists of equal length could also occur in filter text; only these direction words
        // make them an order.
        for (const QString& o : orders)
            if (o != QLatin1String("asc") && o != QLatin1String("desc"))
                throw LiteralError("not an order");
        p.orderFields = fields;
        p.orders = orders;
    });
    cut(QStringLiteral("Extract"), [&](const QString& tail) {
        p.extractFields = readTextList(tail);
        p.extractText = tail.trimmed();
    });
    const QString filterMarker = QStringLiteral("Filter|") + p.source + u'|';
    // With the other parts gone, all that follows the marker is the filter, including bars and
    // blanks.
    if (rest.startsWith(filterMarker)) {
        p.hasFilter = true;
        p.filter = rest.mid(filterMarker.size());
        // A search text was written as the row test that searches it; the entry gets the text back.
        if (p.filter.startsWith(kSearchHead) && p.filter.endsWith(kSearchTail)) {
            try {
                p.filter = readText(p.filter.mid(kSearchHead.size(),
                                                 p.filter.size() - kSearchHead.size() - kSearchTail.size()));
                p.searchText = true;
            } catch (const LiteralError&) {
                // an expression that merely looks like it: keep it as written
            }
        }
    } else if (!rest.trimmed().isEmpty()) {
        p.error = QStringLiteral("unexpected text: ") + rest;
    }
}

void readGroupBy(const QString& body, SignatureParts& p)
{
    // A first estimate, since a field name may itself contain "agg:". Once the list has been read,
    // the reader's position gives the real border and both texts are set again.
    const qsizetype agg = body.indexOf(QLatin1String("agg:"));
    // What the console shows, even when the lists do not read.
    p.groupText = (agg < 0 ? body : body.left(agg)).trimmed();
    p.mappingText = agg < 0 ? QString() : body.mid(agg + 4).trimmed();
    LiteralReader r(body);
    p.groupFields = r.textList();
    p.groupText = body.left(r.pos()).trimmed();
    if (r.startsWith(QStringLiteral("agg:"))) {
        p.mappingText = body.mid(r.pos()).trimmed();
        p.mapping = readMapping(p.mappingText);
    } else {
        // Any "agg:" found earlier lay inside a field name, so the estimated mapping text is
        // dropped.
        p.mappingText.clear();
        if (!r.atEnd())
            throw LiteralError(QStringLiteral("unexpected text at position %1 of %2").arg(r.pos()).arg(body).toStdString());
    }
}

// Answers without throwing, so that editope can leave quietly when an unknown word names no table,
// while a missing source of a known operation is reported as a failure.
bool hasTable(const Workspace& ws, const QString& corto)
{
    for (const auto& r : ws.tablas.records())
        if (r->corto == corto)
            return true;
    return false;
}

}  // namespace

SignatureParts parseSignature(const QString& ope)
{
    SignatureParts p;
    const QString t = ope.trimmed();
    const qsizetype bar1 = t.indexOf(u'|');
    // Without a bar there is no operation to read, and the parts go back as they were constructed.
    if (bar1 < 0 || t.startsWith(QLatin1String("# file_path: ")))
        return p;
    p.word = t.left(bar1).trimmed();
    const qsizetype bar2 = t.indexOf(u'|', bar1 + 1);
    // For "Group by|C|['a']" the word is "Group by", the source C and the body ['a']. A concat
    // signature lists several tables, and the first one becomes the source.
    p.source = (bar2 < 0 ? t.mid(bar1 + 1) : t.mid(bar1 + 1, bar2 - bar1 - 1)).trimmed();
    const QString body = bar2 < 0 ? QString() : t.mid(bar2 + 1);
    try {
        if (p.word == QLatin1String("Filter") || p.word == QLatin1String("Extract") ||
            p.word == QLatin1String("Order")) {
            // The kind is set before the lists are read, here and in the other branches, so it
            // survives a LiteralError. readExtract gets the whole text because its parts carry
            // their own markers.
            p.kind = Kind::Extract;
            readExtract(t, p);
        } else if (p.word == QLatin1String("Group by")) {
            p.kind = Kind::GroupBy;
            readGroupBy(body, p);
        } else if (p.word == QLatin1String("agg")) {
            p.kind = Kind::Agg;
            p.mappingText = body.trimmed();
            p.mapping = readMapping(p.mappingText);
        } else if (p.word == QLatin1String("concat")) {
            p.kind = Kind::Concat;
            const qsizetype cols = t.lastIndexOf(QLatin1String("|columns["));
            if (cols < 0)
                throw LiteralError("no columns part");
            // In "concat|a|b|columns[0, 2]" the text between the first bar and "|columns[" is
            // "a|b", which gives two tables. Adding 8 skips "|columns" and leaves the reader on
            // the opening bracket.
            p.tables = t.mid(bar1 + 1, cols - bar1 - 1).split(u'|');
            LiteralReader r(t, cols + 8);
            p.positions = r.intList();
            if (!r.atEnd())
                throw LiteralError("unexpected text after the columns");
        } else if (p.word == QLatin1String("sample")) {
            p.kind = Kind::Sample;
        } else if (p.word == QLatin1String("Merge")) {
            p.kind = Kind::Merge;
        } else {
            p.kind = Kind::Other;
        }
    } catch (const LiteralError& e) {
        p.error = QString::fromUtf8(e.what());
    }
    return p;
}

EditPlan editope(const Workspace& ws, const QString& selected)
{
    EditPlan plan;
    if (selected.isEmpty())
        return plan;
    const tabla* d = nullptr;
    const tabla* source = nullptr;
    try {
        d = &ws.tablas.dframe(selected);
        plan.parts = parseSignature(d->ope);
        if (plan.parts.kind == Kind::None)
            return plan;  // an imported table: nothing to reopen
        // A signature of no operation that merely holds a bar (a folder path, an assistant's code
        // line) names no table: nothing to reopen, as for an imported table.
        if (plan.parts.kind == Kind::Other && !hasTable(ws, plan.parts.source))
            return plan;
        source = &ws.tablas.dframe(plan.parts.source);
    } catch (const NotFoundError& e) {
        plan.result = Result::fail(QString::fromUtf8(e.what()));
        return plan;
    }
    // Set only once both the table and its source have been found; continuar_groupby restores
    // nothing without it.
    plan.act = true;

    // The length test is needed because contains also accepts an empty text or a run such as "ge".
    // A source of another kind leaves the delay at its default, and a negative delay means no
    // selection is requested.
    static const QString delayed = QStringLiteral("jgecs");
    if (source->tipo == QLatin1String("t"))
        plan.selectDelayMs = 0;
    else if (source->tipo.size() == 1 && delayed.contains(source->tipo))
        plan.selectDelayMs = 100;
    if (plan.selectDelayMs >= 0)
        plan.result.selecting(branchForKind(source->tipo), source->corto);

    switch (plan.parts.kind) {
    case Kind::Extract:
    case Kind::GroupBy:
        break;
    // The source is still selected for these kinds; only the status text and its colour are added
    // to the result.
    default:
        plan.result.status = QStringLiteral("Edit: the marks of a %1 table are not restored.").arg(plan.parts.word);
        plan.result.colour = Result::Colour::Black;
        break;
    }
    return plan;
}

// Works on a copy of the rows, so each early return hands back the panel as it was given.
EditMarks continuar_groupby(const EditPlan& plan, const PanelRows& rows)
{
    EditMarks m;
    m.rows = rows;
    if (!plan.act)
        return m;
    const SignatureParts& p = plan.parts;
    if (p.kind != Kind::Extract && p.kind != Kind::GroupBy)
        return m;

    // Controls are enabled before the error check, so the operation can still be marked by hand
    // when its signature does not read.
    if (p.kind == Kind::Extract)
        m.enableExtractOrder = true;
    else
        m.enableGroupBy = true;
    QStringList& console = m.result.console;
    // Printed ahead of the error check because readGroupBy fills both texts even when the lists
    // fail to read.
    if (p.kind == Kind::GroupBy)
        console << QStringLiteral("Groupby: ") + p.groupText << QStringLiteral("Agg: ") + p.mappingText;
    if (!p.error.isEmpty()) {
        console << QStringLiteral("Error al interpretar los campos: ") + p.error;
        return m;
    }
    // Marks go only to the source's own rows: if the panel lists another table, the source could
    // not be selected and its marks would land on fields that merely share a name.
    if (rows.empty() || rows.front().tabla != p.source) {
        console << QStringLiteral("⚠️ Edit: the field overview does not list ") + p.source +
                       QStringLiteral("; no marks restored.");
        return m;
    }

    auto set = [&](PanelRow& r, const QString& action) {
        r.action = action;
        m.changed = true;
    };
    if (p.kind == Kind::Extract) {
        if (p.hasFilter)
            m.filterEntry = p.filter;
        for (PanelRow& r : m.rows) {
            if (p.word == QLatin1String("Filter") && !p.extractText.isEmpty())
                console << QStringLiteral("extract: ") + p.extractText;
            if (p.extractFields.contains(r.field))
                set(r, QStringLiteral("extract"));
            // A row holds one action, so an order replaces the extract mark: a field that is both
            // extracted and ordered descending ends as "desc".
            const qsizetype at = p.orderFields.indexOf(r.field);
            if (at >= 0)
                set(r, p.orders.at(at));
        }
        return m;
    }
    for (PanelRow& r : m.rows) {
        // Grouping takes precedence: a field that also appears in the mapping is shown as
        // "groupby".
        if (p.groupFields.contains(r.field)) {
            set(r, QStringLiteral("groupby"));
            continue;
        }
        // Only the first function fits on the row, so a mapping of x to sum and mean restores
        // "sum". Entries without functions are passed over.
        for (const auto& [field, functions] : p.mapping)
            if (field == r.field && !functions.isEmpty()) {
                set(r, functions.first());
                break;
            }
    }
    return m;
}

}  // namespace tarvo
