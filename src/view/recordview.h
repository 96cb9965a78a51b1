#pragma once
// One row of a table as a vertical form in a window of its own: a label and a read-only text
// box per field, so long texts can be read whole. Boxes grow with the line breaks of their
// value, up to six lines; further lines scroll inside the box, further fields with the window.

#include <QStringList>
#include <QWidget>

class QPlainTextEdit;
class QLabel;
class QScrollArea;

namespace tarvo {

class RecordView : public QWidget {
    Q_OBJECT
public:
    // `labels` and `values` pair up by position.
    RecordView(const QStringList& labels, const QStringList& values, QWidget* parent = nullptr);

    // The label of the value at `position`: the field name there, or "Column <position+1>".
    static QString labelFor(const QStringList& fieldNames, int position);
    // Height of a value's box in lines: twice its line breaks plus one, at most six.
    static int boxLines(const QString& value);

    QScrollArea* canvas() const { return canvas_; }
    const QList<QLabel*>& labels() const { return labels_; }
    const QList<QPlainTextEdit*>& boxes() const { return boxes_; }

private:
    QScrollArea* canvas_ = nullptr;
    QList<QLabel*> labels_;
    QList<QPlainTextEdit*> boxes_;
};

}  // namespace tarvo
