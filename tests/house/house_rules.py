#!/usr/bin/env python3
"""The house rules, checked on the source tree.

  house_rules.py SOURCE_DIR

For every C++ file of the tree: it belongs to a room of tests/house/rules.txt,
each of its includes names a file of a room it may include (or a system
header that its room may include), and the rooms and files the rules name
exist.  A file's index of sections ("[SECTION] name: what" lines at its
top) names the sections its "--- [SECTION] name ---" lines begin, in their
order.  The paths of the fuzz build's ignore list
(tests/reliability/fuzz_uninstrumented.txt) must name files of the tree too,
since a moved file would silently fall out of it.  Prints one line per fault
and exits 1, or prints a summary and exits 0.
"""
import fnmatch
import os
import re
import sys

RULES = os.path.join("tests", "house", "rules.txt")
FUZZ_LIST = os.path.join("tests", "reliability", "fuzz_uninstrumented.txt")
SOURCE_SUFFIXES = (".cpp", ".cc", ".c", ".h", ".hpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
INDEXED_SUFFIXES = SOURCE_SUFFIXES + (".py", ".js", ".mjs", ".sh")
SECTION_ENTRY = re.compile(r"^\s*(?:(?://|#)\s*)?\[SECTION\] (.+?): ")
SECTION_START = re.compile(r"^\s*(?://|#) --- \[SECTION\] (.+?) -{3,}\s*$")


def read_rules(path):
    """Rooms (name -> rooms it may include, or None for any) and system
    headers (prefix -> rooms that may include them), in file order."""
    rooms, system = {}, {}
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            name, sep, rest = line.partition(":")
            if not sep:
                raise SystemExit("%s:%d: no ':' after the room" % (path, number))
            values = rest.split()
            if name.startswith("<"):
                system[name[1:]] = values
            else:
                rooms[name] = None if values == ["*"] else values
    return rooms, system


def room_of(path, rooms):
    """The longest room that holds `path` (a file room holds only itself)."""
    best = None
    for room in rooms:
        holds = path.startswith(room) if room.endswith("/") else path == room
        if holds and (best is None or len(room) > len(best)):
            best = room
    return best


def tree_files(source):
    """Every file of the tree, relative, with '/': no hidden folders and no
    build folders (those that hold a CMakeCache.txt, and /build*/ and /out/)."""
    out = []
    for folder, dirs, files in os.walk(source):
        rel = os.path.relpath(folder, source)
        keep = []
        for d in dirs:
            if d.startswith(".") or os.path.exists(os.path.join(folder, d, "CMakeCache.txt")):
                continue
            if rel == "." and (d.startswith("build") or d == "out"):
                continue
            keep.append(d)
        dirs[:] = sorted(keep)
        for name in files:
            out.append(os.path.normpath(os.path.join(rel, name)).replace(os.sep, "/"))
    return sorted(out)


def check_includes(source, path, rooms, system, faults):
    room = room_of(path, rooms)
    allowed = rooms[room]
    with open(os.path.join(source, path), errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, name = m.groups()
            at = "%s:%d" % (path, number)
            target = None
            if kind == '"':
                here = os.path.normpath(os.path.join(os.path.dirname(path), name)).replace(os.sep, "/")
                if os.path.isfile(os.path.join(source, name)):
                    target = os.path.normpath(name).replace(os.sep, "/")
                elif os.path.isfile(os.path.join(source, here)):
                    target = here
            if target is None:
                for prefix, may in system.items():
                    if name.startswith(prefix) and room_of(path, {r: None for r in may}) is None:
                        faults.append("%s includes %s, which only %s may include" % (at, name, " ".join(may)))
                if kind == '"' and not any(name.startswith(p) for p in system):
                    faults.append("%s includes \"%s\", which is no file of the tree" % (at, name))
                continue
            into = room_of(target, rooms)
            if into is None or into == room or allowed is None or into in allowed:
                continue  # a file outside the rooms is reported on its own
            faults.append("%s includes %s, of %s, which %s may not include (it may include %s)" %
                          (at, target, into, room, " ".join(allowed) or "only its own files"))


def check_sections(source, path, faults):
    """The index's sections are those the file's section lines begin, in
    their order."""
    entries, starts = [], []
    with open(os.path.join(source, path), errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = SECTION_START.match(line)
            if m:
                starts.append((m.group(1), number))
                continue
            m = SECTION_ENTRY.match(line)
            if m:
                entries.append(m.group(1))
    named = [name for name, _ in starts]
    for name in entries:
        if name not in named:
            faults.append("%s: the index names section \"%s\", which no \"--- [SECTION] %s ---\" line begins" %
                          (path, name, name))
    for name, number in starts:
        if name not in entries:
            faults.append("%s:%d: section \"%s\" begins here, and the index does not name it" % (path, number, name))
    if set(entries) == set(named) and entries != named:
        faults.append("%s: the index names its sections in another order than they begin (%s)" %
                      (path, ", ".join(named)))


def check_fuzz_list(source, files, faults):
    """Each src: path of the ignore list (those with a folder, not the system
    headers') must match a file of the tree."""
    path = os.path.join(source, FUZZ_LIST)
    if not os.path.isfile(path):
        faults.append("%s is missing" % FUZZ_LIST)
        return
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line.startswith("src:") or "/" not in line:
                continue
            pattern = line[len("src:"):]
            if not any(fnmatch.fnmatchcase("/" + name, pattern) for name in files):
                faults.append("%s:%d: %s names no file of the tree" % (FUZZ_LIST, number, pattern))


def check(source):
    """The faults of the tree at `source`, one line each, and how many C++
    files and rooms were checked."""
    faults = []
    rules_path = os.path.join(source, RULES)
    if not os.path.isfile(rules_path):
        return ["%s is missing" % RULES], 0, 0
    rooms, system = read_rules(rules_path)
    for room in list(rooms) + [r for may in system.values() for r in may]:
        if not os.path.exists(os.path.join(source, room)):
            faults.append("%s names %s, which does not exist" % (RULES, room))
    files = tree_files(source)
    sources = [f for f in files if f.endswith(SOURCE_SUFFIXES)]
    for path in sources:
        if room_of(path, rooms) is None:
            faults.append("%s belongs to no room of %s" % (path, RULES))
        else:
            check_includes(source, path, rooms, system, faults)
    for path in files:
        if path.endswith(INDEXED_SUFFIXES):
            check_sections(source, path, faults)
    check_fuzz_list(source, files, faults)
    return faults, len(sources), len(rooms)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: house_rules.py SOURCE_DIR")
    faults, sources, rooms = check(os.path.abspath(sys.argv[1]))
    for fault in faults:
        print("house_rules: " + fault)
    if faults:
        sys.exit(1)
    print("house_rules: %d files in %d rooms keep the rules" % (sources, rooms))


if __name__ == "__main__":
    main()
