"""Stand-in for the pdfplumber package, which Debian 12 does not ship.

Only on the interpreter's path when the real package is absent. Pages come from pdfminer.six
without its layout analysis (characters and drawn shapes as they stand); lines of text and
tables are built here:

- extract_text: characters grouped into lines by their vertical position, lines top to bottom,
  characters left to right, a blank where two characters are apart (wide gap, a ruling line
  between them, or a new text run after a gap); right-to-left runs put in logical order.
- extract_table(s) with the default settings ("lines" strategies): tables found from ruling
  lines and rectangles (lattice). Edges snapped and merged, their intersections, the smallest
  cell at each intersection, cells that share corners grouped into tables; a table needs two
  rows and two columns. Near-linear in the number of lines and cells.
- extract_table(s) with a "text" strategy (pdfplumber's own settings form): tables found from
  text alignment (stream). Rows from baselines, columns from vertical whitespace gaps shared by
  the rows; ruling lines, where a page has some, separate rows and columns too, so tables ruled
  only one way come out whole; lines of one multi-line cell joined.

A cell's text is the text of its characters, lines joined with a line break; a cell without
text is None. A file's decompressed streams are bounded (LOAD_LIMIT_BYTES) and each page has a
time budget (PAGE_SECONDS); both failures name the file (and the page).
"""

import bisect
import os as _os
import time as _time
import zlib as _zlib

from pdfminer import pdftypes as _pdftypes
from pdfminer.converter import PDFPageAggregator
from pdfminer.layout import LTChar, LTCurve, LTLine, LTRect, LTContainer
from pdfminer.pdfdocument import PDFDocument
from pdfminer.pdfinterp import PDFContentParser, PDFPageInterpreter, PDFResourceManager
from pdfminer.pdfpage import PDFPage
from pdfminer.pdfparser import PDFParser
from pdfminer.psparser import PSEOF, PSKeyword, keyword_name

__all__ = ["open", "PDF", "Page", "PDFTooSlow", "PDFTooLarge"]

SNAP = 3.0       # edges this close are one ruling line
JOIN = 3.0       # collinear segments with gaps this small are one edge
SPACE_GAP = 0.25  # a gap wider than this share of the font size is a blank
RUN_GAP = 0.08    # ... or this share when the second character starts a new text run
COLUMN_GAP = 0.45  # words further apart than this share of the font size are in different cells

# A page (its content and its tables) that takes longer than this is given up.
PAGE_SECONDS = 20.0


def _default_limit():
    try:
        mb = int(_os.environ.get('TARVO_LOAD_MEMORY_LIMIT_MB', '') or 4096)
    except ValueError:
        mb = 4096
    return (mb if mb > 0 else 4096) << 20


# The load budget of one table (the installation's load/memory_limit_mb); the reader sets it.
LOAD_LIMIT_BYTES = _default_limit()
# Parsed page content takes many times its bytes, so the streams of one file may expand to this
# share of the budget.
STREAM_SHARE = 16


class PDFTooSlow(Exception):
    """A page (or the document's structure) took longer than PAGE_SECONDS."""


class PDFTooLarge(Exception):
    """The file's streams expand beyond the load budget (a compression bomb)."""


# --- bounded decompression ---

class _Budget:
    def __init__(self, name, limit):
        self.name = name
        self.left = limit
        self.limit = limit

    def take(self, n):
        self.left -= n
        if self.left < 0:
            raise PDFTooLarge(
                '%s expands beyond the load budget (%d MB of decompressed streams, '
                'load/memory_limit_mb in tarvo.conf); it was not read.'
                % (self.name, max(1, self.limit >> 20)))


_budget = None  # the budget of the file being opened; None outside an open()


class _BoundedDecompressor:
    def __init__(self, *args):
        self._d = _zlib.decompressobj(*args)

    def decompress(self, data, max_length=0):
        out = self._d.decompress(data, max_length) if max_length else \
            self._bounded(data)
        return out

    def _bounded(self, data):
        parts = []
        chunk = 1 << 20
        while True:
            piece = self._d.decompress(data, chunk)
            if _budget is not None:
                _budget.take(len(piece))
            parts.append(piece)
            data = self._d.unconsumed_tail
            if not data:
                return b''.join(parts)

    def flush(self, *args):
        out = self._d.flush(*args)
        if _budget is not None:
            _budget.take(len(out))
        return out

    def __getattr__(self, name):
        return getattr(self._d, name)


class _BoundedZlib:
    """What pdfminer.pdftypes sees as zlib: inflating stops at the file's budget."""
    error = _zlib.error

    @staticmethod
    def decompress(data, *args):
        if _budget is None or args:
            return _zlib.decompress(data, *args)
        d = _BoundedDecompressor()
        out = d.decompress(data)
        if not d.eof:
            # Truncated or damaged: zlib.decompress would raise, and pdfminer then reads what
            # it can; keep that behaviour.
            raise _zlib.error('Error -5 while decompressing data: incomplete or truncated stream')
        return out

    @staticmethod
    def decompressobj(*args):
        return _BoundedDecompressor(*args)

    def __getattr__(self, name):
        return getattr(_zlib, name)


def _bounded_lzw(data):
    from pdfminer.lzw import LZWDecoder
    from io import BytesIO
    parts = []
    for piece in LZWDecoder(BytesIO(data)).run():
        if _budget is not None:
            _budget.take(len(piece))
        parts.append(piece)
    return b''.join(parts)


_pdftypes.zlib = _BoundedZlib()
_pdftypes.lzwdecode = _bounded_lzw


# --- time budget ---

class _Clock:
    def __init__(self, name):
        self.name = name
        self.page = 0
        self.deadline = None

    def start(self, page):
        self.page = page
        self.deadline = _time.monotonic() + PAGE_SECONDS

    def check(self):
        if self.deadline is not None and _time.monotonic() > self.deadline:
            what = ('Page %d of %s' % (self.page, self.name)) if self.page else self.name
            raise PDFTooSlow('%s took longer than %g s to read; the file was not read (it may be '
                             'damaged or made to stall readers).' % (what, PAGE_SECONDS))


class _Interpreter(PDFPageInterpreter):
    """pdfminer's interpreter with a look at the clock every few hundred operands, so nested
    forms and endless content give up in time."""

    clock = None

    def dup(self):
        twin = super().dup()
        twin.clock = self.clock
        return twin

    def execute(self, streams):
        try:
            parser = PDFContentParser(streams)
        except PSEOF:
            return
        check = self.clock.check
        check()  # every form drawn looks too: nested forms may each be short
        n = 0
        while True:
            n += 1
            if not n & 255:
                check()
            try:
                (_, obj) = parser.nextobject()
            except PSEOF:
                break
            if isinstance(obj, PSKeyword):
                name = keyword_name(obj)
                method = 'do_%s' % name.replace('*', '_a').replace('"', '_w').replace("'", '_q')
                func = getattr(self, method, None)
                if func is not None:
                    nargs = func.__code__.co_argcount - 1
                    if nargs:
                        args = self.pop(nargs)
                        if len(args) == nargs:
                            func(*args)
                    else:
                        func()
            else:
                self.push(obj)


class _Device(PDFPageAggregator):
    """Keeps each character as a tuple, marking the first of each text-showing operator."""

    def __init__(self, rsrcmgr):
        super().__init__(rsrcmgr, laparams=None)
        self.chars = []
        self._new_run = True

    def begin_page(self, page, ctm):
        super().begin_page(page, ctm)
        self.chars = []
        self._new_run = True

    def render_string(self, *args, **kwargs):
        self._new_run = True
        return super().render_string(*args, **kwargs)

    def render_char(self, *args, **kwargs):
        adv = super().render_char(*args, **kwargs)
        self.chars.append((self.cur_item._objs[-1], self._new_run))
        self._new_run = False
        return adv


def _shapes(container):
    for obj in container:
        if isinstance(obj, (LTLine, LTRect, LTCurve)):
            yield obj
        elif isinstance(obj, LTContainer) and not isinstance(obj, LTChar):
            yield from _shapes(obj)


# --- right-to-left text ---

def _is_rtl(ch):
    o = ord(ch)
    return 0x0590 <= o <= 0x08FF or 0xFB1D <= o <= 0xFDFF or 0xFE70 <= o <= 0xFEFF


_MIRROR = {'(': ')', ')': '(', '[': ']', ']': '[', '{': '}', '}': '{', '<': '>', '>': '<'}


def _logical(text):
    """A line in visual order (left to right on the page) put in reading order, for lines with
    right-to-left characters: the line reversed, runs of left-to-right text (words, numbers)
    kept the right way round, brackets mirrored."""
    if not any(_is_rtl(c) for c in text):
        return text
    rtl = sum(1 for c in text if _is_rtl(c))
    ltr = sum(1 for c in text if c.isalnum() and not _is_rtl(c))
    if ltr > rtl:
        # A left-to-right line with right-to-left words: only those runs turn round.
        out, run = [], []
        for c in text:
            if _is_rtl(c) or (run and not c.isalnum() and not c.isspace()):
                run.append(c)
            else:
                if run:
                    out.extend(reversed(run))
                    run = []
                out.append(c)
        out.extend(reversed(run))
        return ''.join(out)
    rev = text[::-1]
    out, i = [], 0
    n = len(rev)
    while i < n:
        c = rev[i]
        if c.isalnum() and not _is_rtl(c):
            # A left-to-right run: letters, digits and the marks inside them ("12.5", "A-3").
            j = i
            while j < n and not _is_rtl(rev[j]) and (rev[j].isalnum() or (
                    not rev[j].isspace() and j + 1 < n and rev[j + 1].isalnum()
                    and not _is_rtl(rev[j + 1])) or (
                    rev[j] == ' ' and j + 1 < n and rev[j + 1].isalnum()
                    and not _is_rtl(rev[j + 1]) and not any(_is_rtl(x) for x in rev[i:j]))):
                j += 1
            out.append(rev[i:j][::-1])
            i = j
        else:
            out.append(_MIRROR.get(c, c))
            i += 1
    return ''.join(out)


def _complementary(lines):
    """The first pair of neighbouring columns that never both hold text on one line, one of them
    on few lines: they are one column (a header centred over its column leaves a gap of its
    own). The index of the left one, or None."""
    n = len(lines[0]) if lines else 0
    for k in range(n - 1):
        a = [l[k] is not None for l in lines]
        b = [l[k + 1] is not None for l in lines]
        if any(x and y for x, y in zip(a, b)):
            continue
        if min(sum(a), sum(b)) <= max(1, len(lines) // 4):
            return k
    return None


def _rtl_columns(rows):
    """A table laid out right to left reads from its rightmost column: mostly right-to-left text,
    and its rightmost column holds at least as much of it as its leftmost."""
    def rtl(t):
        return bool(t) and any(_is_rtl(c) for c in t)
    texts = [t for r in rows for t in r if t]
    if not texts or 2 * sum(1 for t in texts if rtl(t)) <= len(texts):
        return rows
    if sum(1 for r in rows if rtl(r[-1])) >= sum(1 for r in rows if rtl(r[0])):
        return [r[::-1] for r in rows]
    return rows


# --- pages ---

# A character: (x0, top, x1, bottom, text, size, starts a text run)
X0, TOP, X1, BOTTOM, TEXT, SIZE, RUN = range(7)


class Page:
    def __init__(self, number, layout, chars, clock):
        self.page_number = number
        self.width = layout.width
        self.height = layout.height
        self._clock = clock
        h = layout.height
        self.chars = []
        for obj, new_run in chars:
            self.chars.append((obj.x0, h - obj.y1, obj.x1, h - obj.y0, obj.get_text(),
                               obj.size or (obj.y1 - obj.y0), new_run))
        self._segments = []  # ('h', y, x0, x1) or ('v', x, top, bottom), top-down coordinates
        for obj in _shapes(layout):
            if isinstance(obj, LTRect):
                x0, top, x1, bottom = obj.x0, h - obj.y1, obj.x1, h - obj.y0
                self._segments += [('h', top, x0, x1), ('h', bottom, x0, x1),
                                   ('v', x0, top, bottom), ('v', x1, top, bottom)]
            else:  # lines and curves: their straight axis-parallel pieces
                pts = getattr(obj, 'pts', None) or [(obj.x0, obj.y0), (obj.x1, obj.y1)]
                for (ax, ay), (bx, by) in zip(pts, pts[1:]):
                    if abs(ay - by) <= 0.5 and abs(ax - bx) > 0.5:
                        self._segments.append(('h', h - ay, min(ax, bx), max(ax, bx)))
                    elif abs(ax - bx) <= 0.5 and abs(ay - by) > 0.5:
                        self._segments.append(('v', ax, h - max(ay, by), h - min(ay, by)))
        self._edge_cache = None
        self._rows_cache = None
        self._rule_x = None

    def _check(self):
        if self._clock is not None:
            self._clock.check()

    # --- text ---

    def _vrules(self):
        """Vertical edges (x, top, bottom) sorted by x: they separate words in text mode."""
        if self._rule_x is None:
            self._rule_x = [v[0] for v in self._edges()[1]]
        return self._edges()[1]

    def _row_groups(self, chars):
        """Characters grouped into lines by their vertical middle; top to bottom, each line's
        characters left to right."""
        rows = []  # [mid, half height, chars]
        for c in sorted(chars, key=lambda c: (c[TOP] + c[BOTTOM]) / 2):
            mid = (c[TOP] + c[BOTTOM]) / 2
            half = max((c[BOTTOM] - c[TOP]) / 2, 0.5)
            if rows and abs(mid - rows[-1][0]) <= 0.6 * max(half, rows[-1][1]):
                rows[-1][2].append(c)
            else:
                rows.append([mid, half, [c]])
        out = []
        for _, _, row in rows:
            row.sort(key=lambda c: c[X0])
            out.append(row)
        return out

    def _parted(self, prev, c):
        """Whether a blank goes between two neighbouring characters of a line."""
        gap = c[X0] - prev[X1]
        size = max(c[SIZE], prev[SIZE], 1.0)
        if gap > SPACE_GAP * size or (c[RUN] and gap > RUN_GAP * size):
            return True
        rules = self._vrules()
        if rules:
            # A ruling line between two characters always parts them.
            i = bisect.bisect_left(self._rule_x, prev[X1] - 0.5)
            mid = (c[TOP] + c[BOTTOM]) / 2
            while i < len(rules) and rules[i][0] <= c[X0] + 0.5:
                if rules[i][1] - 1 <= mid <= rules[i][2] + 1:
                    return True
                i += 1
        return False

    def _words(self, row):
        """A line's characters cut into words: (x0, x1, text, size)."""
        words = []
        cur = []
        prev = None
        for c in row:
            if c[TEXT].isspace():
                if cur:
                    words.append(cur)
                    cur = []
                prev = None
                continue
            if prev is not None and cur and self._parted(prev, c):
                words.append(cur)
                cur = []
            cur.append(c)
            prev = c
        if cur:
            words.append(cur)
        return [(w[0][X0], max(c[X1] for c in w), ''.join(c[TEXT] for c in w),
                 max(c[SIZE] for c in w)) for w in words]

    def _line_text(self, row):
        """The characters as they stand (blanks of the PDF kept), a blank added where two are
        parted."""
        text = []
        prev = None
        for c in row:
            if prev is not None and not prev[TEXT].isspace() and not c[TEXT].isspace() \
                    and self._parted(prev, c):
                text.append(' ')
            text.append(c[TEXT])
            prev = c
        return _logical(''.join(text))

    def _lines(self, chars):
        return [self._line_text(row) for row in self._row_groups(chars)]

    def extract_text(self, **kwargs):
        return '\n'.join(self._lines(self.chars))

    # --- ruling lines ---

    def _edges(self):
        if self._edge_cache is not None:
            return self._edge_cache

        def merge(kind):
            segs = sorted((s for s in self._segments if s[0] == kind), key=lambda s: s[1])
            groups = []  # snapped positions
            for s in segs:
                if groups and s[1] - groups[-1][0][-1] <= SNAP:
                    groups[-1][0].append(s[1])
                    groups[-1][1].append((s[2], s[3]))
                else:
                    groups.append(([s[1]], [(s[2], s[3])]))
            edges = []
            for positions, spans in groups:
                pos = sum(positions) / len(positions)
                spans.sort()
                a, b = spans[0]
                for c, d in spans[1:]:
                    if c <= b + JOIN:
                        b = max(b, d)
                    else:
                        edges.append((pos, a, b))
                        a, b = c, d
                edges.append((pos, a, b))
            return edges
        self._edge_cache = (merge('h'), merge('v'))
        return self._edge_cache

    def _intersections(self, hs, vs):
        """(x, y) -> (h edge indexes, v edge indexes); h edges looked up by y, so the work is
        the number of crossings, not horizontal times vertical lines."""
        tol = SNAP
        ys = [h[0] for h in hs]  # hs are sorted by y
        points = {}
        for vi, (x, top, bottom) in enumerate(vs):
            if not vi & 63:
                self._check()
            lo = bisect.bisect_left(ys, top - tol)
            hi = bisect.bisect_right(ys, bottom + tol)
            for hi_ in range(lo, hi):
                y, x0, x1 = hs[hi_]
                if x0 - tol <= x <= x1 + tol:
                    hset, vset = points.setdefault((x, y), (set(), set()))
                    hset.add(hi_)
                    vset.add(vi)
        return points

    def _cells(self):
        hs, vs = self._edges()
        points = self._intersections(hs, vs)
        by_x, by_y = {}, {}
        for p in points:
            by_x.setdefault(p[0], []).append(p[1])
            by_y.setdefault(p[1], []).append(p[0])
        for v in by_x.values():
            v.sort()
        for v in by_y.values():
            v.sort()
        # Looking a few intersections down and right finds the smallest cell in any sound grid;
        # the bound keeps damaged or hostile drawings from costing the cube of the lines.
        reach = 12
        cells = []
        for n, (px, py) in enumerate(points):
            if not n & 1023:
                self._check()
            hp, vp = points[(px, py)]
            col = by_x[px]
            row = by_y[py]
            below = []
            for y in col[bisect.bisect_right(col, py):]:
                if points[(px, y)][1] & vp:
                    below.append(y)
                    if len(below) == reach:
                        break
                else:
                    break  # the vertical line stops here
            right = []
            for x in row[bisect.bisect_right(row, px):]:
                if points[(x, py)][0] & hp:
                    right.append(x)
                    if len(right) == reach:
                        break
                else:
                    break
            found = None
            for by in below:
                bh = points[(px, by)][0]
                for rx in right:
                    corner = points.get((rx, by))
                    if corner is not None and corner[0] & bh \
                            and corner[1] & points[(rx, py)][1]:
                        found = (px, py, rx, by)
                        break
                if found:
                    break
            if found:
                cells.append(found)
        return cells

    def _lattice(self):
        """Ruled tables as lists of cells (x0, top, x1, bottom), cells sharing corners together;
        largest first."""
        cells = self._cells()
        parent = list(range(len(cells)))

        def find(i):
            while parent[i] != i:
                parent[i] = parent[parent[i]]
                i = parent[i]
            return i
        owner = {}
        for i, c in enumerate(cells):
            for corner in ((c[0], c[1]), (c[2], c[1]), (c[0], c[3]), (c[2], c[3])):
                j = owner.setdefault(corner, i)
                if j != i:
                    a, b = find(i), find(j)
                    if a != b:
                        parent[a] = b
        groups = {}
        for i, c in enumerate(cells):
            groups.setdefault(find(i), []).append(c)
        tables = [g for g in groups.values()
                  if len({c[0] for c in g}) >= 2 and len({c[1] for c in g}) >= 2]
        return tables

    def _lattice_rows(self, cells):
        xs = sorted({c[0] for c in cells})
        tops = sorted({c[1] for c in cells})
        col_of = {x: i for i, x in enumerate(xs)}
        row_of = {t: i for i, t in enumerate(tops)}
        x_edges = sorted({c[0] for c in cells} | {c[2] for c in cells})
        y_edges = sorted({c[1] for c in cells} | {c[3] for c in cells})
        # Each grid slot points at the cell that covers it (spanning cells cover several).
        slot = {}
        for c in cells:
            i0 = bisect.bisect_left(x_edges, c[0])
            i1 = bisect.bisect_left(x_edges, c[2])
            j0 = bisect.bisect_left(y_edges, c[1])
            j1 = bisect.bisect_left(y_edges, c[3])
            for i in range(i0, i1):
                for j in range(j0, j1):
                    slot[(i, j)] = c
        inside = {}
        for ch in self.chars:
            cx = (ch[X0] + ch[X1]) / 2
            cy = (ch[TOP] + ch[BOTTOM]) / 2
            i = bisect.bisect_right(x_edges, cx) - 1
            j = bisect.bisect_right(y_edges, cy) - 1
            c = slot.get((i, j))
            if c is not None and c[0] <= cx < c[2] and c[1] <= cy < c[3]:
                inside.setdefault(c, []).append(ch)
        rows = [[None] * len(xs) for _ in tops]
        for c in cells:
            chars = inside.get(c)
            if chars:
                # Blanks at the ends of a cell's lines are the layout's, not the text's.
                text = '\n'.join(t.strip() for t in self._lines(chars) if t.strip())
                rows[row_of[c[1]]][col_of[c[0]]] = text or None
        self._check()
        return _rtl_columns(rows)

    # --- stream (text alignment) ---

    def _text_rows(self):
        """The page's lines of words: [top, bottom, [words]], words as (x0, x1, text, size)."""
        if self._rows_cache is None:
            out = []
            for row in self._row_groups(self.chars):
                words = self._words(row)
                if words:
                    out.append((min(c[TOP] for c in row), max(c[BOTTOM] for c in row), words))
            self._rows_cache = out
        return self._rows_cache

    @staticmethod
    def _segments_of(words):
        """Words closer than a column gap run together: [x0, x1, [words]]."""
        segs = []
        for w in words:
            if segs and w[0] - segs[-1][1] <= COLUMN_GAP * w[3]:
                segs[-1][1] = max(segs[-1][1], w[1])
                segs[-1][2].append(w)
            else:
                segs.append([w[0], w[1], [w]])
        return segs

    def _blocks(self, lines):
        """Runs of lines that look like table rows (two or more separate pieces of text), with the
        single-piece lines between them (continuations of a cell, spanning labels)."""
        if not lines:
            return []
        pitches = sorted(b[0] - a[0] for a, b in zip(lines, lines[1:]))
        pitch = pitches[len(pitches) // 2] if pitches else 12.0
        blocks, cur, pending = [], [], []
        for i, line in enumerate(lines):
            multi = len(line[3]) >= 2
            if cur:
                last = (pending or cur)[-1]
                if line[0] - last[1] > max(2.5 * pitch, 2.5 * (last[1] - last[0])):
                    blocks.append(cur)
                    cur, pending = [], []
            if multi:
                cur.extend(pending)
                pending = []
                cur.append(line)
            elif cur:
                pending.append(line)
                if len(pending) > 3:
                    blocks.append(cur)
                    cur, pending = [], []
        if cur:
            # The last lines of a cell that runs on below the last full row.
            for line in pending:
                last = cur[-1]
                if line[0] - last[1] > 0.3 * (last[1] - last[0]):
                    break
                cur.append(line)
            blocks.append(cur)
        return [b for b in blocks if sum(1 for l in b if len(l[3]) >= 2) >= 2]

    def _stream_table(self, block, hs, vs):
        multi = [l for l in block if len(l[3]) >= 2]
        counts = sorted((len(l[3]) for l in multi), reverse=True)
        need = max(2, int(0.3 * len(multi) + 0.999))
        c = counts[min(need, len(counts)) - 1]
        cover = [l for l in multi if len(l[3]) >= c]
        left = min(s[0] for l in block for s in l[3])
        right = max(s[1] for l in block for s in l[3])
        top, bottom = block[0][0], block[-1][1]
        # Whitespace shared by the rows: x ranges no segment of a full row touches.
        spans = sorted((s[0], s[1]) for l in cover for s in l[3])
        bounds = []
        reach = spans[0][1]
        for a, b in spans[1:]:
            if a > reach + 1.0:
                bounds.append((reach + a) / 2)
            reach = max(reach, b)
        # Vertical rules that cross most of the block part columns as well.
        for x, vt, vb in vs:
            if left < x < right and min(vb, bottom) - max(vt, top) > 0.5 * (bottom - top):
                bounds.append(x)
        bounds.sort()
        merged = []
        for b in bounds:
            if merged and b - merged[-1] < 2.0:
                continue
            merged.append(b)
        if not merged:
            return None
        ncols = len(merged) + 1

        def column(x):
            return bisect.bisect_right(merged, x)

        # Horizontal rules between lines: where rows are ruled (two or more such rules inside
        # the block), a row runs from rule to rule.
        ys = [h[0] for h in hs]

        def ruled_between(a, b):
            lo = bisect.bisect_left(ys, a[1] - 1)
            hi = bisect.bisect_right(ys, b[0] + 1)
            for h in hs[lo:hi]:
                if h[1] <= left + 0.5 * (right - left) <= h[2] or \
                        (h[1] <= left + 2 and h[2] >= right - 2):
                    return True
            return False
        rules = [ruled_between(a, b) for a, b in zip(block, block[1:])]
        ruled_rows = sum(rules) >= 2
        gaps = [b[0] - a[1] for a, b in zip(block, block[1:])]
        # Lines of one cell sit closer than rows do: a tight gap exists when the gaps come in
        # two sizes.
        tight = None
        if gaps:
            g0 = min(gaps)
            step = max(1.5, 0.15 * (block[0][1] - block[0][0]))
            bigger = [g for g in gaps if g > g0 + step]
            if bigger:
                tight = (g0 + min(bigger)) / 2

        def assign(split):
            out = []
            for line in block:
                cells = [[] for _ in range(len(merged) + 1)]
                for seg in line[3]:
                    # A piece that crosses a column boundary at a word gap is split there; one
                    # that crosses it inside a word (a label spanning columns) stays in its
                    # first column.
                    words = seg[2]
                    k = column(words[0][0])
                    for w in words:
                        kw = column(w[0])
                        if split and kw > k and \
                                not any(p[0] < merged[kw - 1] < p[1] for p in words):
                            k = kw
                        cells[k].append(w)
                out.append([' '.join(w[2] for w in ws) if ws else None for ws in cells])
            return out

        while True:
            k = _complementary(assign(False))
            if k is None:
                break
            del merged[k]
        if not merged:
            return None
        per_line = assign(True)

        rows = []
        for i, texts in enumerate(per_line):
            if rows:
                if ruled_rows:
                    cont = not rules[i - 1]
                else:
                    # A closer line continues the row when the row or the line leaves the first
                    # column empty (a multi-line cell; cells centred against a taller one).
                    cont = tight is not None and gaps[i - 1] <= tight and \
                        (texts[0] is None or rows[-1][0] is None)
                if cont:
                    prev = rows[-1]
                    for k, t in enumerate(texts):
                        if t is not None:
                            # A word broken at its hyphen is joined again.
                            prev[k] = t if prev[k] is None else prev[k] + (
                                '' if prev[k].endswith('-') else '\n') + t
                    continue
            rows.append(list(texts))
        rows = [[None if t is None else '\n'.join(_logical(p) for p in t.split('\n'))
                 for t in r] for r in rows]
        # Columns that never hold text are dropped.
        keep = [k for k in range(len(rows[0])) if any(r[k] is not None for r in rows)]
        rows = [[r[k] for k in keep] for r in rows]
        if len(keep) < 2 or len(rows) < 2:
            return None
        return _rtl_columns(rows)

    def _stream(self):
        lines = [(t, b, words, self._segments_of(words)) for t, b, words in self._text_rows()]
        hs, vs = self._edges()
        tables = []
        for block in self._blocks(lines):
            self._check()
            t = self._stream_table(block, hs, vs)
            if t:
                tables.append((block[0][0], t))
        return tables

    # --- the package's interface ---

    _KEYS = {'vertical_strategy', 'horizontal_strategy', 'explicit_vertical_lines',
             'explicit_horizontal_lines', 'snap_tolerance', 'snap_x_tolerance',
             'snap_y_tolerance', 'join_tolerance', 'join_x_tolerance', 'join_y_tolerance',
             'edge_min_length', 'min_words_vertical', 'min_words_horizontal',
             'intersection_tolerance', 'intersection_x_tolerance', 'intersection_y_tolerance',
             'text_tolerance', 'text_x_tolerance', 'text_y_tolerance', 'text_settings'}
    _STRATEGIES = {'lines', 'lines_strict', 'text', 'explicit'}

    def _tables(self, table_settings):
        s = dict(table_settings or {})
        unknown = set(s) - self._KEYS
        if unknown:
            raise ValueError('Unrecognised table_settings key: %s' % sorted(unknown)[0])
        vert = s.get('vertical_strategy', 'lines')
        horz = s.get('horizontal_strategy', 'lines')
        for v in (vert, horz):
            if v not in self._STRATEGIES:
                raise ValueError('Unrecognised strategy: %r' % (v,))
        if self._clock is not None:
            self._clock.start(self.page_number)
        if 'text' in (vert, horz):
            found = self._stream()
        else:
            extra = []
            for x in s.get('explicit_vertical_lines') or []:
                extra.append(('v', float(x), 0.0, self.height))
            for y in s.get('explicit_horizontal_lines') or []:
                extra.append(('h', float(y), 0.0, self.width))
            if extra:
                self._segments = self._segments + extra
                self._edge_cache = None
                self._rule_x = None
            found = [(min(c[1] for c in cells), self._lattice_rows(cells))
                     for cells in self._lattice()]
        if self._clock is not None:
            self._clock.deadline = None
        # Largest by cells first; ties go to the one higher on the page.
        found.sort(key=lambda f: (-len(f[1]) * max(len(r) for r in f[1]), f[0]))
        return [rows for _, rows in found]

    def extract_tables(self, table_settings=None):
        return self._tables(table_settings)

    def extract_table(self, table_settings=None):
        """The largest table (most cells), or None when the page shows none."""
        tables = self._tables(table_settings)
        return tables[0] if tables else None


class PDF:
    def __init__(self, path):
        global _budget
        self.path = path
        name = _os.path.basename(str(path))
        clock = _Clock(name)
        self.pages = []
        previous = _budget
        _budget = _Budget(name, max(1, LOAD_LIMIT_BYTES // STREAM_SHARE))
        try:
            with _open_file(path) as fp:
                clock.start(0)
                doc = PDFDocument(PDFParser(fp))
                rsrc = PDFResourceManager(caching=True)
                device = _Device(rsrc)
                interp = _Interpreter(rsrc, device)
                interp.clock = clock
                for i, page in enumerate(PDFPage.create_pages(doc)):
                    clock.start(i + 1)
                    interp.process_page(page)
                    self.pages.append(Page(i + 1, device.get_result(), device.chars, clock))
                    clock.check()
                    device.chars = []
                clock.deadline = None
        finally:
            _budget = previous

    def close(self):
        pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


_builtin_open = open


def _open_file(path):
    return _builtin_open(path, 'rb')


def open(path, *args, **kwargs):  # noqa: A001 - mirrors the package's own name
    return PDF(path)
