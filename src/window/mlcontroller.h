#pragma once
// The model templates on the window: the "Machine Learning" menu opens the nearest-neighbours
// or the linear-regression template over the model-fields grid `compa4`, where clicks mark
// fields as features or target; "get Dummmies", "Predict KNN" and "Linear Regression" run the
// operations of ml/models.h and show their results.

#include "window/panelwidgets.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QTreeWidgetItem;
class QToolButton;

namespace tarvo {

class FieldOverview;
class MainWindow;
class RegressionChartWindow;
struct Workspace;

class MlController : public QObject {
    Q_OBJECT
public:
    MlController(Workspace& ws, MainWindow& window, ModelWidgets ui, FieldOverview& overview);
    ~MlController() override;

    // Opens a template: "knn" or "linreg".
    void clabintemplate(const QString& mode);
    // Empty while no template is open.
    const QString& mode() const { return mode_; }
    // Hides the template and shows the selected table's field overview again.
    void closeTemplate();

    void mostrarCompa4(const QString& corto);
    void on_tree_click_4(QTreeWidgetItem* item);
    void actions_tables_4(QTreeWidgetItem* item);
    void getdummies();
    void Predictknn();
    void linearRegression();

    // Regression charts still open, oldest first.
    QList<RegressionChartWindow*> chartWindows() const;
    QToolButton* closeButton() const { return close_; }

private:
    void disableOperations();

    Workspace& ws_;
    MainWindow& win_;
    ModelWidgets ui_;
    FieldOverview& overview_;
    QString mode_;
    QToolButton* close_ = nullptr;
    QList<QPointer<RegressionChartWindow>> charts_;
};

}  // namespace tarvo
