#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The include checker over small trees written here: what it must catch and
what it must let through."""

import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_structure  # noqa: E402


def run_on(files):
    """check_structure over a tree of {path: text}: (exit status, output)."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            status = check_structure.main(["check_structure.py", root])
        return status, out.getvalue()


def inc(*targets):
    return "".join(f'#include "{t}"\n' for t in targets)


class Layers(unittest.TestCase):
    def test_includes_down_the_layers_pass(self):
        status, out = run_on({
            "app/document/value.h": "#pragma once\n#include <string>\n",
            "app/editing/doc.h": inc("app/document/value.h"),
            "app/settings/config.h": inc("app/document/value.h"),
            "app/plugins/host.cpp": inc("app/settings/config.h", "app/editing/doc.h"),
            "app/ui/window.h": inc("app/plugins/host.cpp", "app/settings/config.h"),
            "app/bindings/b.cpp": inc("app/ui/window.h"),
            "app/refresh/engine.h": inc("app/editing/doc.h", "app/document/value.h"),
            "app/ui/review.h": inc("app/refresh/engine.h"),
            "app/playback/player.h": inc("app/document/value.h", "app/settings/config.h"),
            "app/ui/pane.h": inc("app/playback/player.h"),
            "tools/tool.cpp": inc("app/editing/doc.h", "app/settings/config.h", "tools/stats.h", "app/refresh/engine.h",
                                  "app/sources/fetch.h"),
            "app/sources/fetch.h": inc("app/document/a.h", "app/editing/doc.h", "app/settings/config.h"),
            "tools/stats.h": "",
            "main.cpp": inc("app/bindings/b.cpp", "app/ui/window.h"),
        })
        self.assertEqual(status, 0, out)

    def test_each_wrong_include_is_named_with_its_line(self):
        cases = [
            ("app/document/a.h", "app/editing/doc.h", "document may include document only"),
            ("app/settings/config.h", "app/plugins/host.h", "settings may include document, editing, settings only"),
            ("app/plugins/host.h", "app/ui/window.h", "plugins may include"),
            ("app/ui/window.h", "app/bindings/b.h", "ui may include"),
            ("app/bindings/b.h", "tools/stats.h", "bindings may include"),
            ("tools/tool.cpp", "app/plugins/host.h", "tools may include document, editing, settings, refresh, sources, guides, tools only"),
            ("app/refresh/engine.h", "app/settings/config.h", "refresh may include document, editing, refresh only"),
            ("app/plugins/host.h", "app/refresh/engine.h", "plugins may include"),
            ("tools/tool.cpp", "app/ui/window.h", "tools may include"),
            ("app/sources/fetch.h", "app/plugins/host.h", "sources may include document, editing, settings, sources only"),
            ("app/sources/fetch.h", "app/ui/window.h", "sources may include"),
            ("app/plugins/host.h", "app/sources/fetch.h", "plugins may include"),
            ("app/playback/player.h", "app/ui/window.h", "playback may include document, settings, playback only"),
            ("app/playback/player.h", "app/editing/doc.h", "playback may include"),
            ("app/sources/fetch.h", "app/playback/player.h", "sources may include"),
            ("tools/tool.cpp", "app/playback/player.h", "tools may include"),
            ("app/ui/window.cpp", "window.h", "written from the project root"),
            ("app/ui/window.cpp", "app/gadgets/x.h", "app/gadgets is no known layer"),
        ]
        for source, target, why in cases:
            with self.subTest(source=source, target=target):
                status, out = run_on({source: "// first line\n" + inc(target)})
                self.assertEqual(status, 1, out)
                self.assertIn(f'{source}:2: #include "{target}"', out)
                self.assertIn(why, out)

    def test_angle_includes_are_not_read(self):
        status, out = run_on({"app/document/a.h": "#include <QWidget>\n#include <app/ui/x.h>\n"})
        self.assertEqual(status, 0, out)


class Circles(unittest.TestCase):
    def test_a_circle_is_shown_as_its_chain_of_includes(self):
        status, out = run_on({
            "app/document/a.h": inc("app/document/b.h"),
            "app/document/b.h": "#pragma once\n" + inc("app/document/c.h"),
            "app/document/c.h": inc("app/document/a.h"),
        })
        self.assertEqual(status, 1, out)
        self.assertIn('include circle:\n'
                      '  app/document/a.h:1: #include "app/document/b.h"\n'
                      '  app/document/b.h:2: #include "app/document/c.h"\n'
                      '  app/document/c.h:1: #include "app/document/a.h"\n', out)
        self.assertEqual(out.count("include circle:"), 1, out)

    def test_a_file_including_itself(self):
        status, out = run_on({"app/ui/x.h": inc("app/ui/x.h")})
        self.assertEqual(status, 1, out)
        self.assertIn('include circle:\n  app/ui/x.h:1: #include "app/ui/x.h"\n', out)

    def test_shared_headers_without_a_circle_pass(self):
        # Two paths to one header is no circle.
        status, out = run_on({
            "app/document/a.h": inc("app/document/b.h", "app/document/c.h"),
            "app/document/b.h": inc("app/document/c.h"),
            "app/document/c.h": "",
        })
        self.assertEqual(status, 0, out)


if __name__ == "__main__":
    unittest.main()
