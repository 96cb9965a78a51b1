// Dummy fields, the nearest-neighbours template with its neighbour search, linear regression
// with and without a prediction table, the failure texts, and Run rebuilding every result.
#include "ml/models.h"

#include "core/codewriter.h"
#include "core/workspace.h"
#include "operations/opfixtures.h"
#include "operations/qtprint.h"
#include "operations/replaycheck.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::testing;

namespace {

// Renders each field as a (name, dtype) pair in table order, so one text comparison pins names,
// order and types together.
QString columns(const PyRef& frame)
{
    return pyText(QStringLiteral("str([(c, str(t[c].dtype)) for c in t.columns])"), {{QStringLiteral("t"), frame}});
}

// Shared by the tests here: each node request leaves one text such as "I001/2.
// ventas_dummies@-1#1", that is parent/text@position#icon. A request without an icon is written as
// #-1.
QStringList inserted;
const NodeInserter insert = [](const NodeRequest& n) {
    inserted << n.parentId + u'/' + n.text + u'@' + QString::number(n.position) + u'#' +
                    QString::number(n.icon.value_or(-1));
};

// Two well separated classes (a nearest-neighbours model is right on every training row with
// any small count), and labels drawn at random (only one neighbour is right on all of them).
QString separatedLine()
{
    // The Python name is fixed as clusters, so the table must be registered under it. Class 0 has
    // f1 from 0 to 0.19, class 1 from 10 to 10.19. The text field note is there for the failure
    // case that marks it as a feature.
    return QStringLiteral(
        "clusters = pd.DataFrame({'f1': np.r_[np.arange(20) * 0.01, 10 + np.arange(20) * 0.01],"
        " 'f2': np.r_[np.arange(20) * 0.02, 5 + np.arange(20) * 0.02],"
        " 'note': ['x'] * 40, 'y': [0] * 20 + [1] * 20})");
}
QString noisyLine()
{
    // Each field has its own seeded generator, so the 60 rows are the same in every run and the
    // expected best count stays valid.
    return QStringLiteral(
        "noisy = pd.DataFrame({'f1': np.random.RandomState(3).rand(60),"
        " 'f2': np.random.RandomState(4).rand(60),"
        " 'y': np.random.RandomState(5).randint(0, 2, 60)})");
}
// y = 2 x1 + 3 x2 + 1 exactly, plus a third field for the "too many features" case.
QString linearLine(const QString& name = QStringLiteral("lin"))
{
    // The name is spliced into both statements, so the same data can be registered under another
    // name. Row 8, for example, has x1 = 8, x2 = 8 % 7 = 1 and y = 16 + 3 + 1 = 20.
    return name + QStringLiteral(
        " = pd.DataFrame({'x1': np.arange(50, dtype=float), 'x2': (np.arange(50) % 7).astype(float),"
        " 'x3': (np.arange(50) % 3).astype(float)})\n") +
        name + QStringLiteral("['y'] = 2 * ") + name + QStringLiteral("['x1'] + 3 * ") + name +
        QStringLiteral("['x2'] + 1");
}

// Base of all the fixtures below. Each test gets its own workspace, which is why the expected
// table numbers can be written out and start at 1 every time.
class Models : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The list outlives a test, so without this the counts and whole-list comparisons would
        // include nodes from earlier tests.
        inserted.clear();
        // One flag for the whole process, derived fixtures included, so the environment is loaded
        // once. It is set only after the assertion holds: a failed load leaves it false and the
        // next test tries again.
        static bool loaded = false;
        if (!loaded) {
            ASSERT_TRUE(Interpreter::instance().loadModellingEnvironment().isEmpty());
            loaded = true;
        }
    }
    Workspace ws;
};

// Starts from an empty action and feeds each answer back in, so the three steps prove a closed
// cycle and not just three separate answers.
TEST(ModelActions, ClickingCyclesFeaturesTargetAndBackToNothing)
{
    const QStringList expected = {QStringLiteral("features"), QStringLiteral("target"), QString()};
    QString action;
    for (const QString& next : expected) {
        action = nextModelAction(action);
        EXPECT_EQ(action, next);
    }
    // An unknown text falls back to no action, the same answer as after target.
    EXPECT_EQ(nextModelAction(QStringLiteral("something else")), QString());
}

// The values of g sort to a, b, c and those of k to u, v. The first of each is dropped, leaving
// g_b, g_c and k_v; a row with zeros in both g fields therefore means a.
TEST_F(Models, DummiesReplaceTextFieldsWithIndicatorsButTheFirstValue)
{
    const tabla& source = registerTable(
        ws, QStringLiteral("ventas_2024"),
        QStringLiteral("ventas_2024 = pd.DataFrame({'g': ['b', 'a', 'c', 'a'], 'n': [1.5, 2.0, 3.0, 4.0],"
                       " 'k': pd.Categorical(['u', 'v', 'u', 'u'])})"));
    const Result first = getdummies(source.corto, ws, insert);
    ASSERT_FALSE(first.failed()) << first.status.toStdString();
    EXPECT_EQ(first.show, Result::Show::Select);
    EXPECT_EQ(first.branch, QStringLiteral("I001"));
    EXPECT_EQ(first.table, QStringLiteral("2. ventas_dummies"));
    // One node under the branch named in the result, with the new table's full name as its text.
    EXPECT_EQ(inserted, QStringList{QStringLiteral("I001/2. ventas_dummies@-1#1")});
    const tabla& d = ws.tablas.dframe(first.table);
    EXPECT_EQ(d.ope, QStringLiteral(" Dummies | 1. ventas_2024"));
    EXPECT_EQ(d.tipo, QStringLiteral("t"));
    EXPECT_EQ(d.color, source.color);
    // Indicators are whole numbers; the decimals of other fields are kept, not cut.
    EXPECT_EQ(columns(d.data), QStringLiteral("[('n', 'float64'), ('g_b', 'int64'), ('g_c', 'int64'), ('k_v', 'int64')]"));
    // Turning the mixed frame into one array widens the whole numbers to decimals, hence 1.0 and
    // not 1 here; the real types are checked just above. Row 0 has g = b and k = u, which gives 1,
    // 0, 0 after n.
    EXPECT_EQ(pyText(QStringLiteral("str(t.values.tolist())"), {{QStringLiteral("t"), d.data}}),
              QStringLiteral("[[1.5, 1.0, 0.0, 0.0], [2.0, 0.0, 0.0, 1.0], [3.0, 0.0, 1.0, 0.0], [4.0, 0.0, 0.0, 0.0]]"));
    EXPECT_EQ(loggedUnder(ws, source.corto), QStringList{QStringLiteral("# Dummies")});

    // Again on the same table: the same record, refreshed; Run rebuilds it.
    const Result second = getdummies(source.corto, ws, insert);
    EXPECT_EQ(second.table, first.table);
    EXPECT_EQ(ws.tablas.size(), 2u);
    // Still one request after two runs: refreshing a record must not add a second node to the
    // tree.
    EXPECT_EQ(inserted.size(), 1);
    // An empty text means that the replay found no difference.
    EXPECT_EQ(replayDifference(ws, {first.table}), QString());
}

// The field g holds lists, which cannot be hashed, so the encoding raises. The error goes to the
// console while the status stays empty, and so the result does not count as failed.
TEST_F(Models, DummiesThatFailChangeNothingAndReachTheConsoleOnly)
{
    const tabla& source = registerTable(ws, QStringLiteral("gaps"),
                                        QStringLiteral("gaps = pd.DataFrame({'g': [['a'], ['b']], 'n': [1.5, None]})"));
    // Taken after the source is registered, so only entries added by the failing call would change
    // it.
    const std::size_t logged = ws.log.size();
    const Result r = getdummies(source.corto, ws, insert);
    EXPECT_TRUE(r.status.isEmpty());
    EXPECT_FALSE(r.failed());
    ASSERT_FALSE(r.console.isEmpty());
    EXPECT_TRUE(r.console.front().contains(QStringLiteral("unhashable"))) << r.console.front().toStdString();
    EXPECT_EQ(ws.tablas.size(), 1u);
    EXPECT_EQ(ws.log.size(), logged);
    // No table selected is a different case from a Python error: this one does put a text on the
    // status line.
    EXPECT_EQ(getdummies(QString(), ws, insert).status, kSelectTable);
}

// The part of a source name from the underscore on is left out of the result name, so ventas and
// ventas_2024 both lead to ventas_dummies. The second result needs a suffix, or the two would
// share one script variable and a replay could not rebuild both.
TEST_F(Models, ResultsNamedAlikeGetTheirOwnScriptNamesSoRunRebuildsEach)
{
    const tabla& a = registerTable(ws, QStringLiteral("ventas"),
                                   QStringLiteral("ventas = pd.DataFrame({'g': ['a', 'b'], 'n': [1.5, 2.5]})"));
    const tabla& b = registerTable(ws, QStringLiteral("ventas_2024"),
                                   QStringLiteral("ventas_2024 = pd.DataFrame({'g': ['x', 'y', 'z'], 'n': [1, 2, 3]})"));
    // Sources and results share one numbering: the two sources take 1 and 2, so the results are 3
    // and 4. The refresh below takes no new number, which makes lin number 5 and its regressions 6
    // and 7.
    const QString first = getdummies(a.corto, ws, insert).table;
    const QString second = getdummies(b.corto, ws, insert).table;
    EXPECT_EQ(first, QStringLiteral("3. ventas_dummies"));
    EXPECT_EQ(second, QStringLiteral("4. ventas_dummies_2"));
    // Again on the first source: its own record and name.
    EXPECT_EQ(getdummies(a.corto, ws, insert).table, first);

    const tabla& t = registerTable(ws, QStringLiteral("lin"), linearLine());
    ModelInput one{t.corto, {QStringLiteral("x1")}, {QStringLiteral("y")}, {}, {}};
    ModelInput two{t.corto, {QStringLiteral("x1"), QStringLiteral("x2")}, {QStringLiteral("y")}, {}, {}};
    // The order matters: repeating the first model after the second puts its log entry last, so
    // the replay must keep the two apart by script name and not by position.
    linearRegression(one, ws, insert);
    linearRegression(two, ws, insert);
    linearRegression(one, ws, insert);  // the first again, logged last
    // The closing bracket makes this exact: the text of the other model, ['x1', 'x2'], does not
    // contain ['x1'].
    EXPECT_EQ(ws.tablas.dframe(QStringLiteral("6. lin_linearRegression")).ope.contains(QStringLiteral("['x1']")), true);
    EXPECT_EQ(ws.tablas.dframe(QStringLiteral("7. lin_linearRegression_2")).ope.contains(QStringLiteral("['x1', 'x2']")), true);
    EXPECT_EQ(replayDifference(ws, {first, second, QStringLiteral("6. lin_linearRegression"),
                                    QStringLiteral("7. lin_linearRegression_2")}),
              QString());
}

// The value of line picks the generator, with "separated" for the clusters and anything else for
// the noisy data. The value of table must be the Python name which that generator assigns.
struct SearchCase {
    const char* line;
    const char* table;
    int bestK;
};

class NeighbourSearch : public Models, public ::testing::WithParamInterface<SearchCase> {};

// Two counts are in play: the entered 3, which makes the predictions and appears in the status,
// and the count found by the search, which appears in the file line and in the record's
// description.
TEST_P(NeighbourSearch, KeepsTheEntryCountUnlessAnotherIsStrictlyBetter)
{
    const SearchCase c = GetParam();
    const tabla& t = registerTable(ws, QString::fromLatin1(c.table),
                                   QString::fromLatin1(c.line) == QLatin1String("separated") ? separatedLine()
                                                                                             : noisyLine());
    ModelInput in;
    in.training = t.corto;
    in.features = {QStringLiteral("f1"), QStringLiteral("f2")};
    in.targets = {QStringLiteral("y")};
    // The training table is also the prediction table, so its y field is already there; the column
    // check below shows that it is overwritten in place and not added again.
    in.prediction = t.corto;
    in.neighbours = QStringLiteral("3");
    const Result r = predictKnn(in, ws, insert);
    ASSERT_FALSE(r.failed()) << r.status.toStdString();
    EXPECT_TRUE(r.status.startsWith(QStringLiteral("Training Accuracy:"))) << r.status.toStdString();
    EXPECT_TRUE(r.status.endsWith(QStringLiteral("  n_neighbors:3")));
    EXPECT_TRUE(r.fileLine.endsWith(QStringLiteral("  n_neighbors:") + QString::number(c.bestK)))
        << r.fileLine.toStdString();
    // With the clusters, 3 already scores 1.0 and nothing can be strictly better. With the noise,
    // a single neighbour scores 1.0 because each training row is its own nearest one, and 3 does
    // not reach that.
    if (c.bestK == 3)
        EXPECT_EQ(r.status, QStringLiteral("Training Accuracy:1.0  n_neighbors:3"));
    else
        EXPECT_EQ(r.fileLine, QStringLiteral("Best Parameters: Training Accuracy:1.0  n_neighbors:1"));

    const QString corto = QStringLiteral("2. ") + QString::fromLatin1(c.table) + QStringLiteral("_knn");
    const tabla& result = ws.tablas.dframe(corto);
    // The description records the count found by the search, although the table's values come from
    // the entered 3.
    EXPECT_EQ(result.ope, QStringLiteral("Predict KMM | ") + t.corto + QStringLiteral(" | n_neighbors=") +
                              QString::number(c.bestK) + QStringLiteral(" | target: ['y']"));
    EXPECT_EQ(result.color, t.color);
    // The table holds the predictions made with 3 neighbours, whatever the search found.
    const QString with3 = QStringLiteral(
        "str((r['y'].tolist() == KNeighborsClassifier(n_neighbors=3).fit(_Xs, _ytr).predict("
        "StandardScaler().fit_transform(t[['f1', 'f2']])).tolist(), list(r.columns) == list(t.columns)))");
    // Works the predictions out again directly with scikit-learn, in a namespace of its own so
    // that its helper names stay out of the others.
    auto& py = Interpreter::instance();
    const Namespace ns = py.freshNamespace();
    py.set(ns, QStringLiteral("t"), t.data);
    py.set(ns, QStringLiteral("r"), result.data);
    // Must run before with3 is evaluated, which uses these imports, _Xs and _ytr. The split has to
    // match the template's in size, seed and stratification, or the neighbours and thus the
    // predictions could differ.
    py.exec(QStringLiteral("from sklearn.neighbors import KNeighborsClassifier\n"
                           "from sklearn.preprocessing import StandardScaler\n"
                           "from sklearn.model_selection import train_test_split\n"
                           "_a, _b, _ytr, _d = train_test_split(t[['f1', 'f2']], t['y'], test_size=0.2,"
                           " random_state=42, stratify=t['y'])\n"
                           "_Xs = StandardScaler().fit_transform(_a)\n"),
            ns);
    // First value: the predictions are equal row by row. Second value: the result has the same
    // fields in the same order as the prediction table.
    EXPECT_EQ(py.str(py.eval(with3, ns)), QStringLiteral("(True, True)"));
    EXPECT_EQ(replayDifference(ws, {corto}), QString());
}

// The first case covers a tie, which keeps the entered 3; the second a strict improvement, which
// moves the best count to 1.
INSTANTIATE_TEST_SUITE_P(Models, NeighbourSearch,
                         ::testing::Values(SearchCase{"separated", "clusters", 3}, SearchCase{"noisy", "noisy", 1}));

// The prediction table has the features in another order and a text field unknown to the training
// table. Neither may disturb the model, which has to pick its fields by name.
TEST_F(Models, KnnWithMarkedFeaturesUsesOnlyThoseInBothTables)
{
    const tabla& t = registerTable(ws, QStringLiteral("clusters"), separatedLine());
    const tabla& p = registerTable(
        ws, QStringLiteral("nuevos_1"),
        QStringLiteral("nuevos_1 = pd.DataFrame({'name': ['near0', 'near1', 'mid'], 'f2': [0.1, 5.2, 2.0],"
                       " 'f1': [0.05, 10.1, 1.0]})"));
    ModelInput in{t.corto, {QStringLiteral("f1"), QStringLiteral("f2")}, {QStringLiteral("y")}, p.corto,
                  QStringLiteral("3")};
    const Result r = predictKnn(in, ws, insert);
    ASSERT_FALSE(r.failed()) << r.status.toStdString();
    const tabla& result = ws.tablas.dframe(QStringLiteral("3. nuevos_knn"));
    // The prediction table keeps all its fields in its own order, name included, and the predicted
    // y is appended with the whole-number type of the training target.
    EXPECT_EQ(columns(result.data), QStringLiteral("[('name', 'object'), ('f2', 'float64'), ('f1', 'float64'), ('y', 'int64')]"));
    EXPECT_EQ(inserted.back(), QStringLiteral("I001/3. nuevos_knn@-1#1"));
}

// Expected values by hand: x1 = 10 and x2 = 1 give 20 + 3 + 1 = 24; x1 = 100 and x2 = 0 give 200 +
// 0 + 1 = 201. The table lists x2 first, so mixing the fields up by position would show.
TEST_F(Models, LinearRegressionWithAPredictionTable)
{
    const tabla& t = registerTable(ws, QStringLiteral("lin"), linearLine());
    const tabla& p = registerTable(
        ws, QStringLiteral("new_a"),
        QStringLiteral("new_a = pd.DataFrame({'x2': [1.0, 0.0], 'extra': ['u', 'v'], 'x1': [10.0, 100.0]})"));
    ModelInput in{t.corto, {QStringLiteral("x1"), QStringLiteral("x2")}, {QStringLiteral("y")}, p.corto, {}};
    const RegressionOutcome out = linearRegression(in, ws, insert);
    ASSERT_FALSE(out.result.failed()) << out.result.status.toStdString();
    EXPECT_FALSE(out.chart);
    // With a prediction table the name ends in _2 even though this workspace holds no other
    // regression; without one, the first result has no suffix.
    const QString corto = QStringLiteral("3. new_linearRegression_2");
    const tabla& result = ws.tablas.dframe(corto);
    EXPECT_EQ(result.ope, QStringLiteral("Predict Linear Regression | 2. new_a | features: ['x1', 'x2'] | target: ['y']"));
    // Unlike the neighbours template, only the marked features, in the marked order, and the
    // target are kept; extra is dropped.
    EXPECT_EQ(columns(result.data), QStringLiteral("[('x1', 'float64'), ('x2', 'float64'), ('y', 'float64')]"));
    EXPECT_EQ(pyText(QStringLiteral("str([round(v, 6) for v in r['y']])"), {{QStringLiteral("r"), result.data}}),
              QStringLiteral("[24.0, 201.0]"));
    // The figures: on the status line and the console, from a fit on 80 % of the rows.
    const QStringList parts = out.result.status.split(QStringLiteral(" | "));
    // Stops the test here when the count is wrong, since the lines below index into the list.
    ASSERT_EQ(parts.size(), 3);
    EXPECT_TRUE(parts[0].startsWith(QStringLiteral("Mean Squared Error (MSE): ")));
    EXPECT_TRUE(parts[1].startsWith(QStringLiteral("Mean Absolute Error (MAE): ")));
    EXPECT_EQ(parts[2], QStringLiteral("R^2 Score: 1.0"));
    EXPECT_EQ(out.result.console, parts);
    EXPECT_EQ(replayDifference(ws, {corto}), QString());
}

// The value of features says how many of x1, x2, x3 are marked, counted from the first.
struct WithoutTableCase {
    int features;
    int dimensions;  // 0: no chart
};
class LinearWithoutTable : public Models, public ::testing::WithParamInterface<WithoutTableCase> {};

// Without a prediction table the model is tried on the rows held back from training: 20 % of 50
// rows, so 10 of them are in the result and in the chart.
TEST_P(LinearWithoutTable, KeepsTheTestRowsWithPredictionsAndDrawsOneOrTwoFeatures)
{
    const WithoutTableCase c = GetParam();
    const tabla& t = registerTable(ws, QStringLiteral("lin_x"), linearLine(QStringLiteral("lin_x")));
    const QStringList all = {QStringLiteral("x1"), QStringLiteral("x2"), QStringLiteral("x3")};
    ModelInput in{t.corto, all.mid(0, c.features), {QStringLiteral("y")}, {}, {}};
    const RegressionOutcome out = linearRegression(in, ws, insert);

    const QString corto = QStringLiteral("2. lin_linearRegression");
    const tabla& result = ws.tablas.dframe(corto);
    // The label reads "feature:" here whatever the number of fields, and "features:" when a
    // prediction table is used.
    EXPECT_EQ(result.ope, QStringLiteral("Predict Linear Regression | 1. lin_x | feature: ") +
                              code::listLiteral(in.features) + QStringLiteral(" | target: ['y']"));
    QStringList expected = in.features;
    expected << QStringLiteral("y") << QStringLiteral("y_predict");
    // Held-back rows come from anywhere in the source, so an index of 0 to 9 shows that they were
    // numbered anew.
    EXPECT_EQ(pyText(QStringLiteral("str((list(r.columns), len(r), list(r.index) == list(range(10)),"
                                    " True))"),
                     {{QStringLiteral("r"), result.data}, {QStringLiteral("t"), t.data}}),
              QStringLiteral("(") + code::listLiteral(expected) + QStringLiteral(", 10, True, True)"));
    // The figures are checked here for all cases, because with three features the status line is
    // taken by the message about the chart.
    EXPECT_TRUE(out.result.fileLine.startsWith(QStringLiteral("Mean Squared Error (MSE): ")));
    EXPECT_EQ(out.result.console.size(), 3);
    // Three features cannot be drawn, so the status reports a failure, yet the table checked above
    // is still registered and the replay below still has to rebuild it.
    if (c.dimensions == 0) {
        EXPECT_EQ(out.result.status, kNoPca);
        EXPECT_TRUE(out.result.failed());
        EXPECT_FALSE(out.chart);
    } else {
        EXPECT_FALSE(out.result.failed()) << out.result.status.toStdString();
        // Must hold before the chart is dereferenced below.
        ASSERT_TRUE(out.chart);
        EXPECT_EQ(out.chart->dimensions, c.dimensions);
        EXPECT_EQ(out.chart->x.size(), 10u);
        EXPECT_EQ(out.chart->predicted.size(), 10u);
        // Only the 3D chart has a second feature to place on the y axis; in 2D this list stays
        // empty.
        EXPECT_EQ(out.chart->y.size(), c.dimensions == 3 ? 10u : 0u);
        if (c.dimensions == 2) {
            EXPECT_EQ(out.chart->title, QStringLiteral("scatter: 1. lin_x"));
            EXPECT_EQ(out.chart->xLabel, QStringLiteral("Eje X (['x1'])"));
            EXPECT_EQ(out.chart->predictedLabel, QStringLiteral("Línea de regresión"));
        } else {
            // Both fields that make up y are in the model here, so the fit can be exact. With x1
            // alone the share of x2 is missing, which is why the 2D branch does not compare
            // values.
            EXPECT_EQ(out.chart->title, QStringLiteral("3D Scatter Plot: x1 vs x2 vs ['y']"));
            EXPECT_EQ(out.chart->yLabel, QStringLiteral("Eje Y (x2)"));
            EXPECT_EQ(out.chart->predictedLabel, QStringLiteral("Predicciones"));
            // An exact linear relation: every prediction is the actual value.
            for (std::size_t i = 0; i < out.chart->actual.size(); ++i)
                EXPECT_NEAR(out.chart->actual[i], out.chart->predicted[i], 1e-6);
        }
    }
    EXPECT_EQ(replayDifference(ws, {corto}), QString());
}

INSTANTIATE_TEST_SUITE_P(Models, LinearWithoutTable,
                         ::testing::Values(WithoutTableCase{1, 2}, WithoutTableCase{2, 3}, WithoutTableCase{3, 0}));

// One row of the failure table. Texts are plain C strings that the test turns into a ModelInput,
// and an empty one stands for nothing chosen or marked.
struct FailureCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    bool knn;
    const char* training;    // table name, "" for no selection
    const char* features;    // comma separated
    const char* targets;
    const char* prediction;  // table name, "" for none
    const char* neighbours;
    const char* status;      // the whole text, or its start when `prefix`
    // For messages that go on with wording from a library or with details not worth fixing here.
    bool prefix;
};

class Failures : public Models, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Failures, AreShownInRedAndRegisterNothing)
{
    const FailureCase c = GetParam();
    // All three tables are registered in every case. In single the class 2 has one row, too few
    // for a stratified split, and other shares no field with clusters.
    registerTable(ws, QStringLiteral("clusters"), separatedLine());
    registerTable(ws, QStringLiteral("single"),
                  QStringLiteral("single = pd.DataFrame({'f1': [1.0, 2.0, 3.0, 4.0, 5.0, 6.0],"
                                 " 'y': [0, 0, 0, 1, 1, 2]})"));
    registerTable(ws, QStringLiteral("other"), QStringLiteral("other = pd.DataFrame({'g1': [1.0], 'g2': [2.0]})"));
    // Finds the full name, number included, from the plain one. An unknown or empty name gives an
    // empty text, which the models take as no selection.
    auto cortoOf = [&](const char* name) {
        for (const auto& r : ws.tablas.records())
            if (r->nombre == QLatin1String(name))
                return r->corto;
        return QString();
    };
    // Skipping empty parts matters: "" must give an empty list, not a list with one nameless
    // field.
    const auto split = [](const char* s) { return QString::fromLatin1(s).split(u',', Qt::SkipEmptyParts); };
    ModelInput in{cortoOf(c.training), split(c.features), split(c.targets), cortoOf(c.prediction),
                  QString::fromLatin1(c.neighbours)};
    // Counted after the registrations above, so any table left behind by the failing model shows
    // up at the end.
    const std::size_t tables = ws.tablas.size();
    const Result r = c.knn ? predictKnn(in, ws, insert) : linearRegression(in, ws, insert).result;
    EXPECT_TRUE(r.failed());
    const QString expected = QString::fromUtf8(c.status);
    if (c.prefix)
        EXPECT_TRUE(r.status.startsWith(expected)) << r.status.toStdString();
    else
        EXPECT_EQ(r.status, expected);
    EXPECT_EQ(ws.tablas.size(), tables);
}

// Checks made before any Python runs have their own wording, such as the missing target; errors
// raised in Python are shown with their type, such as ValueError. The last argument names each
// test after its case.
INSTANTIATE_TEST_SUITE_P(
    Models, Failures,
    ::testing::Values(
        FailureCase{"noTarget", true, "clusters", "f1", "", "clusters", "3", "Select a target variable....", false},
        FailureCase{"noTargetLinear", false, "clusters", "f1", "", "", "", "Select a target variable....", false},
        FailureCase{"noSelection", true, "", "", "y", "clusters", "3", "Run: error: select the training table", true},
        FailureCase{"noPredictionTable", true, "clusters", "f1", "y", "", "3",
                    "Run: error: select a prediction table", false},
        FailureCase{"neighboursHint", true, "clusters", "f1", "y", "clusters", "neighbors...",
                    "Run: error: ValueError: invalid literal for int() with base 10: 'neighbors...'", false},
        FailureCase{"textFeature", true, "clusters", "f1,note", "y", "clusters", "3",
                    "Run: error: ValueError: could not convert string to float", true},
        FailureCase{"singleRowClass", true, "single", "f1", "y", "single", "1",
                    "Run: error: ValueError: The least populated class in y has only 1 member", true},
        FailureCase{"fieldsDoNotMatch", true, "clusters", "f1,f2", "y", "other", "3", "Run: error: KeyError:", true},
        FailureCase{"fieldsDoNotMatchLinear", false, "clusters", "", "y", "other", "", "Run: error: ", true},
        FailureCase{"noFeatureNoTable", false, "clusters", "", "y", "", "",
                    "Run: error: mark one or more fields as features, or choose a prediction table", false}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace

// Imports make whole-number columns nullable (Int64) and booleans may be nullable too: both
// templates take them as targets and features, and with no feature marked they train and
// predict on every field but the targets, even when the prediction table carries them.
TEST_F(Models, NullableIntegerTargetsAndUnmarkedFeatures)
{
    // Both templates get the same data and must give the same rounded answers, so a change in one
    // that breaks nullable types cannot hide behind the other.
    for (const bool knn : {true, false}) {
        SCOPED_TRACE(knn ? "knn" : "linear");
        // Hides the fixture's workspace on purpose of numbering: each pass starts empty, so the
        // second does not meet the first one's tables.
        Workspace ws;
        // The field f1 alone tells the classes apart, 0 to 19 against 100 to 119, while f2
        // alternates and carries no information.
        const tabla& t = registerTable(
            ws, QStringLiteral("flores"),
            QStringLiteral("flores = pd.DataFrame({'f1': pd.array(list(range(20)) + list(range(100, 120)), dtype='Int64'),"
                           " 'f2': pd.array([True, False] * 20, dtype='boolean'),"
                           " 'y': pd.array([0] * 20 + [1] * 20, dtype='Int64')})"));
        // The target is present but entirely missing. Were it taken as a feature, the models would
        // have to work with empty values.
        const tabla& p = registerTable(
            ws, QStringLiteral("nuevas"),
            QStringLiteral("nuevas = pd.DataFrame({'f1': pd.array([1, 110], dtype='Int64'),"
                           " 'f2': pd.array([True, False], dtype='boolean'),"
                           " 'y': pd.array([None, None], dtype='Int64')})"));
        // The empty feature list is the point of the test: the fields have to be worked out from
        // the tables, leaving out y.
        const ModelInput in{t.corto, {}, {QStringLiteral("y")}, p.corto, QStringLiteral("3")};
        const Result r = knn ? predictKnn(in, ws, insert) : linearRegression(in, ws, insert).result;
        ASSERT_FALSE(r.failed()) << r.status.toStdString();
        // The result is the record added last, which avoids writing out a different name for each
        // template.
        const tabla& result = ws.tablas.records().back()->data ? *ws.tablas.records().back() : t;
        // Rounding lets one text serve both: the classifier returns whole classes, the regression
        // decimals near them. The f1 values 1 and 110 lie inside the ranges of class 0 and class
        // 1.
        EXPECT_EQ(pyText(QStringLiteral("str([round(float(v)) for v in r['y']])"), {{QStringLiteral("r"), result.data}}),
                  QStringLiteral("[0, 1]"));
        EXPECT_EQ(replayDifference(ws, {result.corto}), QString());
    }
}
