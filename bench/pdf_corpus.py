"""PDF corpus figure and extraction time.

    /usr/bin/python3.11 bench/pdf_corpus.py [pages]

1. Cells right / cells expected per kind of file over tests/import/pdfcorpus.py's corpus
   (LibreOffice, groff/ghostscript, bare PDFs), read as the PDF reader's logged lines read them.
2. Time of that reading against pdfminer.six's layout analysis (extract_pages with LAParams()) on
   a ruled PDF of `pages` pages (default 50) and on an unruled one; medians of 5 alternating runs.
"""
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, '..', 'python'), os.path.join(HERE, '..', 'tests', 'import')]

import pdfcorpus  # noqa: E402
from pdfminer.high_level import extract_pages  # noqa: E402
from pdfminer.layout import LAParams  # noqa: E402


def main():
    pages = int(sys.argv[1]) if len(sys.argv) > 1 else 50
    with tempfile.TemporaryDirectory() as tmp:
        files = pdfcorpus.make(tmp)
        per_kind = {}
        for name, kind, path, expected in files:
            r, n = pdfcorpus.score(pdfcorpus.read(path), expected)
            k = per_kind.setdefault(kind, [0, 0, 0])
            k[0] += r
            k[1] += n
            k[2] += 1
        total = [sum(v[0] for v in per_kind.values()), sum(v[1] for v in per_kind.values())]
        print('| kind | files | cells right / expected |')
        print('|---|---:|---:|')
        for kind, (r, n, f) in sorted(per_kind.items()):
            print('| %s | %d | %d / %d (%.0f %%) |' % (kind, f, r, n, 100.0 * r / n))
        print('| all | %d | %d / %d (%.0f %%) |' % (len(files), total[0], total[1],
                                                    100.0 * total[0] / total[1]))

        rows = [pdfcorpus.HEADER] + [['Cliente %d' % i, 'Ciudad %d' % (i % 7), '%d.%02d' % (i * 17, i % 100),
                                      '2024-%02d-%02d' % (i % 12 + 1, i % 28 + 1)] for i in range(34)]
        for label, rules in (('ruled', 'all'), ('unruled', None)):
            path = os.path.join(tmp, 'bench_%s.pdf' % label)
            pdfcorpus._write_pdf(path, [pdfcorpus._grid_ops(rows, 40, 800, [110, 110, 90, 100],
                                                            20, rules) for _ in range(pages)])
            floor, reader = [], []
            pdfcorpus.read(path)
            for i in range(5):
                order = [0, 1] if i % 2 == 0 else [1, 0]
                for o in order:
                    t = time.perf_counter()
                    if o == 0:
                        sum(1 for _ in extract_pages(path, laparams=LAParams()))
                        floor.append(time.perf_counter() - t)
                    else:
                        got = pdfcorpus.read(path)
                        reader.append(time.perf_counter() - t)
            f, r = statistics.median(floor), statistics.median(reader)
            print('%s, %d pages (%d rows read): pdfminer layout %.2f s (%.2f-%.2f), reader %.2f s '
                  '(%.2f-%.2f), ratio %.2fx' % (label, pages, len(got), f, min(floor), max(floor),
                                                 r, min(reader), max(reader), r / f))


if __name__ == '__main__':
    main()
