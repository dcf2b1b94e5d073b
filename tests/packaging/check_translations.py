#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Every translation file is complete and current.

usage: check_translations.py LUPDATE SOURCE_DIR

For each translations/*.ts: every text has a finished translation (each
plural form filled in) that keeps the source's placeholders, and the file
holds exactly the texts lupdate finds in the sources now (run into a
temporary file, compared as sets, so lupdate's order does not matter).
"""
import glob
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

PLACEHOLDER = re.compile(r"%L?n|%L?\d")


def messages(path):
    """(context, source, plural) -> translation element, for every message."""
    out = {}
    for context in ET.parse(path).getroot().iter("context"):
        name = context.findtext("name")
        for m in context.iter("message"):
            key = (name, m.findtext("source"), m.get("numerus") == "yes")
            out[key] = m.find("translation")
    return out


def translation_problems(path):
    problems = []
    for (context, source, plural), tr in messages(path).items():
        where = f"{os.path.basename(path)}: [{context}] {source!r}"
        if tr is None or tr.get("type") in ("unfinished", "vanished", "obsolete"):
            problems.append(f"{where}: not translated")
            continue
        forms = [f.text or "" for f in tr.iter("numerusform")] if plural else [tr.text or ""]
        if not forms or any(not f.strip() for f in forms):
            problems.append(f"{where}: empty translation")
            continue
        wanted = sorted(set(PLACEHOLDER.findall(source)))
        for form in forms:
            if sorted(set(PLACEHOLDER.findall(form))) != wanted:
                problems.append(f"{where}: {form!r} does not keep the placeholders {wanted}")
    return problems


def lupdate_keys(lupdate, source_dir, language):
    # The same command as "./dev translations" (see the dev script).
    with tempfile.TemporaryDirectory() as tmp:
        ts = os.path.join(tmp, "current.ts")
        subprocess.run([lupdate, "-silent", "-locations", "none", "-no-obsolete", "-I", ".", "-extensions", "cpp,h",
                        "app", "main.cpp", "-target-language", language, "-ts", ts],
                       cwd=source_dir, check=True, stdout=subprocess.DEVNULL)
        return set(messages(ts))


def main():
    lupdate, source_dir = sys.argv[1], sys.argv[2]
    files = sorted(glob.glob(os.path.join(source_dir, "translations", "*.ts")))
    problems = [] if files else ["no translations/*.ts"]
    for path in files:
        problems += translation_problems(path)
        language = ET.parse(path).getroot().get("language", "")
        kept = set(messages(path))
        current = lupdate_keys(lupdate, source_dir, language)
        name = os.path.basename(path)
        for context, source, _ in sorted(current - kept):
            problems.append(f"{name}: new text not in the file: [{context}] {source!r}")
        for context, source, _ in sorted(kept - current):
            problems.append(f"{name}: text no longer in the sources: [{context}] {source!r}")
    for p in problems:
        print(p)
    if problems:
        print(f"\n{len(problems)} problem(s); run ./dev translations and translate what is new (Qt Linguist).")
        return 1
    print(f"{len(files)} translation file(s) complete and current")
    return 0


if __name__ == "__main__":
    sys.exit(main())
