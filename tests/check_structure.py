#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the includes of app/, tools/ and main.cpp against the layers.

  check_structure.py [ROOT]

Each layer includes only itself and the layers below it:
  document < editing < settings < plugins < ui < bindings < main.cpp
refresh stands beside settings and plugins (it includes document and
editing; ui and above may include it). settings and plugins stand side by side above editing, but only plugins
includes settings (the host reads the plug-in settings), never the other
way. sources (fetching playlists from addresses) stands beside plugins:
it includes document, editing and settings; ui and what is above it may
include it, plugins may not. guides (programme guides) stands beside
plugins too: it includes document, settings and sources; ui and above may
include it. playback (playing a channel in the user's player) stands
beside sources: it includes document and settings; ui and above may include
it. tools/ holds command-line programs over the
document: document, editing, settings, sources and guides only. A file that includes itself, directly or through
others, fails too. Prints each offending include line; exits 1 if any.
"""

import os
import re
import sys

LAYERS = ["document", "editing", "settings", "plugins", "ui", "bindings"]
# What each place may include, besides itself.
ALLOWED = {layer: set(LAYERS[: i + 1]) for i, layer in enumerate(LAYERS)}
# refresh stands beside settings and plugins: it includes document and
# editing, and only the layers above it include it. sources is beside
# plugins, below ui.
ALLOWED["refresh"] = {"document", "editing", "refresh"}
ALLOWED["sources"] = {"document", "editing", "settings", "sources"}
ALLOWED["guides"] = {"document", "settings", "sources", "guides"}
ALLOWED["playback"] = {"document", "settings", "playback"}
for layer in ("ui", "bindings"):
    ALLOWED[layer] |= {"refresh", "sources", "guides", "playback"}
ALLOWED["tools"] = {"document", "editing", "settings", "refresh", "sources", "guides", "tools"}
ALLOWED["main"] = set(LAYERS) | {"refresh", "sources", "guides", "playback"}
ORDER = LAYERS[:3] + ["refresh"] + LAYERS[3:] + ["sources", "guides", "playback", "tools"]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_ENDINGS = (".h", ".cpp")


def place_of(path):
    """The layer a project path belongs to, or None outside the checked tree."""
    parts = path.split("/")
    if path == "main.cpp":
        return "main"
    if parts[0] == "tools":
        return "tools"
    if parts[0] == "app" and len(parts) > 2:
        return parts[1]
    return None


def sources(root):
    found = ["main.cpp"] if os.path.isfile(os.path.join(root, "main.cpp")) else []
    for top in ("app", "tools"):
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if name.endswith(SOURCE_ENDINGS):
                    found.append(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/"))
    return sorted(found)


def includes_of(root, path):
    """(line number, line, included path) for each quoted include of path."""
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, line.strip(), m.group(1)


def layer_problems(root, files):
    problems = []
    for path in files:
        place = place_of(path)
        allowed = ALLOWED.get(place)
        for number, line, target in includes_of(root, path):
            where = f"{path}:{number}: {line}"
            to = place_of(target)
            if allowed is None:
                problems.append((where, f"app/{place} is no known layer"))
            elif to is None:
                problems.append((where, "includes are written from the project root: app/... or tools/..."))
            elif to not in ALLOWED:
                problems.append((where, f"app/{to} is no known layer"))
            elif to not in allowed:
                problems.append((where, f"{place} may include {', '.join(l for l in ORDER if l in allowed)} only"))
    return problems


def circles(root, files):
    """Each include circle once, as the chain of include lines that closes it."""
    edges = {}
    for path in files:
        edges[path] = [(t, f"{path}:{n}: {line}") for n, line, t in includes_of(root, path)
                       if os.path.isfile(os.path.join(root, t))]
    found, seen_keys = [], set()
    state = {}  # absent: not visited, 1: on the current path, 2: done
    stack = []  # (file, the include line that led to the next file)

    def visit(node):
        state[node] = 1
        for target, line in edges.get(node, []):
            stack.append(line)
            if state.get(target) == 1:
                # The circle: from target's own include along the stack to here.
                start = [i for i, l in enumerate(stack) if l.startswith(target + ":")]
                chain = stack[start[0]:] if start else [line]
                key = frozenset(chain)
                if key not in seen_keys:
                    seen_keys.add(key)
                    found.append(chain)
            elif target not in state:
                visit(target)
            stack.pop()
        state[node] = 2

    sys.setrecursionlimit(10000)
    for path in files:
        if path not in state:
            visit(path)
    return found


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    files = sources(root)
    if not files:
        print(f"no sources under {root}")
        return 1
    problems = layer_problems(root, files)
    for where, why in problems:
        print(f"{where}\n    {why}")
    found = circles(root, files)
    for chain in found:
        print("include circle:")
        for line in chain:
            print(f"  {line}")
    if problems or found:
        print(f"{len(problems)} includes across the layers, {len(found)} include circles in {len(files)} files")
        return 1
    print(f"{len(files)} files, every include goes down its layers, no include circle")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
