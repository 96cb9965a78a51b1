#pragma once
// The read-only grid that shows the script log: one row per entry (a multi-line block stays
// one row, as high as its lines), non-blank cells on grey, cells and rows selectable, "Copy" on
// the right-click menu.

#include "core/scriptlog.h"

#include <QTableWidget>
#include <vector>

namespace tarvo {

class CodeView : public QTableWidget {
    Q_OBJECT
public:
    CodeView(const QStringList& headers, const QList<int>& widths,
             const std::vector<CodeRow>& rows, QWidget* parent = nullptr);

    // Selected cells as tab-separated text, rows on separate lines.
    QString selectedText() const;
    void copySelection() const;

    // 1400 × 300 where there is room; a smaller window still shows it, with scroll bars.
    QSize sizeHint() const override { return {1400, 300}; }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void showMenu(const QPoint& pos);
};

}  // namespace tarvo
