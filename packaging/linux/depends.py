#!/usr/bin/env python3
"""The package's relations against the list of the systems it installs on
(target-packages beside this file).

  depends.py make "libc6 (>= 2.34), libssl3 (>= 3.0.0), ..."
      the same dependencies as Depends for every listed system: each package
      that a system calls by another name gets that name as an alternative,
      first (libssl3t64 (>= 3.0.0) | libssl3 (>= 3.0.0)); printed, after it is
      checked as below
  depends.py check "RELATIONS"
      every system of the list satisfies every clause: one of its
      alternatives is that system's package, at a version that the clause
      allows

Exits 1 with one line per failing clause and system, and one per dependency
that the list does not name.
"""
import re
import subprocess
import sys
from pathlib import Path

TABLE = Path(__file__).resolve().parent / "target-packages"
OPS = {">=": "ge", "<=": "le", "=": "eq", ">>": "gt", "<<": "lt"}


class Table:
    def __init__(self, path=TABLE):
        self.systems = []
        self.rows = []  # each: [(name, version)] in the order of systems
        for number, line in enumerate(path.read_text().splitlines(), 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            words = line.split()
            if words[0] == "systems":
                self.systems = words[1:]
                continue
            row = [tuple(w.split("=", 1)) for w in words]
            if not self.systems or len(row) != len(self.systems) or any(len(c) != 2 for c in row):
                raise SystemExit(f"{path}:{number}: want name=version for each of "
                                 f"{self.systems}")
            self.rows.append(row)

    def row_of(self, name):
        """The row whose build system (the first) names this package."""
        return next((r for r in self.rows if r[0][0] == name), None)

    def version_on(self, system_index, name):
        for row in self.rows:
            if row[system_index][0] == name:
                return row[system_index][1]
        return None


def parse(relations):
    """[[(name, op, version)]]: clauses of alternatives; op and version None
    when the alternative names no version."""
    clauses = []
    for clause in filter(None, (c.strip() for c in relations.split(","))):
        alternatives = []
        for alt in clause.split("|"):
            m = re.fullmatch(r"\s*([a-z0-9][a-z0-9+.-]*)(?::any)?\s*"
                             r"(?:\(\s*(>=|<=|=|>>|<<)\s*([^)\s]+)\s*\))?\s*", alt)
            if not m:
                raise SystemExit(f"depends: cannot read {alt.strip()!r}")
            alternatives.append(m.groups())
        clauses.append(alternatives)
    return clauses


def text(clauses):
    return ", ".join(" | ".join(n + (f" ({op} {v})" if op else "") for n, op, v in c)
                     for c in clauses)


def allows(version, op, wanted):
    if op is None:
        return True
    return subprocess.run(["dpkg", "--compare-versions", version, OPS[op], wanted]).returncode == 0


def problems(table, clauses):
    out = []
    for c in clauses:
        for i, system in enumerate(table.systems):
            if not any((v := table.version_on(i, n)) is not None and allows(v, op, want)
                       for n, op, want in c):
                out.append(f"{system} has nothing for \"{text([c])}\"")
    return out


def make(table, clauses):
    made, unknown = [], []
    for c in clauses:
        if len(c) != 1:
            made.append(c)  # already alternatives: kept, and checked
            continue
        name, op, version = c[0]
        row = table.row_of(name)
        if row is None:
            unknown.append(f"{name}: not in {TABLE.name} for every system; add its package "
                           "on each")
            continue
        names = []
        for other, _ in row[1:] + row[:1]:
            if other not in names:
                names.append(other)
        # The renamed packages first, so that a system that has both picks its
        # own; the build system's name last.
        names.remove(name)
        made.append([(n, op, version) for n in names + [name]])
    return made, unknown


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("make", "check"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    table = Table()
    clauses = parse(sys.argv[2])
    unknown = []
    if sys.argv[1] == "make":
        clauses, unknown = make(table, clauses)
    failed = unknown + problems(table, clauses)
    for f in failed:
        print(f"depends: {f}", file=sys.stderr)
    if failed:
        return 1
    if sys.argv[1] == "make":
        print(text(clauses))
    return 0


if __name__ == "__main__":
    sys.exit(main())
