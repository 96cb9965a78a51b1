#pragma once
// Test fixtures: PDFs written by the test itself.
#include <QString>

// A tiny PDF writer: each page is a list of bordered tables (rows of texts) and free lines of
// text, drawn with Helvetica (WinAnsi, so accents work) and 0.5 pt ruling lines.
inline const QString kPdfWriter = QStringLiteral(R"(
def _esc(s):
    return s.replace('\\', '\\\\').replace('(', '\\(').replace(')', '\\)')

def _page_ops(items):
    ops = []
    y = 780
    for kind, value in items:
        if kind == 'text':
            ops.append('BT /F1 10 Tf 40 %d Td (%s) Tj ET' % (y, _esc(value)))
            y -= 20
        else:
            rows = value
            cols = max(len(r) for r in rows)
            w, h = 110, 20
            top = y
            for i in range(len(rows) + 1):
                ops.append('40 %d m %d %d l S' % (top - i * h, 40 + cols * w, top - i * h))
            for j in range(cols + 1):
                ops.append('%d %d m %d %d l S' % (40 + j * w, top, 40 + j * w, top - len(rows) * h))
            for i, r in enumerate(rows):
                for j, cell in enumerate(r):
                    ops.append('BT /F1 9 Tf %d %d Td (%s) Tj ET' % (44 + j * w, top - i * h - 14, _esc(cell)))
            y = top - len(rows) * h - 30
    return '0.5 w\n' + '\n'.join(ops)

def write_pdf(path, pages):
    objs = ['<< /Type /Catalog /Pages 2 0 R >>', None,
            '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>']
    kids = []
    for items in pages:
        content = _page_ops(items).encode('cp1252')
        objs.append(b'<< /Length %d >>\nstream\n' % len(content) + content + b'\nendstream')
        objs.append('<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 842] '
                    '/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>' % len(objs))
        kids.append(len(objs))
    objs[1] = '<< /Type /Pages /Kids [%s] /Count %d >>' % (' '.join('%d 0 R' % k for k in kids), len(kids))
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
)");
