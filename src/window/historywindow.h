#pragma once
// The window that lists a table's history: one block per table of the chain that produced it,
// with the colour icons of its source tables, the parts of its signature, its record count and
// the new fields and conditions defined on it; "Generate PDF" below writes the same as a report.

#include <QWidget>
#include <functional>

class QPushButton;
class QScrollArea;

namespace tarvo {

class Icons;
struct Workspace;

class HistoryWindow : public QWidget {
    Q_OBJECT
public:
    HistoryWindow(const Workspace& ws, Icons& icons, const QString& corto,
                  QWidget* parent = nullptr);

    const QString& table() const { return corto_; }
    QScrollArea* body() const { return body_; }
    QPushButton* pdfButton() const { return pdf_; }
    // The entry blocks, in order; each carries its background in the property "background".
    QList<QWidget*> entries() const;

Q_SIGNALS:
    void generatePdf(const QString& corto);

private:
    QString corto_;
    QScrollArea* body_ = nullptr;
    QPushButton* pdf_ = nullptr;
};

}  // namespace tarvo
