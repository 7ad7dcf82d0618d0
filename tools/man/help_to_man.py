#!/usr/bin/env python3
"""Makes a program's manual page from its own --help and --version, so the
page cannot say other than --help does.

Usage: help_to_man.py PROGRAM SECTION SUMMARY EXTRA OUTPUT

--help is read as the programs here write it: a "Usage: NAME ..." line (and
indented continuation lines), paragraphs of plain text, lists of items
indented by two spaces with their text starting at one column (continued
there, or on the next lines; lines indented further are kept as they are),
and headings: an unindented line ending in a colon.  The first list is
OPTIONS.  EXTRA adds sections: "[NAME OF SECTION]" lines, each followed by
roff text; [DESCRIPTION] goes before the text taken from --help.  The page is
dated by SOURCE_DATE_EPOCH when the build sets it.
"""
import collections
import datetime
import os
import re
import subprocess
import sys

TITLES = {"1": "User Commands", "6": "Games"}


def roff(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text.startswith((".", "'")) else text


def item_column(lines):
    """The column where the text of a list's items starts: the most common one."""
    starts = collections.Counter()
    for line in lines:
        m = re.match(r"^  (\S.*?\S)\s{2,}\S", line)
        if m and not line.startswith("   "):
            starts[len(m.group(0)) - 1] += 1
    return starts.most_common(1)[0][0] if starts else 0


def parse_help(text):
    """(synopsis, [(heading, [blocks])]) where a block is ('para', text) or ('items', [(term, text, kept)])."""
    lines = text.rstrip("\n").split("\n")
    if not lines[0].startswith("Usage: "):
        sys.exit("help_to_man: --help does not start with 'Usage: '")
    synopsis = [lines[0][len("Usage: "):].strip()]
    i = 1
    while i < len(lines) and lines[i].startswith(" "):
        synopsis.append(lines[i].strip())
        i += 1
    sections = [("DESCRIPTION", [])]
    chunk = []
    for line in lines[i:] + [""]:
        if line.strip() == "" or (not line.startswith(" ") and chunk and chunk[-1].startswith(" ")) or \
                (line.startswith("  ") and chunk and not chunk[-1].startswith(" ")):
            if chunk:
                add_chunk(sections, chunk)
            chunk = [] if line.strip() == "" else [line]
        else:
            chunk.append(line)
    return " ".join(synopsis), sections


def add_chunk(sections, chunk):
    if not chunk[0].startswith(" ") and len(chunk) == 1 and chunk[0].endswith(":"):
        sections.append((chunk[0][:-1].upper(), []))
        return
    if not chunk[0].startswith(" "):
        sections[-1][1].append(("para", " ".join(line.strip() for line in chunk)))
        return
    if not any(kind == "items" for _, blocks in sections for kind, _ in blocks) and sections[-1][0] == "DESCRIPTION":
        sections.append(("OPTIONS", []))
    column = item_column(chunk)
    items = []
    for line in chunk:
        indent = len(line) - len(line.lstrip())
        if indent == 2:
            if column and len(line) > column and line[column - 1] == " " and line[column] != " ":
                items.append([line[2:column].strip(), line[column:].strip(), []])
            else:
                items.append([line.strip(), "", []])
        elif items and indent > column:
            items[-1][2].append(line[column:])
        elif items and not items[-1][2]:
            items[-1][1] = (items[-1][1] + " " + line.strip()).strip()
        elif items:
            items[-1][2].append(line[column:])
    sections[-1][1].append(("items", items))


def term(text):
    # Options in bold, their arguments in italics; other terms (keys) in bold.
    if text.startswith("-"):
        words = text.split(" ", 1)
        return "\\fB" + roff(words[0]) + "\\fR" + (" \\fI" + roff(words[1]) + "\\fR" if len(words) > 1 else "")
    return "\\fB" + roff(text) + "\\fR"


def read_extra(path):
    extra, name = collections.OrderedDict(), None
    with open(path) as f:
        for line in f:
            m = re.match(r"^\[(.+)\]\s*$", line)
            if m:
                name = m.group(1).upper()
                extra[name] = ""
            elif name:
                extra[name] += line
    return {k: v.strip("\n") for k, v in extra.items()}


def main():
    program, section, summary, extra_path, output = sys.argv[1:6]
    help_text = subprocess.run([program, "--help"], capture_output=True, text=True, check=True).stdout
    version = subprocess.run([program, "--version"], capture_output=True, text=True, check=True).stdout.strip()
    name = os.path.basename(program)
    synopsis, sections = parse_help(help_text)
    extra = read_extra(extra_path)
    when = datetime.datetime.fromtimestamp(int(os.environ.get("SOURCE_DATE_EPOCH", "0")) or
                                           datetime.datetime.now().timestamp(), datetime.timezone.utc)
    out = ['.\\" Made from %s --help by tools/man/help_to_man.py: change --help, not this page.' % name,
           '.TH "%s" "%s" "%s" "%s" "%s"' % (name.upper(), section, when.strftime("%Y-%m-%d"), version,
                                              TITLES.get(section, "")),
           ".SH NAME", "%s \\- %s" % (roff(name), roff(summary)),
           ".SH SYNOPSIS", ".B %s" % roff(name), roff(synopsis.split(" ", 1)[1] if " " in synopsis else "")]
    for heading, blocks in sections:
        out.append(".SH " + heading)
        if heading in extra:
            out.append(extra.pop(heading))
        for kind, content in blocks:
            if kind == "para":
                out += [".PP", roff(content)]
                continue
            for t, text, kept in content:
                out += [".TP", term(t)]
                if text:
                    out.append(roff(text))
                if kept:
                    out += [".nf"] + [roff(line) for line in kept] + [".fi"]
    for heading, text in extra.items():
        out += [".SH " + heading, text]
    with open(output, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
