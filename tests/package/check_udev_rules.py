#!/usr/bin/python3
"""Checks a udev rules file the way udev reads it, so a misspelt key or a
wrong operator, which udev only logs and skips, fails here.

    check_udev_rules.py FILE
"""

import re
import sys

MATCH = {"==", "!="}
ASSIGN = {"=", "+=", "-=", ":="}
# key: (takes {attribute}, operators allowed)
KEYS = {
    "ACTION": (False, MATCH), "DEVPATH": (False, MATCH), "KERNEL": (False, MATCH),
    "KERNELS": (False, MATCH), "SUBSYSTEM": (False, MATCH), "SUBSYSTEMS": (False, MATCH),
    "DRIVER": (False, MATCH), "DRIVERS": (False, MATCH), "ATTRS": (True, MATCH),
    "TAGS": (False, MATCH), "TEST": (True, MATCH), "RESULT": (False, MATCH),
    "CONST": (True, MATCH), "PROGRAM": (False, MATCH | {"="}),
    "NAME": (False, MATCH | ASSIGN), "SYMLINK": (False, MATCH | ASSIGN),
    "ATTR": (True, MATCH | ASSIGN), "SYSCTL": (True, MATCH | ASSIGN),
    "ENV": (True, MATCH | ASSIGN), "TAG": (False, MATCH | ASSIGN),
    "IMPORT": (True, MATCH | {"="}), "OWNER": (False, ASSIGN), "GROUP": (False, ASSIGN),
    "MODE": (False, ASSIGN), "SECLABEL": (True, ASSIGN), "RUN": (True, ASSIGN),
    "OPTIONS": (False, ASSIGN), "LABEL": (False, {"="}), "GOTO": (False, {"="}),
}
PAIR = re.compile(r'\s*([A-Z_]+)(?:\{([^}]*)\})?\s*(==|!=|\+=|-=|:=|=)\s*"([^"]*)"\s*(,|$)')


def parse(line):
    """The (key, attribute, operator, value) pairs of a rule line, or None."""
    pairs, pos = [], 0
    while pos < len(line):
        m = PAIR.match(line, pos)
        if not m:
            return None
        pairs.append(m.groups()[:4])
        pos = m.end()
    return pairs


def check(path):
    problems, labels, gotos = [], set(), []
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            pairs = parse(line)
            if not pairs:
                problems.append(f"{number}: not a list of KEY op \"value\" pairs")
                continue
            for key, attr, op, value in pairs:
                if key not in KEYS:
                    problems.append(f"{number}: unknown key {key}")
                    continue
                takes_attr, ops = KEYS[key]
                if takes_attr != (attr is not None):
                    problems.append(f"{number}: {key} {'needs' if takes_attr else 'takes no'} {{attribute}}")
                if op not in ops:
                    problems.append(f"{number}: {key} does not take {op}")
                if key == "LABEL":
                    labels.add(value)
                if key == "GOTO":
                    gotos.append((number, value))
            if all(op in MATCH for _, _, op, _ in pairs):
                problems.append(f"{number}: matches, but assigns nothing")
    problems += [f"{n}: GOTO {v} has no LABEL" for n, v in gotos if v not in labels]
    return problems


def main():
    if len(sys.argv) != 2:
        print("usage: check_udev_rules.py FILE", file=sys.stderr)
        return 2
    problems = check(sys.argv[1])
    for p in problems:
        print(f"{sys.argv[1]}:{p}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
