#!/usr/bin/python3
"""Exits 0 when process PID shows a compose window, seen through the accessibility bus
(AT-SPI) as a showing push button named "Send" (the English name: the suite runs the clients
with LC_MESSAGES=C); 1 otherwise. For a client whose window title does not tell (Geary
composing in its main window).

Usage:  composer_shown.py PID      (the system's python3: it needs GObject introspection)
"""

import sys

# A script's own folder is the first place Python looks for modules; box_text chooses the
# version of Atspi that gi imports.
from box_text import Atspi, applications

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
    shown = any(send_button_shown(application) for application in applications(int(argv[1])))
    return 0 if shown else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
