# Reads a running application's progress bar through AT-SPI as a screen reader does, once it
# has a description: prints "role<TAB>name<TAB>value<TAB>description" and exits 0; with --gone,
# waits instead until the application has no progress bar and prints nothing. Exits 1, with
# what it read last, when that does not come within SECONDS.
# Usage: atspi_progress.py APPLICATION SECONDS [--gone]
import os
import sys

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../scripts"))
from accessible import application, objects, role_of, wait_for  # noqa: E402


def main():
    name, seconds = sys.argv[1], float(sys.argv[2])
    gone = "--gone" in sys.argv[3:]
    last = ["(no application %s)" % name]

    def read():
        found = application(name)
        if found is None:
            return None
        bars = [node for node in objects(found) if node.getRole() == pyatspi.ROLE_PROGRESS_BAR]
        if not bars:
            last[0] = "(no progress bar)"
            return True if gone else None
        bar = bars[0]
        last[0] = "\t".join([role_of(bar), bar.name,
                             "%g" % bar.queryValue().currentValue, bar.description])
        return True if not gone and bar.description else None

    done = wait_for(read, seconds) is not None
    if not (done and gone):
        print(last[0])
    return 0 if done else 1


sys.exit(main())
