#!/usr/bin/env python3
"""Stores a password in the default collection of the Secret Service on the session bus, as
`secret-tool store` would, over D-Bus alone (PyGObject's Gio): Geary reads its accounts'
passwords there. Waits for the service to answer.

Usage:  store_secret.py LABEL ATTRIBUTE=VALUE...   (the password on standard input)
"""

import sys
import time

from gi.repository import Gio, GLib

SERVICE = "org.freedesktop.secrets"
ROOT = "/org/freedesktop/secrets"


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    label = argv[1]
    attributes = dict(pair.split("=", 1) for pair in argv[2:])
    password = sys.stdin.buffer.read()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def call(path, interface, method, args, reply):
        return bus.call_sync(SERVICE, path, interface, method, args, GLib.VariantType(reply),
                             Gio.DBusCallFlags.NONE, 10000, None).unpack()

    deadline = time.monotonic() + 15
    while True:
        try:
            _, session = call(ROOT, "org.freedesktop.Secret.Service", "OpenSession",
                              GLib.Variant("(sv)", ("plain", GLib.Variant("s", ""))), "(vo)")
            break
        except GLib.Error:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.2)
    (collection,) = call(ROOT, "org.freedesktop.Secret.Service", "ReadAlias",
                         GLib.Variant("(s)", ("default",)), "(o)")
    if collection == "/":
        sys.stderr.write("store_secret: the Secret Service has no default collection\n")
        return 1
    properties = {"org.freedesktop.Secret.Item.Label": GLib.Variant("s", label),
                  "org.freedesktop.Secret.Item.Attributes": GLib.Variant("a{ss}", attributes)}
    _, prompt = call(collection, "org.freedesktop.Secret.Collection", "CreateItem",
                     GLib.Variant("(a{sv}(oayays)b)",
                                  (properties, (session, b"", password, "text/plain"), True)),
                     "(oo)")
    if prompt != "/":
        sys.stderr.write("store_secret: the collection is locked (it asks for a prompt)\n")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
