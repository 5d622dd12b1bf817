#!/usr/bin/env python3
"""Writes the file pairs of the line-diff benchmark into a folder.

Lines look like source code: indented statements made of words from a fixed
vocabulary, with blank lines and closing braces among them, so a few lines
repeat throughout a file while most are unique. Fixed seeds: every run writes
the same bytes.

  small  5,000 lines, about one edit (replace, insert or delete 1-3 lines) per 100 lines
  large  50,000 lines, edits at the same density
  rewrite  20,000 lines against 20,000 freshly drawn lines, none equal to an old line
  rewrite-shared  the same, but the new lines may equal old ones by chance (blank
           lines, closing braces): shows what git's --minimal does with frequent lines
  shuffled  200,000 lines against 200,000 lines, each drawn from "}", "", "{" and a
           few short statements: every line recurs everywhere, so an exact search
           is quadratic; it shows the work bound of the diff
"""
import os
import random
import sys

WORDS = [f"{p}{s}" for p in ("get", "set", "read", "write", "parse", "make", "find", "load", "open", "check",
                             "count", "apply", "merge", "split", "join", "walk", "scan", "emit", "push", "pop")
         for s in ("Value", "Index", "Name", "Path", "Line", "Node", "Entry", "Range", "Block", "Table",
                   "Buffer", "Header", "Commit", "Tree", "Blob", "Offset", "Size", "Count", "List", "Map")]
WORDS += ["if", "for", "while", "return", "auto", "const", "int", "std::string", "=", "==", "+", "-", "(", ")",
          "{", ";", "x", "y", "i", "n", "0", "1", "true", "false", "nullptr"]


def make_line(rng):
    r = rng.random()
    if r < 0.08:
        return ""
    if r < 0.13:
        return "  " * rng.randint(0, 3) + "}"
    indent = "  " * rng.randint(1, 4)
    return indent + " ".join(rng.choice(WORDS) for _ in range(rng.randint(3, 10)))


def make_file(rng, count):
    return [make_line(rng) for _ in range(count)]


def scatter_edits(rng, lines, every):
    out = []
    i = 0
    while i < len(lines):
        if rng.random() < 1.0 / every:
            kind = rng.choice(("replace", "insert", "delete"))
            width = rng.randint(1, 3)
            if kind == "insert":
                out.extend(make_line(rng) for _ in range(width))
            else:
                if kind == "replace":
                    out.extend(make_line(rng) for _ in range(width))
                i += width
                continue
        out.append(lines[i])
        i += 1
    return out


SHUFFLED_LINES = ["}", "", "{", "  return 0;", "  i++;", "  break;", "  x = y;", "  continue;"]


def make_shuffled(rng, count):
    return [rng.choice(SHUFFLED_LINES) for _ in range(count)]


def write(path, lines):
    with open(path, "w", newline="\n") as f:
        f.write("".join(line + "\n" for line in lines))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(5005)
    small = make_file(rng, 5000)
    write(os.path.join(folder, "small.old"), small)
    write(os.path.join(folder, "small.new"), scatter_edits(rng, small, 100))
    rng = random.Random(50050)
    large = make_file(rng, 50000)
    write(os.path.join(folder, "large.old"), large)
    write(os.path.join(folder, "large.new"), scatter_edits(rng, large, 100))
    rewritten = make_file(random.Random(2020), 20000)
    write(os.path.join(folder, "rewrite.old"), rewritten)
    rng = random.Random(2021)
    taken = set(rewritten)
    fresh = []
    while len(fresh) < 20000:
        line = make_line(rng)
        if line not in taken:
            fresh.append(line)
    write(os.path.join(folder, "rewrite.new"), fresh)
    write(os.path.join(folder, "rewrite-shared.old"), rewritten)
    write(os.path.join(folder, "rewrite-shared.new"), make_file(random.Random(2021), 20000))
    write(os.path.join(folder, "shuffled.old"), make_shuffled(random.Random(200), 200000))
    write(os.path.join(folder, "shuffled.new"), make_shuffled(random.Random(201), 200000))


if __name__ == "__main__":
    main()
