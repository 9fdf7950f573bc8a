# Prints the accessible tree of a running application as a screen reader sees it through AT-SPI:
# one line per object, "role | name | description | labelled by | label for", indented by depth.
# Usage: atspi_tree.py APPLICATION-NAME [SECONDS]
import os
import sys

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../scripts"))
from accessible import application as running_application, role_of, wait_for  # noqa: E402


def targets(node, relation):
    names = []
    for found in node.getRelationSet():
        if found.getRelationType() == relation:
            names += [found.getTarget(i).name for i in range(found.getNTargets())]
    return ",".join(names)


def show(node, depth):
    fields = [role_of(node), node.name, node.description,
              targets(node, pyatspi.RELATION_LABELLED_BY), targets(node, pyatspi.RELATION_LABEL_FOR)]
    print(("  " * depth + " | ".join(fields)).rstrip())
    for index in range(node.childCount):
        show(node.getChildAtIndex(index), depth + 1)


application = wait_for(lambda: running_application(sys.argv[1]),
                       float(sys.argv[2]) if len(sys.argv) > 2 else 20)
if application is None:
    sys.exit("atspi: no application named %s appeared" % sys.argv[1])
for index in range(application.childCount):
    show(application.getChildAtIndex(index), 0)
