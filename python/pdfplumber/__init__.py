"""Stand-in for the pdfplumber package, which Debian 12 does not ship.

Only on the interpreter's path when the real package is absent. Pages come from pdfminer.six
without its layout analysis (characters and drawn shapes as they stand); lines of text and
tables are built here:

- extract_text: characters grouped into lines by their vertical position, lines top to bottom,
  characters left to right, a blank where the gap between two characters is wide.
- extract_tables / extract_table: tables found from ruling lines and rectangles (lattice):
  edges snapped and merged, their intersections, the smallest cells those make, cells that
  share corners grouped into tables. A cell's text is the text of the characters whose centre
  lies inside it (lines joined with a line break), None where a row has no cell in a column.
"""

from pdfminer.high_level import extract_pages
from pdfminer.layout import LTChar, LTCurve, LTLine, LTRect, LTContainer

__all__ = ["open", "PDF", "Page"]

SNAP = 3.0       # edges this close are one ruling line
JOIN = 3.0       # collinear segments with gaps this small are one edge
LINE_TOL = 3.0   # characters whose tops are this close share a line
SPACE_GAP = 0.25  # a gap wider than this share of the font size is a blank


def _walk(container):
    for obj in container:
        if isinstance(obj, LTChar):
            yield obj
        elif isinstance(obj, (LTLine, LTRect, LTCurve)):
            yield obj
        if isinstance(obj, LTContainer) and not isinstance(obj, LTChar):
            yield from _walk(obj)


class Page:
    def __init__(self, number, layout):
        self.page_number = number
        self.width = layout.width
        self.height = layout.height
        self.chars = []   # (x0, top, x1, bottom, text, size)
        self._segments = []  # ('h', y, x0, x1) or ('v', x, top, bottom), top-down coordinates
        h = layout.height
        for obj in _walk(layout):
            if isinstance(obj, LTChar):
                self.chars.append((obj.x0, h - obj.y1, obj.x1, h - obj.y0, obj.get_text(),
                                   obj.size or (obj.y1 - obj.y0)))
            elif isinstance(obj, LTRect):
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

    # --- text ---

    @staticmethod
    def _lines(chars):
        """Characters grouped into lines, each a text; top to bottom."""
        rows = []
        for c in sorted(chars, key=lambda c: (c[1], c[0])):
            if rows and abs(rows[-1][0] - c[1]) <= LINE_TOL:
                rows[-1][1].append(c)
            else:
                rows.append([c[1], [c]])
        out = []
        for _, row in rows:
            row.sort(key=lambda c: c[0])
            text = []
            prev = None
            for c in row:
                if prev is not None and c[0] - prev[2] > SPACE_GAP * max(c[5], 1.0) \
                        and not prev[4].isspace() and not c[4].isspace():
                    text.append(' ')
                text.append(c[4])
                prev = c
            out.append(''.join(text))
        return out

    def extract_text(self):
        return '\n'.join(self._lines(self.chars))

    # --- tables ---

    def _edges(self):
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
        return merge('h'), merge('v')

    def _cells(self):
        hs, vs = self._edges()
        tol = SNAP
        points = {}  # (x, y) -> (set of h indexes, set of v indexes)
        for vi, (x, top, bottom) in enumerate(vs):
            for hi, (y, x0, x1) in enumerate(hs):
                if x0 - tol <= x <= x1 + tol and top - tol <= y <= bottom + tol:
                    hset, vset = points.setdefault((x, y), (set(), set()))
                    hset.add(hi)
                    vset.add(vi)
        ordered = sorted(points, key=lambda p: (p[1], p[0]))
        cells = []
        for i, p in enumerate(ordered):
            hp, vp = points[p]
            below = [q for q in ordered[i + 1:] if q[0] == p[0] and points[q][1] & vp]
            right = [q for q in ordered[i + 1:] if q[1] == p[1] and points[q][0] & hp]
            found = None
            for b in below:
                for r in right:
                    corner = (r[0], b[1])
                    if corner in points and points[corner][0] & points[b][0] \
                            and points[corner][1] & points[r][1]:
                        found = (p[0], p[1], r[0], b[1])
                        break
                if found:
                    break
            if found:
                cells.append(found)
        return cells

    def find_tables(self):
        """Tables as lists of cells (x0, top, x1, bottom), cells sharing corners together."""
        cells = self._cells()
        tables = []
        remaining = list(cells)
        while remaining:
            group = [remaining.pop(0)]
            corners = {(c[x], c[y]) for c in group for x in (0, 2) for y in (1, 3)}
            grown = True
            while grown:
                grown = False
                for c in list(remaining):
                    cc = {(c[x], c[y]) for x in (0, 2) for y in (1, 3)}
                    if cc & corners:
                        group.append(c)
                        corners |= cc
                        remaining.remove(c)
                        grown = True
            if len(group) > 1:
                tables.append(group)
        tables.sort(key=lambda g: (-len(g), min(c[1] for c in g), min(c[0] for c in g)))
        return tables

    def _table_rows(self, cells):
        xs = sorted({c[0] for c in cells})
        tops = sorted({c[1] for c in cells})
        rows = []
        for top in tops:
            row = [None] * len(xs)
            for c in cells:
                if c[1] == top:
                    inside = [ch for ch in self.chars
                              if c[0] <= (ch[0] + ch[2]) / 2 < c[2]
                              and c[1] <= (ch[1] + ch[3]) / 2 < c[3]]
                    row[xs.index(c[0])] = '\n'.join(self._lines(inside))
            rows.append(row)
        return rows

    def extract_tables(self):
        return [self._table_rows(cells) for cells in self.find_tables()]

    def extract_table(self):
        """The largest table (most cells), or None when the page shows none."""
        tables = self.find_tables()
        return self._table_rows(tables[0]) if tables else None


class PDF:
    def __init__(self, path):
        self.path = path
        self.pages = [Page(i + 1, layout)
                      for i, layout in enumerate(extract_pages(path, laparams=None))]

    def close(self):
        pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def open(path, *args, **kwargs):  # noqa: A001 - mirrors the package's own name
    return PDF(path)
