#!/usr/bin/env python3
"""Says which tests of a ctest run were skipped and why.

Reads the JUnit file ctest wrote with --output-junit. A test ctest marked as
skipped is counted with the reason its output gives: the message GoogleTest
prints under "Skipped" before the "[  SKIPPED ]" line. Checks skipped inside
a test that ran (a QtTest function's "SKIP   :" line, a script's "SKIP:" line)
are listed apart, since the test itself passed.

usage: skipped_tests.py BUILD-NAME JUNIT-FILE
"""
import re
import sys
import xml.etree.ElementTree as ElementTree

# How many test names are shown after each reason.
NAMES_SHOWN = 3


def gtest_reason(output):
    lines = output.splitlines()
    for index, line in enumerate(lines):
        if re.search(r": Skipped$", line):
            reason = []
            for following in lines[index + 1:]:
                if following.startswith("[  SKIPPED ]"):
                    break
                reason.append(following.strip())
            text = " ".join(part for part in reason if part)
            return text or "no reason given"
    return "no reason given"


def inner_skips(output):
    found = []
    for line in output.splitlines():
        qt = re.match(r"SKIP\s+: (\S+) (.*)", line)
        script = re.match(r"SKIP: (.*)", line)
        if qt:
            found.append(f"{qt.group(1)}: {qt.group(2).strip()}")
        elif script:
            found.append(script.group(1).strip())
    return found


def names(tests):
    shown = ", ".join(tests[:NAMES_SHOWN])
    rest = len(tests) - NAMES_SHOWN
    return shown + (f" and {rest} more" if rest > 0 else "")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    build, junit = sys.argv[1], sys.argv[2]
    by_reason = {}
    inside = []
    for case in ElementTree.parse(junit).getroot().iter("testcase"):
        name = case.get("name", "?").split("  # GetParam()")[0]
        output = case.findtext("system-out") or ""
        if case.find("skipped") is not None:
            by_reason.setdefault(gtest_reason(output), []).append(name)
        elif case.get("status") == "run":
            inside.extend(f"{name}: {skip}" for skip in inner_skips(output))
    count = sum(len(tests) for tests in by_reason.values())
    print(f"== skipped in the {build} build: {count} test{'' if count == 1 else 's'}")
    for reason, tests in sorted(by_reason.items(), key=lambda item: -len(item[1])):
        print(f"   {len(tests)} × {reason} ({names(tests)})")
    if inside:
        print(f"   and {len(inside)} check{'' if len(inside) == 1 else 's'} "
              "skipped inside tests that passed:")
        for skip in inside:
            print(f"   - {skip}")


if __name__ == "__main__":
    main()
