#!/usr/bin/python3
"""Prints the text of every message box that process PID shows, one line each, as
"Caption: text", read through the accessibility bus (AT-SPI). Line breaks inside a box's text
are written as the unit separator (0x1F), so that each box stays one line.

Usage:  box_text.py PID      (the system's python3: it needs GObject introspection)
"""

import sys

import gi

gi.require_version("Atspi", "2.0")
# gi wants the version chosen before the import.
from gi.repository import Atspi  # noqa: E402

BOX_ROLES = {"alert", "dialog"}


def texts(node):
    found = []
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is None:
            continue
        if child.get_role_name() == "label" and child.get_name():
            found.append(child.get_name())
        found += texts(child)
    return found


def boxes(node):
    found = []
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is None:
            continue
        if child.get_role_name() in BOX_ROLES:
            found.append("%s: %s" % (child.get_name(), " ".join(texts(child))))
        else:
            found += boxes(child)
    return found


def applications(pid):
    """The accessible applications of process PID on the accessibility bus."""
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is not None and application.get_process_id() == pid:
            yield application


def main(argv):
    for application in applications(int(argv[1])):
        for line in boxes(application):
            print(line.replace("\n", "\x1f"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
