#!/usr/bin/env python3
"""Stands in for `flatpak` and for a snap's command in /snap/bin, which cannot be installed here:
starts the mail client Debian installed inside bwrap, with the view of the files its Flatpak or
Snap would have. Called as `flatpak run [--branch=B] [--arch=A] [--command=C] [--file-forwarding]
APPID [ARG]...`, or as /snap/bin/NAME [ARG]....

What the client sees:
  Flatpak  the system read-only, a /tmp and /run/user/UID of the app's own (shared by its
           instances), the session bus, the document portal's view of the app at
           /run/user/UID/doc, and of the home folder only ~/.var/app/APPID (with the folders the
           app keeps there, such as ~/.thunderbird); XDG_CONFIG_HOME and the others point there.
  Snap     the system read-only, a /tmp of the snap's own, the session bus, the home folder but
           neither its hidden entries nor other snaps' folders; HOME is the snap's own folder.

MAILPREP_STANDIN_STATE names the folder that holds each app's /tmp and runtime folder.
"""

import os
import re
import subprocess
import sys

# The apps the stand-in knows: what runs, and what it keeps in the home folder (a Flatpak's
# --persist folders, kept under ~/.var/app/APPID).
FLATPAK_APPS = {
    "org.mozilla.Thunderbird": dict(command="thunderbird", persist=[".thunderbird"]),
    "org.claws_mail.Claws-Mail": dict(command="claws-mail", persist=[".claws-mail", "Mail"]),
    # GLib in a Flatpak without dconf keeps the settings in the app's config folder.
    "org.gnome.Evolution": dict(command="evolution", persist=[], keyfile=True),
    # Geary keeps its account and mail in the app's config and data folders, nothing besides.
    "org.gnome.Geary": dict(command="geary", persist=[]),
}
# A snap's command chain sets HOME to its folder; Thunderbird's keeps its profile in "common".
SNAP_APPS = {
    "thunderbird": dict(command="thunderbird", home="common"),
}
SNAP_REVISION = "x1"
SYSTEM = ("usr", "etc", "bin", "sbin", "lib", "lib32", "lib64")


def fail(text):
    sys.stderr.write("%s: %s\n" % (os.path.basename(sys.argv[0]), text))
    sys.exit(1)


def system_view():
    args = []
    for name in SYSTEM:
        path = "/" + name
        if os.path.islink(path):
            args += ["--symlink", os.readlink(path), path]
        elif os.path.isdir(path):
            args += ["--ro-bind", path, path]
    return args + ["--proc", "/proc", "--dev", "/dev", "--tmpfs", "/dev/shm", "--ro-bind", "/sys",
                   "/sys", "--tmpfs", "/var", "--tmpfs", "/run"]


def accessibility_bus():
    """The socket of the session's accessibility bus, or None. Flatpak hands an app a proxy of it
    at /run/user/UID/at-spi/bus; WebKit (Evolution's composer) sandboxes its own helpers with it."""
    reply = subprocess.run(["dbus-send", "--session", "--print-reply=literal",
                            "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                           capture_output=True, text=True).stdout
    found = re.search(r"unix:path=([^,\s]+)", reply)
    return found.group(1) if found and os.path.exists(found.group(1)) else None


def own_folder(state, *parts):
    path = os.path.join(state, *parts)
    os.makedirs(path, mode=0o700, exist_ok=True)
    return path


def flatpak(argv, state):
    if not argv or argv[0] != "run":
        fail("the stand-in knows only \"run\"")
    options = {}
    word = 1
    while word < len(argv) and argv[word].startswith("-"):
        name, _, value = argv[word].partition("=")
        if name not in ("--branch", "--arch", "--command", "--file-forwarding"):
            fail("unknown option %s" % argv[word])
        options[name] = value
        word += 1
    if word == len(argv):
        fail("no application")
    app_id, arguments = argv[word], argv[word + 1:]
    app = FLATPAK_APPS.get(app_id)
    if app is None:
        fail("%s is not installed" % app_id)
    if "--file-forwarding" in options:
        fail("--file-forwarding is not modelled")
    command = options.get("--command") or app["command"]
    if "/" in command:
        fail("a command is a name: %s" % command)
    uid = os.getuid()
    home = os.environ["HOME"]
    data = own_folder(home, ".var", "app", app_id)
    runtime = "/run/user/%d" % uid
    host_runtime = os.environ["XDG_RUNTIME_DIR"]
    args = ["bwrap"] + system_view()
    args += ["--bind", own_folder(state, app_id, "tmp"), "/tmp",
             "--bind", "/tmp/.X11-unix", "/tmp/.X11-unix",
             "--bind", own_folder(state, app_id, "run"), runtime,
             "--bind", host_runtime + "/bus", runtime + "/bus"]
    accessibility = accessibility_bus()
    if accessibility:
        args += ["--bind", accessibility, runtime + "/at-spi/bus",
                 "--setenv", "AT_SPI_BUS_ADDRESS", "unix:path=%s/at-spi/bus" % runtime]
    portal = os.path.join(host_runtime, "doc", "by-app", app_id)
    if os.path.isdir(portal):
        args += ["--bind", portal, runtime + "/doc"]
    args += ["--tmpfs", home, "--bind", data, data]
    for folder in app["persist"]:
        args += ["--bind", own_folder(data, folder), os.path.join(home, folder)]
    if app.get("keyfile"):
        args += ["--setenv", "GSETTINGS_BACKEND", "keyfile"]
    args += ["--setenv", "XDG_RUNTIME_DIR", runtime,
             "--setenv", "DBUS_SESSION_BUS_ADDRESS", "unix:path=%s/bus" % runtime,
             "--setenv", "XDG_CONFIG_HOME", data + "/config",
             "--setenv", "XDG_DATA_HOME", data + "/data",
             "--setenv", "XDG_CACHE_HOME", data + "/cache",
             "--setenv", "FLATPAK_ID", app_id, "--unsetenv", "TMPDIR",
             "--chdir", home, "--", "/usr/bin/" + command] + arguments
    os.execvp("bwrap", args)


def snap(name, arguments, state):
    app = SNAP_APPS.get(name)
    if app is None:
        fail("no snap %s" % name)
    uid = os.getuid()
    home = os.path.realpath(os.environ["HOME"])
    snaps = own_folder(home, "snap")
    own = own_folder(snaps, name)
    user_data = own_folder(own, SNAP_REVISION)
    common = own_folder(own, "common")
    host_runtime = os.environ["XDG_RUNTIME_DIR"]
    runtime = "/run/user/%d/snap.%s" % (uid, name)
    args = ["bwrap"] + system_view()
    args += ["--bind", own_folder(state, "snap." + name, "tmp"), "/tmp",
             "--bind", "/tmp/.X11-unix", "/tmp/.X11-unix",
             "--bind", own_folder(state, "snap." + name, "run"), runtime,
             "--bind", host_runtime + "/bus", "/run/user/%d/bus" % uid,
             "--bind", home, home]
    # The home interface leaves out what is hidden at the top of the home folder, and the
    # other snaps' folders.
    for entry in sorted(os.listdir(home)):
        path = os.path.join(home, entry)
        if entry.startswith(".") and not os.path.islink(path):
            args += ["--tmpfs", path] if os.path.isdir(path) else ["--ro-bind", "/dev/null", path]
    args += ["--tmpfs", snaps, "--bind", own, own]
    args += ["--setenv", "HOME", common if app["home"] == "common" else user_data,
             "--setenv", "SNAP_NAME", name, "--setenv", "SNAP_INSTANCE_NAME", name,
             "--setenv", "SNAP_USER_DATA", user_data, "--setenv", "SNAP_USER_COMMON", common,
             "--setenv", "XDG_RUNTIME_DIR", runtime,
             "--setenv", "DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/%d/bus" % uid,
             "--unsetenv", "TMPDIR", "--unsetenv", "XDG_CONFIG_HOME", "--unsetenv",
             "XDG_DATA_HOME", "--unsetenv", "XDG_CACHE_HOME",
             "--chdir", common, "--", "/usr/bin/" + app["command"]]
    os.execvp("bwrap", args + arguments)


def main():
    state = os.environ.get("MAILPREP_STANDIN_STATE")
    if not state:
        fail("MAILPREP_STANDIN_STATE is not set")
    program = os.path.basename(sys.argv[0])
    if program == "flatpak":
        flatpak(sys.argv[1:], state)
    else:
        snap(program, sys.argv[1:], state)


if __name__ == "__main__":
    main()
