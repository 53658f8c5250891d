#!/usr/bin/env python3
"""Doxygen input filter: the headers' plain // contract comments as documentation.

- The comment block at the top of a header (before its first line of code) documents the file.
- A block of // lines directly above a declaration documents that declaration.
- A // comment after a declaration on the same line documents that member (///<).
- A class that the top comment describes in a paragraph of its own ("// TComponent: a named
  object ...") and that has no comment above it gets that paragraph's first line as its brief
  text, in the blank line above it.
Line numbers are kept, so the reference points at the right lines. Comments inside function
bodies stay plain: Doxygen does not read them as documentation either way.
"""
import re
import sys

OWN_LINE = re.compile(r"^(\s*)//(?!/)(.*)$")
TRAILING = re.compile(r"^(\s*[^/\s].*?[;,{]\s*)//(?!/)\s?(.*)$")
NAMED_PARAGRAPH = re.compile(r"^\s*//\s*([A-Za-z_]\w*)(?:<[^>]*>)?(?:\s*\([^)]*\))?:\s+(.*)$")
CLASS = re.compile(r"^\s*(?:template\s*<.*>\s*)?(?:class|struct)\s+(?:\[\[[^\]]*\]\]\s+)?([A-Za-z_]\w*)\b[^;]*$")


def convert(lines):
    out = list(lines)
    i = 0
    seen_code = False
    while i < len(lines):
        if OWN_LINE.match(lines[i]):
            start = i
            while i < len(lines) and OWN_LINE.match(lines[i]):
                i += 1
            following = lines[i].strip() if i < len(lines) else ""
            if not seen_code:
                for j in range(start, i):
                    out[j] = OWN_LINE.sub(r"\1///\2", lines[j])
                out[i - 1] += " \\file"  # on its last line, so that the line count stays
                seen_code = True
            elif following and not following.startswith(("#", "}", "//")):
                for j in range(start, i):
                    out[j] = OWN_LINE.sub(r"\1///\2", lines[j])
            continue
        if lines[i].strip():
            seen_code = True
            match = TRAILING.match(lines[i])
            if match and '"' not in match.group(1):
                out[i] = f"{match.group(1)}///< {match.group(2)}"
        i += 1
    add_class_briefs(lines, out)
    return out


def add_class_briefs(lines, out):
    described = {}
    for line in lines:
        if not OWN_LINE.match(line):
            break
        match = NAMED_PARAGRAPH.match(line)
        if match:
            described.setdefault(match.group(1), match.group(0).split(":", 1)[1].strip())
    for i, line in enumerate(lines):
        match = CLASS.match(line)
        if not match or match.group(1) not in described or i == 0 or lines[i - 1].strip():
            continue
        indent = line[: len(line) - len(line.lstrip())]
        out[i - 1] = f"{indent}/// {match.group(1)}: {described[match.group(1)]} (More in the file's description.)"


def main():
    with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
        lines = f.read().split("\n")
    sys.stdout.write("\n".join(convert(lines)))


if __name__ == "__main__":
    main()
