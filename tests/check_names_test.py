#!/usr/bin/env python3
"""The one-name-one-thing check on small made-up trees: a type or header name
that two files share fails and is named with both places; each system's half
of one file may define the same type; a member definition (Foo::Impl) or a
forward declaration is no new type."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(__file__), '..', 'scripts', 'check-names')


class CheckNamesTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.src = self.dir.name

    def tearDown(self):
        self.dir.cleanup()

    def file(self, path, text):
        full = os.path.join(self.src, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w', encoding='utf-8') as f:
            f.write(text)

    def run_check(self):
        return subprocess.run([sys.executable, CHECK, self.src], capture_output=True, text=True)

    def test_rows(self):
        rows = [
            ('one name each', {'a/a.h': 'class Reader {\n};\n', 'b/b.h': 'struct Writer {};\n'},
             None),
            ('a class in two modules', {'a/a.h': 'class Parts {\n};\n',
                                        'b/b.cc': 'namespace {\nstruct Parts : Base {};\n}\n'},
             'type Parts: a/a.h:1, b/b.cc:2'),
            ('a nested struct beside a class', {'a/a.h': 'class Store {\n  struct Data {};\n};\n',
                                                'b/b.h': 'class Data {};\n'},
             'type Data: a/a.h:2, b/b.h:1'),
            ('an alias beside a class', {'a/a.h': 'using Bytes = int;\n', 'b/b.h': 'class Bytes {};\n'},
             'type Bytes: a/a.h:1, b/b.h:1'),
            ('two headers of one name', {'a/errors.h': '\n', 'b/errors.h': '\n'},
             'header errors.h: a/errors.h, b/errors.h'),
            ('a generated header and a source one', {'a/version.h.in': '\n', 'b/version.h': '\n'},
             'header version.h: a/version.h.in, b/version.h'),
            ('each system\'s half of one file', {'a/grab_linux.cc': 'struct Frame {};\n',
                                                'a/grab_win.cc': 'struct Frame {};\n'}, None),
            ('halves of two different files', {'a/grab_linux.cc': 'struct Frame {};\n',
                                              'a/hud_win.cc': 'struct Frame {};\n'},
             'type Frame: a/grab_linux.cc:1, a/hud_win.cc:1'),
            ('a member definition and a forward declaration',
             {'a/a.h': 'class Window {\n  struct Impl;\n};\n',
              'a/a_linux.cc': 'struct Window::Impl {\n};\n', 'a/b.h': 'class Impl;\n'}, None),
        ]
        for name, files, problem in rows:
            with self.subTest(name):
                self.dir.cleanup()
                self.dir = tempfile.TemporaryDirectory()
                self.src = self.dir.name
                for path, text in files.items():
                    self.file(path, text)
                r = self.run_check()
                if problem is None:
                    self.assertEqual(r.returncode, 0, r.stderr)
                else:
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertIn(problem, r.stderr)


if __name__ == '__main__':
    unittest.main()
