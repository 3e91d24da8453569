"""Prints the accessibility tree of a running application, as a screen reader reads it
over AT-SPI, as JSON: python3 atspi_tree.py APP_NAME [MAX_CHILDREN]; where a node is on the
screen, its extents are [x, y, width, height] there. Run by Debian's own python3, which has
pyatspi."""

import json
import sys
import time

import pyatspi


def node(accessible, depth, max_children):
    states = accessible.getState().getStates()
    relations = {}
    for relation in accessible.getRelationSet():
        name = pyatspi.relationToString(relation.getRelationType())
        relations[name] = [relation.getTarget(i).name for i in range(relation.getNTargets())]
    children = []
    if depth < 12:
        for i in range(min(accessible.childCount, max_children)):
            child = accessible.getChildAtIndex(i)
            if child is not None:
                children.append(node(child, depth + 1, max_children))
    try:
        box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        extents = [box.x, box.y, box.width, box.height]
    except NotImplementedError:
        extents = None
    return {"role": accessible.getRoleName(), "name": accessible.name,
            "description": accessible.description,
            "states": sorted(pyatspi.stateToString(s) for s in states),
            "relations": relations, "extents": extents, "children": children}


def main():
    name = sys.argv[1]
    max_children = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    desktop = pyatspi.Registry.getDesktop(0)
    deadline = time.time() + 60
    while True:
        apps = [desktop.getChildAtIndex(i) for i in range(desktop.childCount)]
        apps = [app for app in apps if app is not None and app.name == name]
        if apps or time.time() > deadline:
            break
        time.sleep(0.1)
    json.dump([node(app, 0, max_children) for app in apps], sys.stdout)


if __name__ == "__main__":
    main()
