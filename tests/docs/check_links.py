#!/usr/bin/env python3
"""Fails when a link of README.md or docs/ points at a file or a heading that
does not exist.

Usage: check_links.py ROOT      checks ROOT/README.md and ROOT/docs/**/*.md,
                                after its own test on a tree of its own
       check_links.py --self-test   its own test alone

Links are Markdown's inline links, [text](target). A target with a scheme
(https:, mailto:) is not looked at. A relative target must name a file or a
folder of the tree, relative to the file that links to it; its #fragment, and
a link of the form (#fragment), must be the anchor of one of the target's
headings, made as the usual Markdown renderers make it: lower case, spaces to
hyphens, punctuation other than hyphens and underscores dropped, a repeated
heading numbered -1, -2 and so on.
"""
import pathlib
import re
import sys
import tempfile

LINK = re.compile(r"(?<!!)\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
FENCE = re.compile(r"^\s*(```|~~~)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
SCHEME = re.compile(r"^[a-zA-Z][a-zA-Z0-9+.-]*:")


def prose_lines(text):
    """The lines outside fenced and indented code."""
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if fenced or line.startswith("    ") and not line.lstrip().startswith(("-", "*", "|")):
            continue
        yield number, line


def anchors(path):
    seen = {}
    result = set()
    for _, line in prose_lines(path.read_text(encoding="utf-8")):
        match = HEADING.match(line)
        if not match:
            continue
        title = re.sub(r"`", "", match.group(2))
        title = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", title)
        slug = re.sub(r"[^\w\- ]", "", title.strip().lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        result.add(slug if count == 0 else f"{slug}-{count}")
    return result


def broken_links(root):
    root = pathlib.Path(root)
    files = [root / "README.md"] + sorted((root / "docs").rglob("*.md"))
    problems = []
    for source in (f for f in files if f.is_file()):
        for number, line in prose_lines(source.read_text(encoding="utf-8")):
            for target in LINK.findall(re.sub(r"`[^`]*`", "``", line)):
                if SCHEME.match(target):
                    continue
                where = f"{source.relative_to(root)}:{number}"
                file_part, _, fragment = target.partition("#")
                linked = (source.parent / file_part).resolve() if file_part else source
                if not linked.exists():
                    problems.append(f"{where}: {target}: no such file")
                elif fragment and linked.is_file() and fragment.lower() not in anchors(linked):
                    problems.append(f"{where}: {target}: no such heading in {linked.name}")
    return problems


def self_test():
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        (root / "docs").mkdir()
        (root / "docs" / "guide.md").write_text(
            "# Guide\n\n## The `first` step\n\n## Again\n\n## Again\n", encoding="utf-8")
        (root / "README.md").write_text(
            "[ok](docs/guide.md) [ok](docs/guide.md#the-first-step) [ok](docs/guide.md#again-1)\n"
            "[ok](https://example.org/x) [ok](#readme) [ok](docs/)\n"
            "    [code](not/looked/at.md)\n"
            "```\n[code](nor/this.md)\n```\n"
            "[bad](docs/missing.md) [bad](docs/guide.md#no-such) [bad](#nowhere)\n"
            "# Readme\n", encoding="utf-8")
        found = broken_links(root)
        wanted = ["README.md:7: docs/missing.md: no such file",
                  "README.md:7: docs/guide.md#no-such: no such heading in guide.md",
                  "README.md:7: #nowhere: no such heading in README.md"]
        if found != wanted:
            print("the link check's own test failed:\n  found " + repr(found) + "\n  wanted " + repr(wanted))
            return False
    return True


def main(argv):
    if argv[1:] == ["--self-test"]:
        return 0 if self_test() else 1
    if len(argv) != 2:
        print(__doc__)
        return 2
    if not self_test():
        return 1
    problems = broken_links(argv[1])
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
