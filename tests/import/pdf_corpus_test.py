"""The pdfplumber stand-in on a corpus of PDFs made by LibreOffice, groff/ghostscript and a bare
writer (tests/import/pdfcorpus.py), and on hostile files: a compression bomb, nested forms that
never end, a dense grid of ruling lines. Run by CTest with Debian's python3.11."""

import os
import sys
import tempfile
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, '..', '..', 'python'), HERE]

import pdfcorpus  # noqa: E402
import pdfplumber  # noqa: E402


def raw_pdf(path, content, extra_objs=(), resources='<< >>', filters=None):
    """One page whose content stream is `content` (bytes), with more objects from number 4."""
    objs = ['<< /Type /Catalog /Pages 2 0 R >>', '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
            '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 842] /Resources %s '
            '/Contents %d 0 R >>' % (resources, 4 + len(extra_objs))]
    objs += list(extra_objs)
    content += b'\n'  # pdfminer drops a last operator that no blank ends
    head = b'<< /Length %d' % len(content)
    if filters:
        head += b' /Filter [' + b' '.join(b'/' + f.encode() for f in filters) + b']'
    objs.append(head + b' >>\nstream\n' + content + b'\nendstream')
    out = bytearray(b'%PDF-1.4\n')
    offsets = []
    for i, o in enumerate(objs, 1):
        offsets.append(len(out))
        out += b'%d 0 obj\n' % i + (o if isinstance(o, bytes) else o.encode('latin-1')) + \
            b'\nendobj\n'
    xref = len(out)
    out += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objs) + 1)
    for off in offsets:
        out += b'%010d 00000 n \n' % off
    out += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (
        len(objs) + 1, xref)
    with open(path, 'wb') as f:
        f.write(bytes(out))


class Corpus(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.files = pdfcorpus.make(cls.tmp.name)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_every_file_gives_its_expected_rows(self):
        kinds = {k for _, k, _, _ in self.files}
        self.assertIn('bare ruled', kinds)
        for name, kind, path, expected in self.files:
            with self.subTest(name):
                self.assertEqual(pdfcorpus.read(path), expected)

    def test_text_mode_keeps_a_blank_between_cells(self):
        for name, kind, path, expected in self.files:
            if name in ('bare_ruled', 'lo_ruled', 'groff_ruled', 'bare_unruled'):
                with self.subTest(name), pdfplumber.open(path) as pdf:
                    text = '\n'.join(p.extract_text() for p in pdf.pages)
                    self.assertIn('1234.5 2024-01-03', text)


class Hostile(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.saved = pdfplumber.LOAD_LIMIT_BYTES, pdfplumber.PAGE_SECONDS

    def tearDown(self):
        pdfplumber.LOAD_LIMIT_BYTES, pdfplumber.PAGE_SECONDS = self.saved
        self.tmp.cleanup()

    def test_doubly_deflated_bomb_stops_at_the_budget(self):
        inner = zlib.compress(b' ' * (256 << 20), 9)  # 256 MiB of blanks
        path = os.path.join(self.tmp.name, 'bomb.pdf')
        raw_pdf(path, zlib.compress(inner, 9), filters=['FlateDecode', 'FlateDecode'])
        self.assertLess(os.path.getsize(path), 4000)
        pdfplumber.LOAD_LIMIT_BYTES = 64 << 20  # a sixteenth of it for streams: 4 MiB
        with self.assertRaises(pdfplumber.PDFTooLarge) as e:
            pdfplumber.open(path)
        self.assertIn('bomb.pdf', str(e.exception))
        self.assertIn('load/memory_limit_mb', str(e.exception))

    def test_small_streams_are_read_under_a_small_budget(self):
        path = os.path.join(self.tmp.name, 'ok.pdf')
        content = b'BT /F1 10 Tf 40 800 Td (hola) Tj ET'
        raw_pdf(path, zlib.compress(content), filters=['FlateDecode'],
                extra_objs=['<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>'],
                resources='<< /Font << /F1 4 0 R >> >>')
        pdfplumber.LOAD_LIMIT_BYTES = 1 << 20
        with pdfplumber.open(path) as pdf:
            self.assertEqual(pdf.pages[0].extract_text(), 'hola')

    def test_nested_forms_give_up_after_the_page_budget(self):
        # Each form draws the next one 16 times, 12 deep: 16^12 drawings of the last.
        forms = []
        depth = 12
        for i in range(depth):
            nxt = 4 + i + 1
            body = (b'/X Do ' * 16) if i < depth - 1 else b'0 0 m 1 1 l S'
            res = ('/Resources << /XObject << /X %d 0 R >> >> ' % nxt) if i < depth - 1 else ''
            forms.append(b'<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] ' + res.encode()
                         + b'/Length %d >>\nstream\n' % len(body) + body + b'\nendstream')
        path = os.path.join(self.tmp.name, 'report.pdf')
        raw_pdf(path, b'/X Do', extra_objs=forms, resources='<< /XObject << /X 4 0 R >> >>')
        pdfplumber.PAGE_SECONDS = 0.5
        with self.assertRaises(pdfplumber.PDFTooSlow) as e:
            pdfplumber.open(path)
        self.assertTrue(str(e.exception).startswith(
            'Page 1 of report.pdf took longer than 0.5 s to read;'), str(e.exception))

    def test_dense_grid_gives_every_cell(self):
        n = 161
        ops = [b'0.2 w']
        for i in range(n):
            ops.append(b'20 %d m 580 %d l S' % (20 + i * 5, 20 + i * 5))
            ops.append(b'%.1f 20 m %.1f 820 l S' % (20 + i * 3.5, 20 + i * 3.5))
        path = os.path.join(self.tmp.name, 'grid.pdf')
        raw_pdf(path, b'\n'.join(ops))
        with pdfplumber.open(path) as pdf:
            table = pdf.pages[0].extract_table()
        self.assertEqual((len(table), len(table[0])), (n - 1, n - 1))
        self.assertTrue(all(c is None for r in table for c in r))

    def test_settings_in_the_package_form(self):
        path = os.path.join(self.tmp.name, 'p.pdf')
        pdfcorpus._write_pdf(path, [pdfcorpus._grid_ops([['a', 'b'], ['1', '2']], 40, 780,
                                                         [60, 60], 18, 'all')])
        with pdfplumber.open(path) as pdf:
            page = pdf.pages[0]
            self.assertEqual(page.extract_table({'vertical_strategy': 'lines'}),
                             [['a', 'b'], ['1', '2']])
            with self.assertRaises(ValueError):
                page.extract_table({'no_such_setting': 1})


if __name__ == '__main__':
    unittest.main()
