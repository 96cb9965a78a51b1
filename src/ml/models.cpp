#include "ml/models.h"

#include "core/branch.h"
#include "core/codewriter.h"
#include "core/interpreter.h"
#include "core/steps.h"
#include "core/workspace.h"
#include "operations/derived.h"

#include <QStringList>
#include <limits>
#include <stdexcept>

namespace tarvo {

namespace {

const QString kTablesBranch = branchId(Branch::Tables);

// The columns `cols` of the frame `var`: a Series for one name, a frame for several.
QString columnsOf(const QString& var, const QStringList& cols)
{
    if (cols.size() == 1)
        return var + u'[' + code::literal(cols.front()) + u']';
    return var + u'[' + code::listLiteral(cols) + u']';
}

// scikit-learn does not know pandas' missing value: nullable integer and boolean columns become
// numpy ones inside the block (floats where a value is missing), so replay converts alike.
const QString kPlano = QStringLiteral(
    "_plano = lambda s: s.astype('float64' if s.isna().any() else "
    "str(s.dtype).lower().replace('boolean', 'bool')) "
    "if isinstance(s.dtype, pd.api.extensions.ExtensionDtype) and s.dtype.kind in 'iub' else s");

// `expr` (a Series for one column, else a frame) with its columns made plain.
QString plano(const QString& expr, qsizetype columns)
{
    return columns == 1 ? QStringLiteral("_plano(") + expr + u')' : expr + QStringLiteral(".apply(_plano)");
}

// The training features: the marked ones, or every field but the targets.
QString trainingFeatures(const QString& t, const ModelInput& in)
{
    if (!in.features.isEmpty())
        return t + u'[' + code::listLiteral(in.features) + QStringLiteral("].apply(_plano)");
    return t + QStringLiteral(".drop(columns=") + code::listLiteral(in.targets) +
           QStringLiteral(").apply(_plano)");
}

// The prediction table's features: the marked ones, or all of its fields but the targets (a
// prediction table may carry them, and the model was trained without them).
QString predictionFeatures(const QString& p, const ModelInput& in)
{
    if (!in.features.isEmpty())
        return p + u'[' + code::listLiteral(in.features) + QStringLiteral("].apply(_plano)");
    return p + QStringLiteral(".drop(columns=") + code::listLiteral(in.targets) +
           QStringLiteral(", errors='ignore').apply(_plano)");
}

QString targetsOf(const QString& t, const ModelInput& in)
{
    return plano(columnsOf(t, in.targets), in.targets.size());
}

// `r[<targets>] = <value>`, a Series for one target, a frame for several.
QString assignTargets(const QString& r, const QStringList& names, const QString& value)
{
    return columnsOf(r, names) + QStringLiteral(" = ") + value;
}

QString firstPart(const QString& scriptName) { return scriptName.section(u'_', 0, 0); }

QString text(Scratch& scratch, const QString& expr)
{
    return Interpreter::instance().str(scratch.eval(expr));
}

// A column of numbers from the engine, as doubles.
std::vector<double> numbers(Scratch& scratch, const QString& expr)
{
    const QString joined = text(scratch, QStringLiteral("'\\x1f'.join(map(repr, np.asarray(") + expr +
                                             QStringLiteral(", dtype=float).ravel().tolist()))"));
    std::vector<double> out;
    if (joined.isEmpty())
        return out;
    const QStringList parts = joined.split(QChar(0x1f));
    out.reserve(static_cast<std::size_t>(parts.size()));
    for (const QString& p : parts) {
        bool ok = false;
        const double v = p.toDouble(&ok);
        out.push_back(ok ? v : std::numeric_limits<double>::quiet_NaN());
    }
    return out;
}

// Node of a model result: under "Tables", with a table's colour icon; at the end of the branch
// unless the window places it beside its source.
NodeRequest tableNode(int colour)
{
    NodeRequest node;
    node.parentId = kTablesBranch;
    node.position = -1;
    node.icon = colour;
    return node;
}

const tabla& requireTable(const Workspace& ws, const QString& corto, const QString& missing)
{
    if (corto.isEmpty())
        throw std::runtime_error(missing.toStdString());
    return ws.tablas.dframe(corto);
}

// The script name a result is registered under: `nombre`, unless another result already goes
// by it (results of other sources or settings are named alike); then "<nombre>_2", "_3", ...
// Run rebuilds each table from the lines tagged with its script name, so two tables must never
// share one. A result replacing its earlier self keeps that one's name.
QString freeName(const Registry& tablas, const QString& nombre, const QString& ope)
{
    for (const auto& r : tablas.records())
        if (r->ope == ope)
            return r->scriptName();
    const auto taken = [&](const QString& name) {
        for (const auto& r : tablas.records())
            if (r->scriptName() == name)
                return true;
        return false;
    };
    QString name = nombre;
    for (int n = 2; taken(name); ++n)
        name = nombre + u'_' + QString::number(n);
    return name;
}

// The line that makes the dummies of `s` as `r`. The indicators are whole numbers; the other
// fields keep their values and types, so no decimal is cut to a whole number.
QString dummiesLine(const QString& r, const QString& s)
{
    return r + QStringLiteral(" = pd.get_dummies(") + s + QStringLiteral(", columns=list(") + s +
           QStringLiteral(".select_dtypes(include=['object', 'string', 'category']).columns), "
                          "drop_first=True, dtype='int64')");
}

// The nearest-neighbours block: split with the seed 42 keeping the classes' shares, means
// filled in, scaled, trained with `k` neighbours, P's rows predicted into `r`.
QString knnBlock(const QString& r, const QString& t, const QString& p, const QString& k,
                 const ModelInput& in)
{
    return QStringList{
        QStringLiteral("from sklearn.model_selection import train_test_split"),
        QStringLiteral("from sklearn.preprocessing import StandardScaler"),
        QStringLiteral("from sklearn.neighbors import KNeighborsClassifier"),
        kPlano,
        QStringLiteral("_X = ") + trainingFeatures(t, in),
        QStringLiteral("_y = ") + targetsOf(t, in),
        QStringLiteral("_Xp = ") + predictionFeatures(p, in),
        QStringLiteral("_X_train, _X_test, _y_train, _y_test = train_test_split(_X, _y, "
                       "test_size=0.2, random_state=42, stratify=_y)"),
        QStringLiteral("_X_train = _X_train.fillna(_X.mean())"),
        QStringLiteral("_Xp = _Xp.fillna(_Xp.mean())"),
        QStringLiteral("_X_train_s = StandardScaler().fit_transform(_X_train)"),
        QStringLiteral("_Xp_s = StandardScaler().fit_transform(_Xp)"),
        QStringLiteral("_knn = KNeighborsClassifier(n_neighbors=") + k +
            QStringLiteral(").fit(_X_train_s, _y_train)"),
        r + QStringLiteral(" = ") + p + QStringLiteral(".copy()"),
        assignTargets(r, in.targets, QStringLiteral("_knn.predict(_Xp_s)")),
    }.join(u'\n');
}

// Linear regression fitted on all of T, predicting P's rows into `r`.
QString linearPredictBlock(const QString& r, const QString& t, const QString& p, const ModelInput& in)
{
    return QStringList{
        QStringLiteral("from sklearn.linear_model import LinearRegression"),
        kPlano,
        QStringLiteral("_X = ") + trainingFeatures(t, in),
        QStringLiteral("_y = ") + targetsOf(t, in),
        QStringLiteral("_Xp = ") + predictionFeatures(p, in),
        QStringLiteral("_model = LinearRegression().fit(_X, _y)"),
        QStringLiteral("_pred = _model.predict(_Xp)"),
        r + QStringLiteral(" = _Xp"),
        assignTargets(r, in.targets, QStringLiteral("_pred")),
    }.join(u'\n');
}

QStringList predictNames(const QStringList& targets)
{
    QStringList out;
    for (const QString& t : targets)
        out << t + QStringLiteral("_predict");
    return out;
}

// Linear regression on the marked features of 80 % of T (seed 9), the other 20 % with their
// predictions into `r`.
QString linearTestBlock(const QString& r, const QString& t, const ModelInput& in)
{
    const QString features = code::listLiteral(in.features);
    return QStringList{
        QStringLiteral("from sklearn.model_selection import train_test_split"),
        QStringLiteral("from sklearn.linear_model import LinearRegression"),
        kPlano,
        QStringLiteral("_X_train, _X_test, _y_train, _y_test = train_test_split(") + t +
            QStringLiteral(".drop(columns=") + code::listLiteral(in.targets) +
            QStringLiteral(").apply(_plano), ") + targetsOf(t, in) +
            QStringLiteral(", test_size=0.2, random_state=9)"),
        QStringLiteral("_model = LinearRegression().fit(_X_train[") + features + QStringLiteral("], _y_train)"),
        QStringLiteral("_pred = _model.predict(_X_test[") + features + QStringLiteral("])"),
        r + QStringLiteral(" = pd.concat([_X_test[") + features + QStringLiteral("], _y_test], axis=1)"),
        assignTargets(r, predictNames(in.targets), QStringLiteral("_pred")),
        r + QStringLiteral(" = ") + r + QStringLiteral(".reset_index(drop=True)"),
    }.join(u'\n');
}

// Mean squared and absolute error and r² of a regression of the targets on every other field
// of T, trained on 80 % of the rows (seed 9) and measured on the rest. Console lines and the
// status text.
struct Quality {
    QStringList console;
    QString line;
};
Quality quality(Scratch& scratch, const QString& t, const ModelInput& in)
{
    scratch.run(QStringList{
        QStringLiteral("from sklearn.model_selection import train_test_split"),
        QStringLiteral("from sklearn.linear_model import LinearRegression"),
        QStringLiteral("from sklearn.metrics import mean_squared_error, mean_absolute_error, r2_score"),
        kPlano,
        QStringLiteral("_qX_train, _qX_test, _qy_train, _qy_test = train_test_split(") + t +
            QStringLiteral(".drop(columns=") + code::listLiteral(in.targets) +
            QStringLiteral(").apply(_plano), ") + targetsOf(t, in) +
            QStringLiteral(", test_size=0.2, random_state=9)"),
        QStringLiteral("_qpred = LinearRegression().fit(_qX_train, _qy_train).predict(_qX_test)"),
        QStringLiteral("_mse = mean_squared_error(_qy_test, _qpred)"),
        QStringLiteral("_mae = mean_absolute_error(_qy_test, _qpred)"),
        QStringLiteral("_r2 = r2_score(_qy_test, _qpred)"),
    }.join(u'\n'));
    const QStringList figures = {
        QStringLiteral("Mean Squared Error (MSE): ") + text(scratch, QStringLiteral("_mse")),
        QStringLiteral("Mean Absolute Error (MAE): ") + text(scratch, QStringLiteral("_mae")),
        QStringLiteral("R^2 Score: ") + text(scratch, QStringLiteral("_r2")),
    };
    return {figures, figures.join(QStringLiteral(" | "))};
}

Result runError(const std::exception& e) { return failure(e, kRunError); }

// A model result: the table a block computed, registered as a plain table with the colour of
// the table it came from and its node under "Tables" in the colour of `nodeColour`.
tabla* registerResult(Workspace& ws, const PyRef& data, const QString& nombre, int colour,
                      const QString& ope, int nodeColour, const NodeInserter& insert)
{
    tabla result;
    result.data = data;
    result.nombre = nombre;
    result.tipo = QStringLiteral("t");
    result.color = colour;
    result.ope = ope;
    tabla* record =
        ws.tablas.registerBySignature(std::move(result), nombre, tableNode(nodeColour), insert).record;
    if (StepRecorder* step = StepRecorder::current(ws); step && step->step().target.isEmpty())
        step->setTarget(*record);
    return record;
}

}  // namespace

QString nextModelAction(const QString& action)
{
    if (action.isEmpty())
        return QStringLiteral("features");
    if (action == QLatin1String("features"))
        return QStringLiteral("target");
    return {};
}

Result getdummies(const QString& sourceCorto, Workspace& ws, const NodeInserter& insert)
{
    StepRecorder step(ws, QStringLiteral("dummies"));
    step.addSource(sourceCorto);
    if (sourceCorto.isEmpty())
        return Result::fail(kSelectTable);
    try {
        const tabla& source = ws.tablas.dframe(sourceCorto);
        const QString s = source.scriptName();
        const QString ope = QStringLiteral(" Dummies | ") + source.corto;
        const QString nombre = freeName(ws.tablas, firstPart(s) + QStringLiteral("_dummies"), ope);
        Scratch scratch;
        scratch.bind(s, source.data);
        scratch.run(dummiesLine(nombre, s));

        const QString sourceShort = source.corto;
        const tabla* record =
            registerResult(ws, scratch.get(nombre), nombre, source.color, ope, source.color, insert);
        const QString r = record->scriptName();
        ws.log.append(QStringLiteral("# Dummies"), sourceShort);
        ws.log.append(dummiesLine(r, s), r);
        return Result::ok().selecting(kTablesBranch, record->corto);
    } catch (const std::exception& e) {
        Result r = failure(e, QStringLiteral("❌ get Dummmies: "));
        r.console.prepend(r.status);
        r.status.clear();
        r.colour = Result::Colour::Unchanged;
        return r;
    }
}

Result predictKnn(const ModelInput& in, Workspace& ws, const NodeInserter& insert)
{
    StepRecorder step(ws, QStringLiteral("knn"));
    try {
        const tabla& train = requireTable(ws, in.training, QStringLiteral("select the training table in the tree"));
        if (in.targets.isEmpty())
            return Result::fail(kSelectTarget);
        const tabla& pred = requireTable(ws, in.prediction, QStringLiteral("select a prediction table"));
        const QString t = train.scriptName();
        const QString p = pred.scriptName();
        Scratch scratch;
        scratch.bind(t, train.data);
        scratch.bind(p, pred.data);
        // The entry's text is read as a whole number by the engine; only that number goes into
        // the lines.
        const QString k = text(scratch, QStringLiteral("int(") + code::literal(in.neighbours) + u')');

        const QString provisional = QStringLiteral("_knn_result");
        scratch.run(knnBlock(provisional, t, p, k, in));

        // Training accuracy (all targets right, with several), then the search for a better
        // neighbour count on the same training rows.
        scratch.run(QStringList{
            QStringLiteral("from sklearn.metrics import accuracy_score"),
            QStringLiteral("def _accuracy(m):"),
            QStringLiteral("    _p = m.predict(_X_train_s)"),
            QStringLiteral("    if np.ndim(_y_train) == 1:"),
            QStringLiteral("        return accuracy_score(_y_train, _p)"),
            QStringLiteral("    return np.mean(np.all(np.asarray(_y_train) == np.asarray(_p), axis=1))"),
            QStringLiteral("_acc = _accuracy(_knn)"),
            QStringLiteral("_best_k, _best_acc = ") + k + QStringLiteral(", _acc"),
            // A count beyond the training rows cannot be trained; the search stops there.
            QStringLiteral("for _k in range(1, min(25, len(_X_train_s)) + 1):"),
            QStringLiteral("    _a = _accuracy(KNeighborsClassifier(n_neighbors=_k).fit(_X_train_s, _y_train))"),
            QStringLiteral("    if _a > _best_acc:"),
            QStringLiteral("        _best_k, _best_acc = _k, _a"),
        }.join(u'\n'));
        const QString accuracy = text(scratch, QStringLiteral("_acc"));
        const QString bestK = text(scratch, QStringLiteral("_best_k"));
        const QString bestAcc = text(scratch, QStringLiteral("_best_acc"));

        const QString ope = QStringLiteral("Predict KMM | ") + pred.corto + QStringLiteral(" | n_neighbors=") +
                            bestK + QStringLiteral(" | target: ") + code::listLiteral(in.targets);
        const QString nombre = freeName(ws.tablas, firstPart(p) + QStringLiteral("_knn"), ope);
        const tabla* record =
            registerResult(ws, scratch.get(provisional), nombre, train.color, ope, pred.color, insert);
        const QString r = record->scriptName();
        ws.log.append(QStringLiteral("# Predict KNN"), r);
        ws.log.append(knnBlock(r, t, p, k, in), r);

        Result out = Result::ok(QStringLiteral("Training Accuracy:") + accuracy + QStringLiteral("  n_neighbors:") + k);
        out.fileLine = QStringLiteral("Best Parameters: Training Accuracy:") + bestAcc +
                       QStringLiteral("  n_neighbors:") + bestK;
        return out;
    } catch (const std::exception& e) {
        return runError(e);
    }
}

RegressionOutcome linearRegression(const ModelInput& in, Workspace& ws, const NodeInserter& insert)
{
    StepRecorder step(ws, QStringLiteral("regression"));
    RegressionOutcome out;
    try {
        const tabla& train = requireTable(ws, in.training, QStringLiteral("select the training table in the tree"));
        if (in.targets.isEmpty()) {
            out.result = Result::fail(kSelectTarget);
            return out;
        }
        const QString t = train.scriptName();
        Scratch scratch;
        scratch.bind(t, train.data);

        if (!in.prediction.isEmpty()) {
            const tabla& pred = ws.tablas.dframe(in.prediction);
            const QString p = pred.scriptName();
            scratch.bind(p, pred.data);
            const QString ope = QStringLiteral("Predict Linear Regression | ") + pred.corto +
                                QStringLiteral(" | features: ") + code::listLiteral(in.features) +
                                QStringLiteral(" | target: ") + code::listLiteral(in.targets);
            const QString nombre = freeName(ws.tablas,
                                            firstPart(p) + QStringLiteral("_linearRegression_") +
                                                QString::number(in.features.size()),
                                            ope);
            scratch.run(linearPredictBlock(nombre, t, p, in));
            const tabla* record =
                registerResult(ws, scratch.get(nombre), nombre, train.color, ope, pred.color, insert);
            const QString r = record->scriptName();
            ws.log.append(QStringLiteral("# Linear Regression"), r);
            ws.log.append(linearPredictBlock(r, t, p, in), r);

            const Quality q = quality(scratch, t, in);
            out.result = Result::ok(q.line);
            out.result.console = q.console;
            return out;
        }

        if (in.features.isEmpty())
            throw std::runtime_error("mark one or more fields as features, or choose a prediction table");
        const QString ope = QStringLiteral("Predict Linear Regression | ") + train.corto + QStringLiteral(" | feature: ") +
                            code::listLiteral(in.features) + QStringLiteral(" | target: ") +
                            code::listLiteral(in.targets);
        const QString nombre = freeName(ws.tablas, firstPart(t) + QStringLiteral("_linearRegression"), ope);
        scratch.run(linearTestBlock(nombre, t, in));
        const tabla* record =
            registerResult(ws, scratch.get(nombre), nombre, train.color, ope, train.color, insert);
        const QString r = record->scriptName();
        ws.log.append(QStringLiteral("# Linear Regression"), r);
        ws.log.append(linearTestBlock(r, t, in), r);

        // The chart's points before the figures: they come from the block just run.
        const QString targets = code::listLiteral(in.targets);
        const QString features = code::listLiteral(in.features);
        RegressionChart chart;
        if (in.features.size() <= 2) {
            chart.dimensions = static_cast<int>(in.features.size()) + 1;
            chart.x = numbers(scratch, QStringLiteral("_X_test[") + code::literal(in.features[0]) + u']');
            if (chart.dimensions == 3)
                chart.y = numbers(scratch, QStringLiteral("_X_test[") + code::literal(in.features[1]) + u']');
            chart.actual = numbers(scratch, QStringLiteral("np.asarray(_y_test).reshape(len(_y_test), -1)[:, 0]"));
            chart.predicted = numbers(scratch, QStringLiteral("np.asarray(_pred).reshape(len(_pred), -1)[:, 0]"));
            if (chart.dimensions == 2) {
                chart.title = QStringLiteral("scatter: ") + train.corto;
                chart.xLabel = QStringLiteral("Eje X (") + features + u')';
                chart.yLabel = targets;
                chart.actualLabel = QStringLiteral("Datos de prueba ") + targets;
                chart.predictedLabel = QStringLiteral("Línea de regresión");
            } else {
                chart.title = QStringLiteral("3D Scatter Plot: ") + in.features[0] + QStringLiteral(" vs ") +
                              in.features[1] + QStringLiteral(" vs ") + targets;
                chart.xLabel = QStringLiteral("Eje X (") + in.features[0] + u')';
                chart.yLabel = QStringLiteral("Eje Y (") + in.features[1] + u')';
                chart.zLabel = targets;
                chart.actualLabel = QStringLiteral("Datos de prueba");
                chart.predictedLabel = QStringLiteral("Predicciones");
            }
        }

        const Quality q = quality(scratch, t, in);
        if (in.features.size() > 2) {
            out.result = Result::fail(kNoPca, q.line);
        } else {
            out.result.fileLine = q.line;
            out.chart = std::move(chart);
        }
        out.result.console = q.console;
        return out;
    } catch (const std::exception& e) {
        out.result = runError(e);
        out.chart.reset();
        return out;
    }
}

}  // namespace tarvo
