// PDF table extraction (the PDF reader in table mode, by the very lines it logs) against
// pdfminer.six's own layout analysis of the same file, the floor the extractor stands on.
//
//   pdf_bench [pages] [rounds]   (defaults: 50 pages, 5 rounds)
//
// Writes one PDF of `pages` pages, each with one bordered table of 30 rows x 5 columns, warms
// both sides once, then runs `rounds` pairs, alternating which goes first, and prints wall and
// the thread's CPU time with the ratio of the medians.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "../tests/import/pdfwriter.h"
#include "timing.h"
#include "core/codewriter.h"
#include "core/interpreter.h"
#include "core/workspace.h"
#include "import/pdfreader.h"

using namespace tarvo;
using namespace benchtiming;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int pages = argc > 1 ? std::atoi(argv[1]) : 50;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("tablas.pdf"));

    InterpreterOptions options;
    options.extraPaths << QStringLiteral(TARVO_SOURCE_DIR "/python");
    Interpreter py(options);
    py.loadDataLibraries();

    const Namespace setup = py.freshNamespace();
    py.exec(kPdfWriter, setup);
    // Plain concatenation: the generator's own %-formats must not meet QString::arg.
    py.exec(QStringLiteral("n_pages = ") + QString::number(pages) + QStringLiteral("\npath = ") +
                code::literal(path) +
                QStringLiteral(
                    "\nheader = ['Fecha', 'Cliente', 'Región', 'Importe', 'Nota']\n"
                    "pages = []\n"
                    "for p in range(n_pages):\n"
                    "    rows = [header] + [['2024-%02d-%02d' % (p % 12 + 1, r % 28 + 1),\n"
                    "                        'Cliente %d' % (p * 30 + r), ['Norte', 'Sur', 'Cádiz'][r % 3],\n"
                    "                        '%d,%02d' % (r * 17, r), 'ok'] for r in range(29)]\n"
                    "    pages.append([('text', 'Página %d' % (p + 1)), ('table', rows)])\n"
                    "write_pdf(path, pages)\n"),
            setup);

    const QString floorCode =
        QStringLiteral("from pdfminer.high_level import extract_pages\n"
                       "from pdfminer.layout import LAParams\n"
                       "n = sum(1 for _ in extract_pages(%1, laparams=LAParams()))\n")
            .arg(code::literal(path));
    auto floorRun = [&] {
        const Namespace ns = py.freshNamespace();
        return measure([&] { py.exec(floorCode, ns); });
    };
    QString rowsRead;
    auto readerRun = [&] {
        Workspace ws;
        PyRef table;
        const Times t = measure([&] {
            table = readpdf(ws, path, 0, 0, QStringLiteral("tablas"), false, {});
        });
        const Namespace ns = py.freshNamespace();
        py.set(ns, QStringLiteral("t"), table);
        rowsRead = py.str(py.eval(QStringLiteral("t.shape"), ns));
        return t;
    };

    floorRun();
    readerRun();
    std::printf("%d pages, table read as %s\n", pages, qPrintable(rowsRead));
    std::vector<double> floorWall, floorCpu, readerWall, readerCpu;
    for (int i = 0; i < rounds; ++i) {
        Times f, r;
        if (i % 2) {
            r = readerRun();
            f = floorRun();
        } else {
            f = floorRun();
            r = readerRun();
        }
        floorWall.push_back(f.wall);
        floorCpu.push_back(f.cpu);
        readerWall.push_back(r.wall);
        readerCpu.push_back(r.cpu);
    }
    print("pdfminer layout, wall", floorWall);
    print("PDF reader, wall", readerWall);
    print("pdfminer layout, cpu", floorCpu);
    print("PDF reader, cpu", readerCpu);
    std::printf("ratio reader / pdfminer layout, medians: wall %.3f, cpu %.3f\n",
                median(readerWall) / median(floorWall), median(readerCpu) / median(floorCpu));
    return 0;
}
