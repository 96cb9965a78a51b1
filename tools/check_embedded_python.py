#!/usr/bin/python3
"""Compiles every Python text embedded in the C++ sources, so a syntax error stops the build.

Python texts are raw strings with the delimiter `py`: R"py( ... )py". Place markers filled by
QString::arg (%1, %2, ...) are read as plain names. Any other raw string must name what it holds
by its delimiter (R"json(", R"re(", ...); an unnamed one (R"( ... )") is refused, so a Python
text cannot slip past unchecked.

Usage: check_embedded_python.py [--stamp FILE] ROOT FOLDER...
Errors are printed as FILE:LINE:COLUMN: error: ..., the way compilers print theirs.
"""
import os
import re
import sys

# A raw string's opening: an optional encoding prefix, R, the quote, the delimiter, the bracket.
OPENING = re.compile(r'(?<![A-Za-z0-9_])(?:u8|u|U|L)?R"([^()\\\s"]{0,16})\(')
PLACE_MARKER = re.compile(r'%(\d{1,2})')
# Delimiters that would read as Python without being checked.
PYTHON_LIKE = re.compile(r'^(py|python|py3)$', re.IGNORECASE)


def line_of(text, offset):
    return text.count('\n', 0, offset) + 1


def check_file(path, shown):
    with open(path, encoding='utf-8') as f:
        text = f.read()
    errors = []
    count = 0
    pos = 0
    while True:
        m = OPENING.search(text, pos)
        if m is None:
            break
        delimiter = m.group(1)
        start = m.end()
        end = text.find(')' + delimiter + '"', start)
        opening_line = line_of(text, m.start())
        if end < 0:
            errors.append(f'{shown}:{opening_line}:1: error: raw string R"{delimiter}( is not closed')
            break
        pos = end + len(delimiter) + 2
        if delimiter == 'py':
            count += 1
            code = PLACE_MARKER.sub(lambda p: '_arg' + p.group(1), text[start:end])
            first_line = line_of(text, start)
            try:
                compile(code, f'{shown}:{first_line}', 'exec', dont_inherit=True)
            except SyntaxError as e:
                line = first_line + (e.lineno or 1) - 1
                column = e.offset or 1
                # The first line of a text shares its line with the opening R"py(.
                if (e.lineno or 1) == 1:
                    column += start - (text.rfind('\n', 0, start) + 1)
                errors.append(f'{shown}:{line}:{column}: error: embedded Python does not compile: '
                              f'{e.msg}')
        elif delimiter == '' or PYTHON_LIKE.match(delimiter):
            errors.append(f'{shown}:{opening_line}:1: error: raw string R"{delimiter}(: mark Python '
                          f'texts R"py( (checked at build time) and name the contents of any '
                          f'other raw string by its delimiter')
    return count, errors


def main(argv):
    stamp = None
    if len(argv) > 2 and argv[1] == '--stamp':
        stamp = argv[2]
        argv = argv[:1] + argv[3:]
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    root = argv[1]
    errors = []
    texts = 0
    for folder in argv[2:]:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(('.cpp', '.h')):
                    continue
                path = os.path.join(dirpath, name)
                count, found = check_file(path, os.path.relpath(path, root))
                texts += count
                errors += found
    if errors:
        for e in errors:
            print(e, file=sys.stderr)
        return 1
    if stamp:
        with open(stamp, 'w', encoding='utf-8') as f:
            f.write(f'{texts} embedded Python texts compile\n')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
