#!/usr/bin/env python3
"""The module-edge check on small made-up trees: it fails on an undeclared
include, names the file, line and edge, and takes only direct links."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(__file__), '..', 'scripts', 'check-module-edges')


class ModuleEdgesTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        self.src = os.path.join(self.root, 'src')
        self.build = os.path.join(self.root, 'build')
        os.makedirs(self.build)

    def tearDown(self):
        self.dir.cleanup()

    def file(self, path, text):
        full = os.path.join(self.src, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w', encoding='utf-8') as f:
            f.write(text)

    def links(self, platform, rows):
        with open(os.path.join(self.build, 'module_links.txt'), 'w', encoding='utf-8') as f:
            f.write(f'# platform {platform}\n')
            for target, module, links in rows:
                folder = os.path.join(self.src, module) if module else os.path.join(self.root, 'tests')
                f.write(f'{target}\t{folder}\t{links}\n')

    def run_check(self):
        return subprocess.run([sys.executable, CHECK, self.build, self.src],
                              capture_output=True, text=True)

    def test_undeclared_include_names_file_line_and_edge(self):
        self.file('base/base.h', '')
        self.file('hunt/hunt.h', '#include "base/base.h"\n')
        self.file('shell/run.cc', '#include <vector>\n\n#include "hunt/hunt.h"\n#include "shell/run.h"\n')
        self.links('linux', [('vantor_base', 'base', 'dep::json'),
                             ('vantor_hunt', 'hunt', 'vantor_base'),
                             ('vantor_shell', 'shell', 'vantor_base')])
        r = self.run_check()
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn('src/shell/run.cc:3: shell -> hunt not declared (link vantor_hunt', r.stdout)

    def test_links_through_another_library_do_not_count(self):
        self.file('base/base.h', '')
        self.file('hunt/hunt.h', '#include "base/base.h"\n')
        self.file('shell/run.cc', '#include "base/base.h"\n')
        self.links('linux', [('vantor_base', 'base', ''),
                             ('vantor_hunt', 'hunt', 'vantor_base'),
                             ('vantor_shell', 'shell', 'vantor_hunt')])
        r = self.run_check()
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn('src/shell/run.cc:1: shell -> base not declared', r.stdout)

    def test_any_target_of_the_module_may_declare_the_edge(self):
        self.file('base/base.h', '')
        self.file('hunt/hunt.h', '')
        self.file('shell/run.cc', '#include "hunt/hunt.h"\n#include "base/base.h"\n')
        self.links('linux', [('vantor_base', 'base', ''), ('vantor_hunt', 'hunt', ''),
                             ('vantor_shell', 'shell', 'vantor_base'),
                             ('vantor-app', 'shell', '$<LINK_ONLY:vantor_hunt> dep::webkit'),
                             ('shell_test', None, 'vantor_shell')])
        r = self.run_check()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_other_platform_files_wait_for_their_own_build(self):
        self.file('capture/capture.h', '')
        self.file('shell/desktop_win.cc', '#include "capture/capture.h"\n')
        self.file('shell/desktop_linux.cc', '#include "capture/capture.h"\n')
        self.links('linux', [('vantor_capture', 'capture', ''), ('vantor_shell', 'shell', '')])
        r = self.run_check()
        self.assertEqual(r.returncode, 1)
        self.assertIn('src/shell/desktop_linux.cc:1:', r.stdout)
        self.assertNotIn('desktop_win.cc', r.stdout)
        self.links('win', [('vantor_capture', 'capture', ''), ('vantor_shell', 'shell', '')])
        r = self.run_check()
        self.assertIn('src/shell/desktop_win.cc:1:', r.stdout)
        self.assertNotIn('desktop_linux.cc', r.stdout)

    def test_a_new_module_without_a_library(self):
        self.file('overlay/window.h', '')
        self.file('hunt/watch.cc', '#include "overlay/hud_window.h"\n')
        self.links('linux', [('vantor_hunt', 'hunt', '')])
        r = self.run_check()
        self.assertEqual(r.returncode, 1)
        self.assertIn('hunt -> overlay not declared (src/overlay/ defines no target to link)',
                      r.stdout)


if __name__ == '__main__':
    unittest.main()
