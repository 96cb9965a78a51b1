// Time to filter a table by a two-term panel filter and show the result in the grid (`filtrar`
// from the panel's marks to the painted first page), against evaluating the same expression
// alone in pandas in the same interpreter. Run by hand (Release build); figures go to
// bench/README.md.
//
//   QT_QPA_PLATFORM=offscreen ./filter_bench [rows]     (default: 1000000)
#include "window/hintentry.h"
#include "core/interpreter.h"
#include "window/mainwindow.h"
#include "core/settings.h"
#include "core/workspace.h"
#include "window/analystcontroller.h"
#include "operations/filterorder.h"
#include "window/fieldoverview.h"
#include "view/gridview.h"
#include "window/tablegrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tarvo;

namespace {

PyRef makeTable(qint64 rows)
{
    auto& py = Interpreter::instance();
    const Namespace ns = py.freshNamespace();
    py.exec(QStringLiteral(R"(
n = %1
i = np.arange(n)
rng = np.random.default_rng(7)
df = pd.DataFrame({
    'id': i.astype('int64'),
    'qty': pd.arrays.IntegerArray((i % 100).astype('int64'), (i % 7) == 0),
    'price': rng.random(n) * 10000,
    'name': np.array(['alpha', 'beta', 'gamma', 'delta', None], dtype=object)[i % 5],
    'city': np.array(['Lima', 'Quito', 'Bogota'], dtype=object)[i % 3],
    'when': pd.date_range('2020-01-01', periods=n, freq='min'),
})
)")
                .arg(rows),
            ns);
    return py.get(ns, QStringLiteral("df"));
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Marks two rows of the panel as the in-place editor would leave them.
void mark(MainWindow& w, FieldOverview& overview, const QString& field, const QString& action,
          const QString& value)
{
    for (int i = 0; i < w.compa2->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = w.compa2->topLevelItem(i);
        if (item->text(1) != field)
            continue;
        item->setText(3, action);
        item->setText(4, value);
    }
    overview.reorderData();
}

void clearMarks(MainWindow& w)
{
    for (int i = 0; i < w.compa2->topLevelItemCount(); ++i) {
        w.compa2->topLevelItem(i)->setText(3, QStringLiteral("..."));
        w.compa2->topLevelItem(i)->setText(4, QString());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InterpreterOptions options;
    options.extraPaths << QStringLiteral(TARVO_SOURCE_DIR "/python");
    Interpreter py(options);
    py.loadDataLibraries();
    const qint64 rows = argc > 1 ? QString::fromLatin1(argv[1]).toLongLong() : 1'000'000;

    {
        Workspace ws;
        MainWindow window(ws, InstallationSettings{}, QStringLiteral(TARVO_SOURCE_DIR "/img"));
        TableGrid grid(ws, window);
        AnalystController loop(ws, window);
        window.resize(1600, 900);
        window.show();
        QCoreApplication::processEvents();

        tabla t;
        t.data = makeTable(rows);
        t.nombre = QStringLiteral("bench");
        t.tipo = QStringLiteral("t");
        const QString corto = ws.tablas
                                  .registerByName(std::move(t), [] { return 1; },
                                                  {QStringLiteral("I001"), {}, -1, 1},
                                                  window.nodeInserter())
                                  .record->corto;
        window.expandir_y_seleccionar_rama(QStringLiteral("I001"), corto);
        QCoreApplication::processEvents();

        const Namespace ns = py.freshNamespace();
        py.set(ns, QStringLiteral("df"), ws.tablas.dframe(corto).data);

        struct Case {
            const char* name;
            QString f1, a1, v1, f2, a2, v2;
        };
        const Case cases[] = {
            {"number & text", QStringLiteral("qty"), QStringLiteral(">"), QStringLiteral("50"),
             QStringLiteral("city"), QStringLiteral("find"), QStringLiteral("quito")},
            {"number & number", QStringLiteral("qty"), QStringLiteral(">"), QStringLiteral("50"),
             QStringLiteral("price"), QStringLiteral("<"), QStringLiteral("5000")},
        };
        std::printf("%lld rows\n%-16s %12s %12s %12s %12s %8s %8s   %s\n", static_cast<long long>(rows),
                    "filter", "expr ms", "loc ms", "engine ms", "filtrar ms", "ratio", "vs loc", "kept");
        for (const Case& c : cases) {
            clearMarks(window);
            mark(window, loop.overview(), c.f1, c.a1, c.v1);
            mark(window, loop.overview(), c.f2, c.a2, c.v2);
            std::vector<double> full, alone, withLoc, engine;
            QString expression;
            for (int run = 0; run < 7; ++run) {
                QElapsedTimer t;
                t.start();
                loop.filtrar();
                QCoreApplication::processEvents();  // deferred deletion of the old grid, layout
                if (grid.sheet)
                    grid.sheet->viewport()->repaint();
                full.push_back(t.nsecsElapsed() / 1e6);
                expression = window.entryc->text();

                t.restart();
                const Result out = filterAndOrder(loop.overview().rows(), ws);
                engine.push_back(t.nsecsElapsed() / 1e6);

                t.restart();
                py.exec(QStringLiteral("_m = ") + expression, ns);
                alone.push_back(t.nsecsElapsed() / 1e6);
                t.restart();
                py.exec(QStringLiteral("_r = df.loc[") + expression + u']', ns);
                withLoc.push_back(t.nsecsElapsed() / 1e6);
            }
            const double f = median(full), a = median(alone), l = median(withLoc), e = median(engine);
            std::printf("%-16s %12.1f %12.1f %12.1f %12.1f %8.2f %8.2f   %s\n", c.name, a, l, e, f,
                        f / a, f / l, qPrintable(window.label9->text()));
        }
        ws.tablas.clear();
    }
    return 0;
}
