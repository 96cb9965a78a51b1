#include "window/mlcontroller.h"

#include "core/frame.h"
#include "core/workspace.h"
#include "ml/models.h"
#include "view/fieldoverview_rules.h"
#include "view/regressionchart.h"
#include "window/busycursor.h"
#include "window/controlstate.h"
#include "window/hintentry.h"
#include "window/fieldoverview.h"
#include "window/mainwindow.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QTreeWidget>

namespace tarvo {

namespace {

enum Column { kTable = 0, kField = 1, kType = 2, kAction = 3 };

const QString kKnn = QStringLiteral("knn");
const QString kLinear = QStringLiteral("linreg");

// Fields, type names and the number of rows of a table, in one call to the engine.
struct TableFields {
    QList<std::pair<QString, QString>> fields;
    QString rows;
};
TableFields fieldsOf(const PyRef& data)
{
    TableFields out;
    for (const ColumnSummary& c : FrameAccess::summary(data))
        out.fields.append({c.name, c.dtype});
    out.rows = QString::number(rowCount(data));
    return out;
}

// A result's node goes right after the node of the table it was made from, so the two are
// read together; a source elsewhere (another branch, a folder) sends it to the end of "Tables".
NodeInserter afterSource(MainWindow& win, const QString& source)
{
    return [&win, source](const NodeRequest& request) {
        NodeRequest r = request;
        r.position = -1;
        if (const QTreeWidgetItem* parent = win.nodeById(r.parentId))
            for (int i = 0; i < parent->childCount(); ++i)
                if (parent->child(i)->text(0) == source)
                    r.position = i + 1;
        win.insertNode(r);
    };
}

}  // namespace

MlController::MlController(Workspace& ws, MainWindow& window, ModelWidgets ui,
                           FieldOverview& overview)
    : ws_(ws), win_(window), ui_(ui), overview_(overview)
{
    win_.bind(Command::LogisticRegression, this, [this] { clabintemplate(kKnn); });
    win_.bind(Command::LinearRegression, this, [this] { clabintemplate(kLinear); });
    win_.bind(Command::Dummies, this, [this] { getdummies(); });
    win_.bind(Command::PredictKnn, this, [this] {
        if (mode_ == kLinear)
            linearRegression();
        else
            Predictknn();
    });
    ui_.compa4->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(ui_.compa4, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int) { on_tree_click_4(item); });

    // A way out of the template back to the field overview.
    close_ = new QToolButton(ui_.model_controls);
    close_->setObjectName(QStringLiteral("model_close"));
    close_->setText(QStringLiteral("✕"));
    close_->setToolTip(QStringLiteral("Close the model template"));
    ui_.model_controls->layout()->addWidget(close_);
    connect(close_, &QToolButton::clicked, this, &MlController::closeTemplate);

    // While a template is open, a table selected in the tree comes with its model fields, and
    // the operations the template set aside stay so.
    connect(&win_, &MainWindow::fieldsShown, this, [this](const QString& corto) {
        if (mode_.isEmpty() || !win_.isShown(Panel::ModelTools))
            return;
        // The same table shown again (a result's node put before it moves the selection) keeps
        // the marks the user made.
        const QTreeWidgetItem* first = ui_.compa4->topLevelItem(0);
        if (first && first->text(kTable) == corto) {
            win_.showPanel(Panel::Models);
        } else {
            mostrarCompa4(corto);
        }
        disableOperations();
    });
}

MlController::~MlController()
{
    for (const auto& w : charts_)
        delete w.data();
}

QList<RegressionChartWindow*> MlController::chartWindows() const
{
    QList<RegressionChartWindow*> out;
    for (const auto& w : charts_)
        if (w)
            out << w.data();
    return out;
}

void MlController::disableOperations()
{
    for (QWidget* w : std::initializer_list<QWidget*>{win_.entryv, win_.entryn, win_.entryc})
        deshabilitar(w);
    win_.disable({Command::DoIt, Command::Delete, Command::Extract, Command::Order,
                  Command::FilterOrder, Command::ToExcel, Command::Sample, Command::GroupBy,
                  Command::Merge, Command::NewField, Command::Conditions, Command::Show,
                  Command::Reset});
}

void MlController::clabintemplate(const QString& mode)
{
    mode_ = mode;
    disableOperations();
    const bool knn = mode == kKnn;
    win_.setStatus(knn ? QStringLiteral("Logistic Regression for binary classification ... ")
                       : QStringLiteral("Linearl Regression for classification ... "));
    ui_.btnpredic->setText(knn ? QStringLiteral("Predict KNN") : QStringLiteral("Linear Regression"));
    ui_.entrynb->setVisible(knn);
    // Created in the toolbar's grey "not yet" look; open, they are buttons to press.
    win_.enable(Command::Dummies);
    win_.enable(Command::PredictKnn);

    ui_.combo->clear();
    ui_.combo->addItem(kSelectPredictionTable);
    for (const auto& r : ws_.tablas.records())
        if (r->tipo == QLatin1String("t") || r->tipo == QLatin1String("e") || r->tipo == QLatin1String("c"))
            ui_.combo->addItem(r->corto);
    ui_.combo->setCurrentIndex(0);

    // The template takes the overview area, in place of the assistant panel too.
    win_.showPanel(Panel::Overview);
    win_.showPanel(Panel::ModelTools);

    const QString selected = win_.firstSelectedText();
    bool table = false;
    if (!selected.isEmpty()) {
        try {
            ws_.tablas.dframe(selected);
            table = true;
        } catch (const NotFoundError&) {
        }
    }
    if (table)
        mostrarCompa4(selected);
    else
        win_.setStatus(kSelectTable, true);
}

void MlController::closeTemplate()
{
    mode_.clear();
    win_.closePlace(Place::Tools);
    ui_.compa4->clear();
    win_.showPanel(Panel::Fields);
    // The selection shows its table and field overview again, with the operations back.
    if (!win_.firstSelectedText().isEmpty())
        win_.gg();
}

void MlController::mostrarCompa4(const QString& corto)
{
    QTreeWidget* list = ui_.compa4;
    try {
        const tabla& t = ws_.tablas.dframe(corto);
        const TableFields fields = fieldsOf(t.data);
        list->clear();
        QList<QTreeWidgetItem*> items;
        for (const auto& [field, type] : fields.fields)
            items << new QTreeWidgetItem({corto, field, type, QString()});
        list->addTopLevelItems(items);
        win_.showPanel(Panel::Models);
        win_.setStatus(corto + QStringLiteral(" (") + fields.rows + QStringLiteral(" records)"));
    } catch (const std::exception& e) {
        list->clear();
        win_.setStatus(kSelectTable, true);
    }
}

void MlController::on_tree_click_4(QTreeWidgetItem* item)
{
    if (!item)
        return;
    const int index = ui_.compa4->indexOfTopLevelItem(item);
    win_.setStatus(overview::rowId(index));
    // "Delete" removes the clicked field: the field overview's focus follows the click.
    overview_.focusRow(index, item->text(kTable), item->text(kField));
    // The overview's own click handler enables "Do it" too; only "Delete" belongs to this click.
    win_.disable(Command::DoIt);
    win_.enable(Command::Delete);
    win_.setDeleteDeletesColumn(true);
    actions_tables_4(item);
}

void MlController::actions_tables_4(QTreeWidgetItem* item)
{
    item->setText(kAction, nextModelAction(item->text(kAction)));
    const QFont font = ui_.compa4->selectedItems().isEmpty() ? QFont()
                                                              : QFont(QStringLiteral("Arial"), 10, QFont::Bold);
    for (int c = 0; c < item->columnCount(); ++c) {
        item->setFont(c, font);
        item->setForeground(c, Qt::black);
    }
}

void MlController::getdummies()
{
    const QString source = win_.firstSelectedText();
    if (source.isEmpty()) {
        win_.setStatus(kSelectTable, true);
        return;
    }
    mostrarCompa4(source);
    Result r;
    {
        const BusyCursor busy;
        const QSignalBlocker quiet = win_.quietTree();  // a node put before the selected one is no new selection
        r = tarvo::getdummies(source, ws_, afterSource(win_, source));
    }
    win_.showResult(r);
}

namespace {

ModelInput modelInput(MainWindow& win, const ModelWidgets& ui)
{
    ModelInput in;
    in.training = win.firstSelectedText();
    for (int i = 0; i < ui.compa4->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = ui.compa4->topLevelItem(i);
        if (row->text(kAction) == QLatin1String("features"))
            in.features << row->text(kField);
        else if (row->text(kAction) == QLatin1String("target"))
            in.targets << row->text(kField);
    }
    if (ui.combo->currentIndex() > 0)
        in.prediction = ui.combo->currentText();
    in.neighbours = ui.entrynb->text();
    return in;
}

}  // namespace

void MlController::Predictknn()
{
    Result r;
    {
        const BusyCursor busy;
        const QSignalBlocker quiet = win_.quietTree();
        const ModelInput in = modelInput(win_, ui_);
        r = predictKnn(in, ws_, afterSource(win_, in.prediction));
    }
    win_.showResult(r);
}

void MlController::linearRegression()
{
    RegressionOutcome out;
    {
        const BusyCursor busy;
        const QSignalBlocker quiet = win_.quietTree();
        // Predictions extend the prediction table; without one, the test rows of the training table.
        const ModelInput in = modelInput(win_, ui_);
        out = tarvo::linearRegression(in, ws_,
                                      afterSource(win_, in.prediction.isEmpty() ? in.training : in.prediction));
    }
    win_.showResult(out.result);
    if (!out.chart)
        return;
    auto* window = new RegressionChartWindow(*out.chart, &win_);
    window->setWindowFlag(Qt::Window);
    charts_ << QPointer<RegressionChartWindow>(window);
    window->show();
    window->raise();
}

}  // namespace tarvo
