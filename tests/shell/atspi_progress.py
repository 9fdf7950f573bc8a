# Reads a running application's progress bar through AT-SPI as a screen reader does, once it
# has a description: prints "role<TAB>name<TAB>value<TAB>description" and exits 0; with --gone,
# waits instead until the application has no progress bar and prints nothing. Exits 1, with
# what it read last, when that does not come within SECONDS.
# Usage: atspi_progress.py APPLICATION SECONDS [--gone]
import sys
import time

import pyatspi


def objects(node):
    yield node
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None:
            yield from objects(child)


def progress_bars(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        if application is not None and application.name == name and application.childCount:
            return [node for node in objects(application)
                    if node.getRole() == pyatspi.ROLE_PROGRESS_BAR]
    return None


def main():
    name, seconds = sys.argv[1], float(sys.argv[2])
    gone = "--gone" in sys.argv[3:]
    deadline = time.monotonic() + seconds
    last = "(no application %s)" % name
    while True:
        try:
            bars = progress_bars(name)
        except Exception:  # the application changed while being read
            bars = None
        if bars is not None:
            if gone and not bars:
                return 0
            if bars:
                bar = bars[0]
                last = "\t".join([bar.getRoleName(), bar.name,
                                  "%g" % bar.queryValue().currentValue, bar.description])
                if not gone and bar.description:
                    print(last)
                    return 0
            else:
                last = "(no progress bar)"
        if time.monotonic() > deadline:
            print(last)
            return 1
        time.sleep(0.1)


sys.exit(main())
