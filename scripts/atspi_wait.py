#!/usr/bin/python3
# Waits until a running application shows what is asked, read through AT-SPI as a screen reader
# reads it, and prints what it shows: one line "NAME<TAB>TEXT" for each condition.
#
# Usage: atspi_wait.py APPLICATION SECONDS CONDITION...
#   NAME          an accessible object so named is there (a control, a row of a list)
#   NAME=PATTERN  the text of an object so named matches the regular expression PATTERN whole
# Exits 1, printing what it read last, when the conditions do not all hold within SECONDS.
import re
import sys

from accessible import application, objects, text_of, wait_for


def read(name, conditions):
    """The texts of the objects each condition names, "" for an object without text (a label
    and the box it names share the name)."""
    seen = {condition_name: [] for condition_name, _ in conditions}
    found = application(name)
    if found is not None:
        for node in objects(found):
            if node.name in seen:
                seen[node.name].append(text_of(node) or "")
    return seen


def shown(pattern, texts):
    """The text that meets the condition, or None."""
    for text in texts:
        if pattern is None or re.fullmatch(pattern, text):
            return text
    return None


def main():
    name, seconds = sys.argv[1], float(sys.argv[2])
    conditions = [tuple(argument.split("=", 1)) if "=" in argument else (argument, None)
                  for argument in sys.argv[3:]]
    last = {condition_name: [] for condition_name, _ in conditions}

    def met():
        last.update(read(name, conditions))
        return True if all(shown(pattern, last[condition_name]) is not None
                           for condition_name, pattern in conditions) else None

    done = wait_for(met, seconds) is not None
    for condition_name, pattern in conditions:
        text = shown(pattern, last[condition_name])
        if text is None:
            text = " | ".join(last[condition_name]) if last[condition_name] else "(not there)"
        print("%s\t%s" % (condition_name, text))
    return 0 if done else 1


sys.exit(main())
