"""A corpus of PDF tables made by other programs, each with the rows it should give.

PDFs written by LibreOffice (HTML tables, ruled and unruled), by groff's tbl through ghostscript
(ruled and unruled) and by a bare PDF writer (ruled, rules one way only). Kinds of file: two
tables on a page, a header spanning columns, right-to-left text, a table running over pages,
multi-line cells.

    make(folder) -> [(name, kind, pdf path, expected rows)]   (tools that are missing: skipped)
    score(rows, expected) -> (cells right, cells expected)

The expected rows are the table the PDF reader keeps: its header row dropped, pages stacked,
empty cells None. Used by the corpus test and by bench/pdf_corpus.py.
"""

import html
import os
import shutil
import subprocess

ROWS = [['Ana', 'Madrid', '1234.5', '2024-01-03'],
        ['Luis', 'Sevilla', '20', '2024-02-11'],
        ['Eva', None, '7', '2024-03-09'],
        ['Marta', 'Cádiz', '310.25', '2024-04-30'],
        ['Pedro', 'Bilbao', '4', '2024-05-01']]
HEADER = ['Name', 'City', 'Amount', 'Date']
LONG = [['Ana', 'A long remark that wraps over two lines in its cell', '12'],
        ['Luis', 'Short', '7'],
        ['Eva', 'Another remark long enough to need a second line too', '3']]
RTL_HEADER = ['שם', 'עיר', 'סכום']
RTL_ROWS = [['דנה', 'תל אביב', '12.5'], ['יוסי', 'חיפה', '30'], ['רות', 'באר שבע', '7']]


def _html_table(header, rows, border, spans=None):
    out = ['<table border="%d" cellspacing="0" cellpadding="4">' % border]
    if spans:
        out.append('<tr>' + ''.join('<th colspan="%d">%s</th>' % (n, html.escape(t))
                                    for t, n in spans) + '</tr>')
    out.append('<tr>' + ''.join('<th align="left">%s</th>' % html.escape(h) for h in header)
               + '</tr>')
    for r in rows:
        out.append('<tr>' + ''.join('<td valign="top">%s</td>' % html.escape(c or '')
                                    for c in r) + '</tr>')
    out.append('</table>')
    return '\n'.join(out)


def _libreoffice(folder, cases):
    office = shutil.which('soffice') or shutil.which('libreoffice')
    if not office:
        return []
    docs = []
    for name, body, expected, rtl in cases:
        path = os.path.join(folder, name + '.html')
        with open(path, 'w', encoding='utf-8') as f:
            f.write('<html><head><meta charset="utf-8"></head><body%s>%s</body></html>'
                    % (' dir="rtl"' if rtl else '', body))
        docs.append(path)
    profile = os.path.join(folder, 'lo-profile')
    subprocess.run([office, '-env:UserInstallation=file://' + profile, '--headless',
                    '--convert-to', 'pdf:writer_pdf_Export', '--outdir', folder] + docs,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    return [(name, 'libreoffice', os.path.join(folder, name + '.pdf'), expected)
            for name, _, expected, _ in cases if os.path.exists(os.path.join(folder, name + '.pdf'))]


def _groff(folder, cases):
    if not (shutil.which('groff') and shutil.which('ps2pdf')):
        return []
    out = []
    for name, source, expected in cases:
        ps = subprocess.run(['groff', '-t', '-Tps'], input=source.encode('latin-1'),
                            check=True, capture_output=True, timeout=60).stdout
        pdf = os.path.join(folder, name + '.pdf')
        subprocess.run(['ps2pdf', '-', pdf], input=ps, check=True, capture_output=True,
                       timeout=60)
        out.append((name, 'groff', pdf, expected))
    return out


def _tbl(header, rows, ruled, before='', after=''):
    opts = 'allbox tab(;);' if ruled else 'tab(;);'
    fmt = ' '.join('l' for _ in header)
    body = '\n'.join(';'.join(c or '' for c in r) for r in [header] + rows)
    return '%s\n.TS\n%s\n%s.\n%s\n.TE\n%s\n' % (before, opts, fmt, body, after)


# --- a bare PDF writer: ruled grids, rules one way only, plain text ---

def _esc(s):
    return s.replace('\\', '\\\\').replace('(', '\\(').replace(')', '\\)')


def _grid_ops(rows, x, y, widths, h, rules):
    ops = []
    total = sum(widths)
    if rules in ('all', 'h'):
        for i in range(len(rows) + 1):
            ops.append('%d %d m %d %d l S' % (x, y - i * h, x + total, y - i * h))
    if rules in ('all', 'v'):
        cx = x
        for w in [0] + widths:
            cx += w
            ops.append('%d %d m %d %d l S' % (cx, y, cx, y - len(rows) * h))
    for i, r in enumerate(rows):
        cx = x
        for w, cell in zip(widths, r):
            if cell:
                ops.append('BT /F1 9 Tf %d %d Td (%s) Tj ET' % (cx + 3, y - i * h - 14, _esc(cell)))
            cx += w
    return ops


def _write_pdf(path, pages):
    objs = ['<< /Type /Catalog /Pages 2 0 R >>', None,
            '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>']
    kids = []
    for ops in pages:
        content = ('0.5 w\n' + '\n'.join(ops)).encode('cp1252')
        objs.append(b'<< /Length %d >>\nstream\n' % len(content) + content + b'\nendstream')
        objs.append('<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 842] '
                    '/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>' % len(objs))
        kids.append(len(objs))
    objs[1] = '<< /Type /Pages /Kids [%s] /Count %d >>' % (
        ' '.join('%d 0 R' % k for k in kids), len(kids))
    out = bytearray(b'%PDF-1.4\n')
    offsets = []
    for i, o in enumerate(objs, 1):
        offsets.append(len(out))
        body = o if isinstance(o, bytes) else o.encode('latin-1')
        out += b'%d 0 obj\n' % i + body + b'\nendobj\n'
    xref = len(out)
    out += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objs) + 1)
    for off in offsets:
        out += b'%010d 00000 n \n' % off
    out += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objs) + 1, xref)
    with open(path, 'wb') as f:
        f.write(bytes(out))


def _bare(folder):
    out = []
    widths = [80, 90, 70, 90]
    table = [HEADER] + ROWS
    for name, rules in (('bare_ruled', 'all'), ('bare_hrules', 'h'), ('bare_vrules', 'v'),
                        ('bare_unruled', None)):
        path = os.path.join(folder, name + '.pdf')
        ops = ['BT /F1 12 Tf 40 800 Td (Quarterly figures) Tj ET']
        ops += _grid_ops(table, 40, 780, widths, 18, rules)
        _write_pdf(path, [ops])
        out.append((name, 'bare ruled' if rules == 'all' else 'bare partly or not ruled', path,
                    ROWS))
    # Two pages, the table going on, its header repeated.
    path = os.path.join(folder, 'bare_twopages.pdf')
    _write_pdf(path, [_grid_ops([HEADER] + ROWS[:3], 40, 780, widths, 18, 'all'),
                      _grid_ops([HEADER] + ROWS[3:], 40, 780, widths, 18, 'all')])
    out.append(('bare_twopages', 'bare ruled', path, ROWS))
    return out


def make(folder):
    os.makedirs(folder, exist_ok=True)
    lo = [
        ('lo_ruled', _html_table(HEADER, ROWS, 1), ROWS),
        ('lo_unruled', '<p>Sales by person</p>' + _html_table(HEADER, ROWS, 0), ROWS),
        ('lo_multiline', _html_table(['Name', 'Remark', 'Count'], LONG, 1),
         [[a, b, c] for a, b, c in LONG]),
        ('lo_twotables', _html_table(['K', 'V'], [['a', '1']], 1) + '<p>Then the larger one</p>'
         + _html_table(HEADER, ROWS, 1), ROWS),
        ('lo_spanning', _html_table(HEADER, ROWS, 1, spans=[('Who', 2), ('What', 2)]),
         [HEADER] + ROWS),
        ('lo_rtl', '<div dir="rtl">' + _html_table(RTL_HEADER, RTL_ROWS, 0) + '</div>', RTL_ROWS),
    ]
    # A right-to-left page: the table mirrored, its first column on the right.
    lo_rtl_page = ('lo_rtl_page', _html_table(RTL_HEADER, RTL_ROWS, 1), RTL_ROWS)
    header = '.ps 10\n.vs 12\n'
    groff = [
        ('groff_ruled', _tbl(HEADER, ROWS, True, header), ROWS),
        ('groff_unruled', _tbl(HEADER, ROWS, False, header + 'Sales by person\n.sp\n'), ROWS),
    ]
    found = _bare(folder)
    found += _groff(folder, [(n, s.replace('Cádiz', 'C\\[a aa]diz'), e) for n, s, e in groff])
    found += _libreoffice(folder, [c + (False,) for c in lo] + [lo_rtl_page + (True,)])
    return found


def score(rows, expected):
    """Cells of `expected` found at the same place in `rows` (texts compared with their blanks
    evened out)."""
    def norm(t):
        return None if t is None else ' '.join(str(t).split())
    right = 0
    total = sum(len(r) for r in expected)
    for i, r in enumerate(expected):
        for j, cell in enumerate(r):
            if i < len(rows) and j < len(rows[i]) and norm(rows[i][j]) == norm(cell):
                right += 1
    return right, total


def read(path):
    """What the PDF reader's logged lines keep of a file: every page's table, header dropped."""
    import pdfplumber
    rows = []
    with pdfplumber.open(path) as pdf:
        for page in pdf.pages:
            table = page.extract_table() or page.extract_table(
                {"vertical_strategy": "text", "horizontal_strategy": "text"})
            if table:
                rows.extend([None if c is None else c.replace('\n', ' ') for c in r]
                            for r in table[1:])
    return rows
