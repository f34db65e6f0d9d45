#!/usr/bin/python3
"""Times telemetry refreshes on the line: gateway-sim's trace from the first
request of a refresh to its last reply, median of several.

    refresh_timing.py [COUNT] [-- SIMULATOR-OPTIONS...]   e.g. -- --pace

Not a test: a figure to quote. Binaries as for the tests (panel_driver.py).
"""

import statistics
import sys

from panel_driver import Panel


def main():
    args = sys.argv[1:]
    sim_args = args[args.index("--") + 1:] if "--" in args else []
    count = int(args[0]) if args and args[0] != "--" else 9
    spans = []
    with Panel(*sim_args) as panel:
        for _ in range(count):
            before = len(panel.timed_trace())
            panel.act(lambda: panel.click("Refresh telemetry"), 10)
            lines = panel.wait_trace(before + 20)[before:]
            spans.append(lines[-1][0] - lines[0][0])
    print(f"telemetry refresh {' '.join(sim_args) or '(no options)'}: median "
          f"{statistics.median(spans):.1f} ms, min {min(spans):.1f}, max {max(spans):.1f} "
          f"over {count}")


if __name__ == "__main__":
    main()
