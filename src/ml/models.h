#pragma once
// Dummy fields and the two model templates (nearest-neighbours classification, linear
// regression), without widgets. Each result is computed by running the very block of script
// lines it logs, in a scratch namespace where its source tables stand under their script names,
// so Run rebuilds the same table. Quality figures are the engine's own numbers.

#include "core/registry.h"
#include "core/result.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tarvo {

struct Workspace;

inline const QString kSelectTable = QStringLiteral("Select a table......");
inline const QString kSelectTarget = QStringLiteral("Select a target variable....");
inline const QString kRunError = QStringLiteral("Run: error: ");
inline const QString kNoPca = QStringLiteral("PCA could not reduce the dimensions to 2 or 3");
inline const QString kSelectPredictionTable = QStringLiteral("Select Table...");

// The Action of a row of the model-fields grid after one more click: "" -> "features" ->
// "target" -> "".
QString nextModelAction(const QString& action);

// "get Dummmies" on the table `sourceCorto`: text and category fields become 0/1 indicator
// fields of whole numbers (the first value of each left out). Registered under
// "Tables" by its signature and selected. A failure leaves registry and log as they were and
// reaches the console only (no status text).
Result getdummies(const QString& sourceCorto, Workspace& ws, const NodeInserter& insert);

// What the model buttons read from the window.
struct ModelInput {
    QString training;     // `corto` of the first table selected in the tree; empty for none
    QStringList features; // rows marked "features", in grid order
    QStringList targets;  // rows marked "target", in grid order
    QString prediction;   // `corto` chosen in the prediction table box; empty for none
    QString neighbours;   // the neighbours entry as it stands (its placeholder included)
};

// "Predict KNN": status "Training Accuracy:<A>  n_neighbors:<K>", the best count of the search
// on the file line. Red "Run: error: ..." on a failure; "Select a target variable...." without
// a target.
Result predictKnn(const ModelInput& in, Workspace& ws, const NodeInserter& insert);

// The chart of a linear regression without a prediction table.
struct RegressionChart {
    int dimensions = 2;          // 2: points and the regression line; 3: a 3-D scatter
    QString title;
    QString xLabel, yLabel, zLabel;  // 2-D: x and y; 3-D: x, y (second feature) and z (target)
    QString actualLabel;         // "Datos de prueba ..."
    QString predictedLabel;      // "Línea de regresión" / "Predicciones"
    std::vector<double> x, y;    // first (and second) feature of the test rows
    std::vector<double> actual;  // the test rows' (first) target
    std::vector<double> predicted;
};

struct RegressionOutcome {
    Result result;
    std::optional<RegressionChart> chart;
};

// "Linear Regression": with a prediction table its predictions, else the test rows with their
// predictions and a chart for one or two features.
RegressionOutcome linearRegression(const ModelInput& in, Workspace& ws, const NodeInserter& insert);

}  // namespace tarvo
