# The walk of a running application's accessible tree through AT-SPI that the scripts share:
# the application found by its name, its objects in order, their roles and texts, and a wait for
# what is read to be there.
import time

import pyatspi


def objects(node):
    """The node and everything below it, depth first."""
    yield node
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None:
            yield from objects(child)


def application(name):
    """The running application so named with a window, or None."""
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        found = desktop.getChildAtIndex(index)
        if found is not None and found.name == name and found.childCount:
            return found
    return None


# The roles our windows show, by their number, which AT-SPI keeps; the names it gives them change
# between its versions (a push button is "push button" in 2.46 and "button" in 2.56).
ROLE_NAMES = {
    pyatspi.ROLE_FRAME: "frame",
    pyatspi.ROLE_PUSH_BUTTON: "push button",
    pyatspi.ROLE_LABEL: "label",
    pyatspi.ROLE_TEXT: "text",
    pyatspi.ROLE_FILLER: "filler",
    pyatspi.ROLE_PROGRESS_BAR: "progress bar",
}


def role_of(node):
    """The node's role as the scripts name it; one they do not know by its number."""
    role = node.getRole()
    return ROLE_NAMES.get(role, "role %d" % int(role))


def text_of(node):
    """The node's text, or None where it has none."""
    try:
        text = node.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, text.characterCount)


def wait_for(read, seconds):
    """Calls read every tenth of a second until it returns something other than None, for
    SECONDS at most; returns that, or None. A read the application changed or left under it
    counts as None."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            found = read()
        except Exception:  # the application went away or changed while being read
            found = None
        if found is not None or time.monotonic() > deadline:
            return found
        time.sleep(0.1)
