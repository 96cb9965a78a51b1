"""The checker of embedded Python texts on sources written here: what it accepts, what it refuses
and where it says the fault is.

Usage: embedded_python_test.py <path of check_embedded_python.py>
"""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = None

OK = None  # the source passes

# (name, source, expected error line and text fragment, or OK)
CASES = [
    ('plain_text', 'const char* k = R"py(\nimport os\n\ndef f(x):\n    return x\n)py";\n', OK),
    ('template_markers',
     'auto c = QStringLiteral(R"py(\n_s = _df.iloc[:, %1]\n_t = f(%2, %10)\n)py").arg(1);\n', OK),
    ('other_language_ignored', 'const char* j = R"json({"a": [1, 2,}  )json";\n', OK),
    ('text_on_first_line', 'py.exec(R"py(x = (1))py");\n', OK),
    ('error_line_in_file',
     '// a comment\nconst char* k = R"py(\nimport os\n\ndef f(x)\n    return x\n)py";\n',
     (5, "expected ':'")),
    ('second_text_reported',
     'const char* a = R"py(\nx = 1\n)py";\nconst char* b = R"py(\nif x\n    pass\n)py";\n',
     (5, "expected ':'")),
    ('unnamed_raw_string', 'const char* k = R"(\nimport os\n)";\n', (1, 'mark Python texts')),
    ('python_like_delimiter', 'const char* k = R"PY(\nimport os\n)PY";\n', (1, 'mark Python texts')),
    ('unclosed', 'const char* k = R"py(\nimport os\n', (1, 'is not closed')),
]


class EmbeddedPythonCheck(unittest.TestCase):
    def check(self, source):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, 'src', 'sub'))
            with open(os.path.join(root, 'src', 'sub', 'a.cpp'), 'w', encoding='utf-8') as f:
                f.write(source)
            stamp = os.path.join(root, 'stamp')
            run = subprocess.run([sys.executable, CHECKER, '--stamp', stamp, root, 'src'],
                                 capture_output=True, text=True)
            return run.returncode, run.stderr, os.path.exists(stamp)

    def test_cases(self):
        for name, source, expected in CASES:
            with self.subTest(name):
                rc, err, stamped = self.check(source)
                if expected is OK:
                    self.assertEqual((rc, err), (0, ''))
                    self.assertTrue(stamped)
                else:
                    line, fragment = expected
                    self.assertEqual(rc, 1)
                    self.assertFalse(stamped, 'no stamp when a text fails')
                    self.assertIn(os.path.join('src', 'sub', 'a.cpp') + f':{line}:', err)
                    self.assertIn(fragment, err)


if __name__ == '__main__':
    CHECKER = sys.argv.pop(1)
    unittest.main()
