#!/usr/bin/env python3
"""Checks the include graph of the library against vor/layers.txt.

Every #include "vor/<layer>/..." in a file below vor/<layer>/ (tests beside the code included)
must name the layer itself or one the list allows it. The allowed graph itself must have no
cycle, and so must the graph of includes actually found. Should an include that breaks these
rules ever have to stay for a while, it goes into scripts/layer-exceptions.txt ("file -> included
header" per line; there is no such file now); a listed include that is no longer there fails the
check too, so the list only shrinks.

System-specific code lives in vor/platform (and the DLL's entry points in vor/dll): no file of
vor/, tests/, sample/, bench/ or tools/ outside those two may hold a _WIN32 preprocessor
conditional. Tests for one system go into *_win32_test.cpp / *_posix_test.cpp files, test support
into *_win32.cpp / *_posix.cpp files, which the build picks by target.

Usage: scripts/check-layers.py [--graph]   (--graph prints the layer graph the includes form)
"""
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
INCLUDE = re.compile(r'^\s*#\s*include\s+"vor/([^"/]+)/([^"]+)"', re.M)
WIN32_CONDITIONAL = re.compile(r"\s*#\s*(?:if|ifdef|ifndef|elif|elifdef|elifndef)\b.*\b_WIN32\b")
SYSTEM_NEUTRAL_DIRS = ("vor", "tests", "sample", "bench", "tools")
SYSTEM_SPECIFIC_DIRS = (os.path.join("vor", "platform"), os.path.join("vor", "dll"))
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")


def read_layers():
    layers = {}
    with open(os.path.join(ROOT, "vor", "layers.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            name, _, uses = line.partition(":")
            layers[name.strip()] = set(uses.split())
    return layers


def read_exceptions():
    path = os.path.join(ROOT, "scripts", "layer-exceptions.txt")
    known = set()
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.split("#", 1)[0].strip()
                if line:
                    src, _, inc = line.partition("->")
                    known.add((src.strip(), inc.strip()))
    return known


def find_cycle(graph):
    """A cycle of the directed graph {node: set(nodes)} as a list, or None."""
    state = {}
    stack = []

    def visit(n):
        state[n] = 1
        stack.append(n)
        for m in sorted(graph.get(n, ())):
            if state.get(m) == 1:
                return stack[stack.index(m):] + [m]
            if m not in state:
                found = visit(m)
                if found:
                    return found
        stack.pop()
        state[n] = 2
        return None

    for n in sorted(graph):
        if n not in state:
            found = visit(n)
            if found:
                return found
    return None


def find_win32_conditionals():
    """Errors for the _WIN32 conditionals outside the system-specific directories."""
    errors = []
    for top in SYSTEM_NEUTRAL_DIRS:
        for dirpath, dirnames, files in os.walk(os.path.join(ROOT, top)):
            rel_dir = os.path.relpath(dirpath, ROOT)
            dirnames[:] = sorted(d for d in dirnames if os.path.join(rel_dir, d) not in SYSTEM_SPECIFIC_DIRS)
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                rel = os.path.join(rel_dir, name)
                with open(os.path.join(ROOT, rel), encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for number, line in enumerate(text.splitlines(), 1):
                    if WIN32_CONDITIONAL.match(line):
                        errors.append(f"{rel}:{number}: {line.strip()}: a _WIN32 conditional outside vor/platform"
                                      " and vor/dll (system-specific code belongs in a platform backend, tests in"
                                      " *_win32_test.cpp / *_posix_test.cpp, test support in *_win32.cpp /"
                                      " *_posix.cpp)")
    return errors


def main():
    layers = read_layers()
    known = read_exceptions()
    errors = []
    for layer, uses in layers.items():
        for u in uses:
            if u not in layers:
                errors.append(f"vor/layers.txt: {layer} uses {u}, which is not a layer")
    cycle = find_cycle(layers)
    if cycle:
        errors.append("vor/layers.txt: the allowed graph has a cycle: " + " -> ".join(cycle))

    found = {}  # (layer, used layer) -> files
    checked = {}  # the same, without the listed exceptions: the graph that must have no cycle
    seen_known = set()
    for layer in layers:
        top = os.path.join(ROOT, "vor", layer)
        for dirpath, _, files in os.walk(top):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp", ".inc")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, ROOT)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for m in INCLUDE.finditer(text):
                    used, header = m.group(1), f"vor/{m.group(1)}/{m.group(2)}"
                    if used == layer:
                        continue
                    found.setdefault((layer, used), set()).add(rel)
                    if (rel, header) in known:
                        seen_known.add((rel, header))
                        continue
                    checked.setdefault(layer, set()).add(used)
                    if used not in layers:
                        errors.append(f"{rel}: includes {header}: {used} is not a layer")
                    elif used not in layers[layer]:
                        errors.append(f"{rel}: includes {header}: {layer} may not use {used} (vor/layers.txt)")
    for rel, header in sorted(known - seen_known):
        errors.append(f"scripts/layer-exceptions.txt: {rel} -> {header} is gone: take it off the list")

    graph = {}
    for (a, b), _ in found.items():
        graph.setdefault(a, set()).add(b)
    if "--graph" in sys.argv:
        for a in layers:
            print(f"{a}: {' '.join(sorted(graph.get(a, ())))}")
    cycle = find_cycle(checked)
    if cycle:
        errors.append("the includes form a cycle: " + " -> ".join(cycle))
    errors += find_win32_conditionals()

    for e in errors:
        print(e, file=sys.stderr)
    if errors:
        return 1
    print(f"check-layers: {len(layers)} layers, includes as vor/layers.txt allows"
          + (f" ({len(known)} listed exceptions)" if known else "")
          + "; no _WIN32 conditional outside vor/platform and vor/dll")
    return 0


if __name__ == "__main__":
    sys.exit(main())
