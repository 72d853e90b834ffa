#!/usr/bin/python3
"""Exits 0 when process PID shows a compose window, seen through the accessibility bus
(AT-SPI) as a showing push button named "Send" (the English name: the suite runs the clients
with LC_MESSAGES=C); 1 otherwise. For a client whose window title does not tell (Geary
composing in its main window).

Usage:  composer_shown.py PID      (the system's python3: it needs GObject introspection)
"""

import sys

import gi

gi.require_version("Atspi", "2.0")
# gi wants the version chosen before the import.
from gi.repository import Atspi  # noqa: E402

# Where no button of the window's own lies: the text of the mail and the lists of mail.
PRUNED_ROLES = {"document web", "document frame", "table", "tree table", "list", "list box"}


def send_button_shown(node, depth=0):
    if depth > 40:
        return False
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is None:
            continue
        role = child.get_role_name()
        if role in PRUNED_ROLES:
            continue
        states = child.get_state_set()
        if not states.contains(Atspi.StateType.SHOWING):
            continue
        if role == "push button" and child.get_name() == "Send":
            return True
        if send_button_shown(child, depth + 1):
            return True
    return False


def main(argv):
    pid = int(argv[1])
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is not None and application.get_process_id() == pid:
            if send_button_shown(application):
                return 0
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
