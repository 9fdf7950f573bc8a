# Drives a running application through AT-SPI alone, as a screen reader's user can on any
# display: types the source and destination into their boxes and presses コピー開始; then, once
# the progress bar's description matches PATTERN, reads where the bar and the label that shows
# the description lie in the window's client area. Prints
# "window W H", "bar X Y W H", "text X Y W H" and the description; exits 1 where the bar or the
# text reaches out of the window, or where this does not come within SECONDS.
# Usage: atspi_strip.py APPLICATION SOURCE DESTINATION PATTERN SECONDS
import os
import re
import sys

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../scripts"))
from accessible import application, objects, wait_for  # noqa: E402


def named(root, name):
    return next((node for node in objects(root) if node.name == name), None)


# In the screen's coordinates: Qt turns a box into the window's own by moving its left and top
# edges alone, which changes its size.
def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def press(root, source, destination):
    for name, text in (("コピー元", source), ("コピー先", destination)):
        box = next(node for node in objects(root)
                   if node.name == name and node.getRole() == pyatspi.ROLE_TEXT)
        box.queryEditableText().setTextContents(text)
    button = named(root, "コピー開始")
    button.queryAction().doAction(0)


def main():
    name, source, destination, pattern, seconds = sys.argv[1:6]
    root = wait_for(lambda: application(name), float(seconds))
    if root is None:
        print("(no application %s)" % name)
        return 1
    press(root, source, destination)

    def strip():
        frame = root.getChildAtIndex(0)
        bar = next((node for node in objects(frame)
                    if node.getRole() == pyatspi.ROLE_PROGRESS_BAR), None)
        if bar is None or not re.fullmatch(pattern, bar.description):
            return None
        text = named(frame, bar.description)
        return None if text is None else (frame, bar, text)

    found = wait_for(strip, float(seconds))
    if found is None:
        print("(no progress bar whose description matches %s)" % pattern)
        return 1
    frame, bar, text = found
    left, top, width, height = extents(frame)
    print("window %d %d" % (width, height))
    within = True
    for what, node in (("bar", bar), ("text", text)):
        x, y, w, h = extents(node)
        x, y = x - left, y - top
        print("%s %d %d %d %d" % (what, x, y, w, h))
        within = within and x >= 0 and y >= 0 and x + w <= width and y + h <= height
    print(bar.description)
    return 0 if within else 1


sys.exit(main())
