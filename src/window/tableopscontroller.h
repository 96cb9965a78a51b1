#pragma once
// The table operations that read the field overview's marks and the tree's selection: Group by
// and Edit, Concat, Sample, Reset, column deletion and Type. The operations are the plain
// functions of groupby.h, editope.h, concat.h, sample.h, columns.h and typechange.h; this class
// gathers their inputs from the widgets and shows what they hand back.

#include <QObject>
#include <QString>
#include <functional>

namespace tarvo {

class FieldOverview;
class MainWindow;
struct EditMarks;
struct Workspace;

class TableOpsController : public QObject {
    Q_OBJECT
public:
    TableOpsController(Workspace& ws, MainWindow& window, FieldOverview& overview);
    ~TableOpsController() override;

    // "Delete" while it is not set to column deletion removes the selected condition; the
    // conditions controller puts that operation here.
    std::function<void()> deleteCondition;

    void groupby();     // "Group | agg"
    void makeConcat();  // "Concat"
    void sample();      // "Sample", with the sample-size entry
    void reset();       // "Reset"
    void deleteSelected();  // "Delete": the focused column or the condition
    void deletecol();
    void changetype();  // "Type"
    // "Edit..." of the tree menu: selects the source of the first selected table at once or
    // after 100 ms, and restores the marks that made it 1,500 ms after the start.
    void editope();
    // Edit's two delays are multiplied by this (tests shorten them instead of sleeping).
    double editDelayScale = 1.0;

private:
    void applyMarks(const EditMarks& marks);
    std::function<void(const QString&)> progress();

    Workspace& ws_;
    MainWindow& win_;
    FieldOverview& overview_;
    // Only the latest Edit's timers act: an Edit started again before the marks came back
    // must not have the earlier table's marks land on the panel.
    int editRun_ = 0;
};

}  // namespace tarvo
