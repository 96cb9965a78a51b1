/*
 * Fills a two-column, read-only table from the script log's rows and copies selected cells as
 * text. All cells are built once in the constructor; nothing here updates them afterwards. The
 * copy key and the context menu both go through copySelection, which puts the result of
 * selectedText on the clipboard.
 */
#include "window/codeview.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <algorithm>
#include <map>

namespace tarvo {

CodeView::CodeView(const QStringList& headers, const QList<int>& widths,
                   const std::vector<CodeRow>& rows, QWidget* parent)
    : QTableWidget(static_cast<int>(rows.size()), 2, parent)
{
    setObjectName(QStringLiteral("code_view"));
    setHorizontalHeaderLabels(headers);
    // Widths beyond the second column are ignored, and a shorter list leaves the remaining columns
    // at their default width.
    for (int c = 0; c < widths.size() && c < 2; ++c)
        setColumnWidth(c, widths[c]);
    verticalHeader()->setVisible(true);

    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setAcceptDrops(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setWordWrap(false);
    // 300 high is what it asks for (sizeHint); on a small screen it takes what the table area
    // has, rather than pushing the window past the screen's edge.
    setMinimumHeight(120);

    const QBrush grey(QColor(QStringLiteral("#D3D3D3")));
    const int lineHeight = fontMetrics().lineSpacing();
    const int usual = verticalHeader()->defaultSectionSize();
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const QString cells[2] = {rows[r].first, rows[r].second};
        // A multi-line entry is shown whole: its row grows with its lines.
        const int lines = static_cast<int>(std::max(cells[0].count(QLatin1Char('\n')),
                                                    cells[1].count(QLatin1Char('\n')))) + 1;
        // With a line height of 16, an entry with three line breaks has 4 lines and gets 4 * 16 +
        // 8 = 72 pixels. Single-line rows keep the default height.
        if (lines > 1)
            setRowHeight(r, std::max(usual, lines * lineHeight + 8));
        for (int c = 0; c < 2; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            if (!cells[c].trimmed().isEmpty())
                item->setBackground(grey);
            if (cells[c].contains(QLatin1Char('\n')))
                item->setToolTip(cells[c]);
            setItem(r, c, item);
        }
    }

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &CodeView::showMenu);
}

QString CodeView::selectedText() const
{
    // selectedIndexes() promises no order, so the nested maps sort the cells by row and then by
    // column. Unselected cells leave no gap: a row with only its second cell selected gives that
    // text without a leading tab.
    std::map<int, std::map<int, QString>> cells;
    for (const QModelIndex& idx : selectedIndexes())
        cells[idx.row()][idx.column()] = idx.data().toString();
    QStringList lines;
    for (const auto& [row, cols] : cells) {
        QStringList parts;
        for (const auto& [col, text] : cols)
            parts << text;
        lines << parts.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

void CodeView::copySelection() const
{
    QApplication::clipboard()->setText(selectedText());
}

void CodeView::keyPressEvent(QKeyEvent* e)
{
    // The base class would copy only the current cell, so the key is taken here before it gets
    // there.
    if (e->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    QTableWidget::keyPressEvent(e);
}

void CodeView::showMenu(const QPoint& pos)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("Copy"), this, &CodeView::copySelection);
    // The position arrives in viewport coordinates, which exclude the headers, so the viewport has
    // to do the mapping.
    menu.exec(viewport()->mapToGlobal(pos));
}

}  // namespace tarvo
