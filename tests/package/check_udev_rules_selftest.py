#!/usr/bin/python3
"""The udev rules check must reject each fault below and pass the rule the
package installs.

    check_udev_rules_selftest.py CHECKER RULES
"""

import os
import subprocess
import sys
import tempfile

FAULTS = [
    ('ATRS{idVendor}=="0403", ENV{ID_MM_DEVICE_IGNORE}="1"', "misspelt key"),
    ('SUBSYSTEM="tty", MODE="0660"', "assignment to a match-only key"),
    ('ATTR="1", ENV{A}="1"', "ATTR without its attribute"),
    ('ENV{A}="1" MODE="0660"', "pairs without a comma"),
    ('ENV{A}=="1", GOTO="nowhere"', "GOTO without its LABEL"),
    ('KERNEL=="ttyUSB*"', "a match that assigns nothing"),
    ('ENV{A}="1', "unterminated value"),
]


def run(checker, path):
    return subprocess.run([sys.executable, checker, path], capture_output=True).returncode


def main():
    checker, rules = sys.argv[1:3]
    failed = run(checker, rules) != 0
    if failed:
        print(f"the check rejects {rules}", file=sys.stderr)
    with tempfile.TemporaryDirectory() as tmp:
        for line, why in FAULTS:
            path = os.path.join(tmp, "fault.rules")
            with open(path, "w") as f:
                f.write(line + "\n")
            if run(checker, path) != 1:
                print(f"not rejected ({why}): {line}", file=sys.stderr)
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
