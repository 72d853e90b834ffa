#!/usr/bin/env python3
"""Hands the requests of cases.tsv to a real mail client through the built mailprep and checks
what arrived: the client saves its compose window as a draft, which is compared field by field
with the request.

Usage:  realclients.py --mailprep PATH --client NAME [--packaging deb|flatpak|snap]
                       [--desktop declared|xfce|plasma]
                       [--case LABEL]... [--out DIR] [--keep] [--shots] [--no-netns]

  NAME   thunderbird | claws | evolution | sylpheed | kmail | neomutt | balsa | geary
  flatpak: thunderbird, claws, evolution, geary; snap: thunderbird. Both run the Debian client
  through standin.py, in bwrap with the view of the files that sandbox gives.
  --desktop: how the client is the user's choice: a default mailto handler in mimeapps.list
  (declared), picked in Xfce's settings (xfce: helpers.rc and Xfce's wrapper as the default), or
  a Plasma session left as installed (plasma: no default at all, KDE's ranking).

Each run: a throw-away HOME with a ready profile (one account whose servers are 127.0.0.1 with
nothing listening) where NAME is the default mailto handler; a network namespace with only
loopback; Xvfb and a private session bus. Cases of mode "cold" start with the client not running
(mailprep starts it); "warm" ones reach the running client, several in a row. NeoMutt runs in the
foreground on a terminal (tmux) without a display. KMail's store, Akonadi, runs from the start, as
in a KDE session; "cold" stops KMail alone. Geary keeps its drafts on its IMAP server: dovecot on
127.0.0.1 in the throw-away folder, its password in a GNOME keyring on the private bus.

A case passes when the draft is exactly the request, or when mailprep refused it (status 2, its
box or line shown) and no client window came. A case listed in known-failures.tsv that fails is
reported XFAIL; one that passes is XPASS and fails the run, so that the list shrinks. A case whose
compose window never came (a harness reason) is run once more; a wrong field never.
Exit status: 0 every case passed or is a listed known failure; 1 otherwise; 2 setup error.
"""

import argparse
import copy
import json
import os
import pwd
import re
import shlex
import shutil
import secrets
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time

# A script's own folder is the first place Python looks for modules.
import draft_check

HERE = os.path.dirname(os.path.abspath(__file__))

CLIENTS = {
    "thunderbird": dict(desktop="thunderbird.desktop", start=["thunderbird"],
                        procs=("thunderbird", "thunderbird-bin"),
                        main_re=r"Mozilla Thunderbird$|Thunderbird$", compose_re=r"^Write: "),
    "claws": dict(desktop="claws-mail.desktop", start=["claws-mail"], procs=("claws-mail",),
                  main_re=r" - Claws Mail [0-9]", compose_re=r"Compose message"),
    "evolution": dict(desktop="org.gnome.Evolution.desktop", start=["evolution"],
                      procs=("evolution",), main_re=r"- Evolution$|^Mail$",
                      compose_re=None),  # the composer's title is the subject
    "sylpheed": dict(desktop="sylpheed.desktop", start=["sylpheed"], procs=("sylpheed",),
                     main_re=r"Sylpheed [0-9]", compose_re=r"Compose"),
    # KMail's main window has an empty WM_NAME (its title is only in _NET_WM_NAME), so its
    # windows are also looked up by class.
    "kmail": dict(desktop="org.kde.kmail2.desktop", start=["kmail"], procs=("kmail",),
                  main_re=r"^KMail$", compose_re=None,  # the composer's title is the subject
                  window_class="^kmail"),
    "neomutt": dict(desktop="neomutt.desktop", start=None, procs=("neomutt",),
                    main_re=None, compose_re=None),
    "balsa": dict(desktop="balsa-mailto-handler.desktop", start=["balsa"], procs=("balsa",),
                  main_re=r"^Balsa$|^Balsa: ", compose_re=r"^New message to "),
    # Geary composes inside its main window (whose title becomes the subject) when no other
    # composer is open; it has no key to save a draft, and Ctrl+W saves and closes the composer,
    # or discards it while its text is still loading (as a composer left empty).
    # Its composer's editor runs in WebKit's processes (names cut to 15 bytes): stopped with it.
    "geary": dict(desktop="org.gnome.Geary.desktop", start=["geary"],
                  procs=("geary", "WebKitWebProces", "WebKitNetworkPr"),
                  main_re=r"^Geary$|^Inbox — ", compose_re=None, composes_in_main=True,
                  save_key="ctrl+w", settle_seconds=5),
}

# How a client can be installed besides Debian's package, and how the stand-in (standin.py) starts
# it then: each writes the desktop entry its Flatpak or Snap would have.
PACKAGINGS = {
    "flatpak": {
        "thunderbird": dict(app="org.mozilla.Thunderbird", command="thunderbird",
                            forwarding="--file-forwarding ", field="@@u %u @@"),
        "claws": dict(app="org.claws_mail.Claws-Mail", command="claws-mail",
                      forwarding="--file-forwarding ", field="@@u %u @@"),
        "evolution": dict(app="org.gnome.Evolution", command="evolution", forwarding="",
                          field="%U"),
        "geary": dict(app="org.gnome.Geary", command="geary", forwarding="--file-forwarding ",
                      field="@@u %U @@"),
    },
    "snap": {
        "thunderbird": dict(app="thunderbird"),
    },
}
STANDIN = os.path.join(HERE, "standin.py")
# Xfce's helper ids for the clients (xfce4-settings' helpers), and its mailto wrapper.
XFCE_HELPERS = {"claws": ("sylpheed-claws", "claws-mail;sylpheed-claws-gtk2;sylpheed-claws;"),
                "thunderbird": ("thunderbird", "thunderbird;mozilla-thunderbird;icedove;")}
XFCE_WRAPPER = "xfce4-mail-reader.desktop"
DESKTOPS = ("declared", "xfce", "plasma")

COLD_WINDOW_SECONDS = 90
WARM_WINDOW_SECONDS = 40
SAVE_SECONDS = 24
A11Y_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
AKONADI_SECONDS = 90
# The one resource of profiles/kmail/akonadi/agentsrc: a maildir on ~/Mail.
KMAIL_RESOURCE = "akonadi_maildir_resource_0"
# The special folders KMail asks its default resource for, as that resource names them on disk.
KMAIL_FOLDERS = ("inbox", "outbox", "sent-mail", "trash", "drafts", "templates")
# Balsa's mailboxes, Maildirs in ~/Mail (profiles/balsa/config).
BALSA_MAILBOXES = ("Inbox", "Outbox", "Sentbox", "Draftbox", "Trash")
SYSTEM_PYTHON = "/usr/bin/python3"
NO_DRAFT = "the compose window came but the client saved no draft"
NO_WINDOW = "no compose window, status 0"
OTHER_DRAFT = "the only draft saved holds another subject"
# Clients that may save a draft after its case has ended: Evolution under load, KMail when its
# Akonadi is restarted and replays what it had taken, Geary whose closed composer may save its
# draft once more some seconds later.
LATE_DRAFTS = ("evolution", "kmail", "geary")
# Geary's account on the suite's IMAP server (profiles/geary).
GEARY_LOGIN = "tester"
GEARY_SYNC_SECONDS = 10
# What a loaded machine can cause once; the same from a freshly started client is the client's.
ONCE_MORE = (NO_DRAFT, NO_WINDOW, OTHER_DRAFT)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def log(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def wait_for(condition, seconds, step=0.1):
    """Polls `condition` until it returns something true or `seconds` pass; returns its value."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


# ---- the table of cases ------------------------------------------------------------------

SIMPLE_ESCAPES = {"t": b"\t", "n": b"\n", "\\": b"\\"}


def unescape(field, places):
    out = bytearray()
    i = 0
    raw = field
    for name, folder in places.items():
        raw = raw.replace("{%s}" % name, folder)
    while i < len(raw):
        c = raw[i]
        if c == "\\" and i + 1 < len(raw):
            n = raw[i + 1]
            if n in SIMPLE_ESCAPES:
                out += SIMPLE_ESCAPES[n]
                i += 2
                continue
            if n == "x":
                out.append(int(raw[i + 2:i + 4], 16))
                i += 4
                continue
        out += c.encode("utf-8")
        i += 1
    return bytes(out)


def read_cases(path, places):
    cases = []
    with open(path, encoding="utf-8") as handle:
        for number, line in enumerate(handle, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            columns = line.split("\t")
            label, mode, expect = columns[:3]
            assert mode in ("cold", "warm", "any", "sandboxed"), "%s:%d: mode %s" % (
                path, number, mode)
            expect, _, because = expect.partition(":")
            assert expect in ("arrive", "refuse", "either"), "%s:%d: expect" % (path, number)
            lines = []
            for column in columns[3:]:
                repeat = re.match(r"\{(\d+)\*\}", column)
                if repeat:
                    body = column[repeat.end():]
                    for i in range(1, int(repeat.group(1)) + 1):
                        lines += unescape(body.replace("{i}", str(i)), places).split(b"\n")
                else:
                    lines.append(unescape(column, places))
            cases.append(dict(label=label, mode=mode, expect=expect, because=because, lines=lines))
    return cases


def read_known_failures(path):
    known = {}
    with open(path, encoding="utf-8") as handle:
        for line in handle:
            if line.strip() and not line.startswith("#"):
                client, label, row, note = (line.rstrip("\n").split("\t") + ["", ""])[:4]
                known[(client, label)] = "row %s: %s" % (row, note)
    return known


def expected_request(lines):
    """What the request asks for, read as mailprep reads one control file."""
    expected = {"to": [], "cc": [], "bcc": [], "subject": "", "body": None, "attachments": []}
    keys = {b"to": "to", b"komu": "to", b"cc": "cc", b"kopie": "cc", b"bcc": "bcc"}
    for line in lines:
        if b":" not in line:
            continue
        key, value = line.split(b":", 1)
        text = value.decode("utf-8", "surrogateescape")
        if key in keys:
            expected[keys[key]].append({"name": "", "address": text.strip(" \t")})
        elif key in (b"toname", b"ccname", b"bccname"):
            role = key[:-4].decode()
            if expected[role]:
                expected[role][-1]["name"] = text
        elif key == b"sub":
            expected["subject"] = text
        elif key == b"body":
            if expected["body"] is None:
                if text:
                    expected["body"] = [text]
            else:
                expected["body"].append(text)
        elif key == b"att":
            if len(expected["attachments"]) == 3:
                expected["attachments"].pop()
            expected["attachments"].append(value)
    for role in ("to", "cc", "bcc"):
        for r in expected[role]:
            # Blanks around a name are dropped, and a name that is the address is none.
            r["name"] = r["name"].strip(" \t")
            if r["name"] == r["address"]:
                r["name"] = ""
    expected["body"] = "\n".join(expected["body"] or [])
    files = []
    for path in expected["attachments"]:
        try:
            with open(path, "rb") as handle:
                content = handle.read()
        except OSError:
            content = b""
        files.append({"name": os.fsdecode(os.path.basename(path)), "hex": content.hex()})
    expected["attachments"] = files
    return expected


MAILBOX_LINE = re.compile(r"^(To|Cc|Bcc): .*<([^<>]*)>$")


def expected_as_told(expected, box_lines):
    """The request less what mailprep's boxes said would not travel: recipients and attachments
    the client cannot take, and names the client cannot keep (those go by address alone). None
    when no box said so."""
    told = False
    changed = copy.deepcopy(expected)
    mode = None
    for line in "\n".join(box_lines).replace("\x1f", "\n").splitlines():
        if "addresses alone" in line:
            mode = "names"
        elif "without these recipients" in line:
            mode = "recipients"
        elif "without these attachments" in line:
            mode = "attachments"
        elif mode in ("names", "recipients") and MAILBOX_LINE.match(line.strip()):
            role, address = MAILBOX_LINE.match(line.strip()).groups()
            people = changed[role.lower()]
            for person in people:
                if person["address"] == address:
                    told = True
                    if mode == "names":
                        person["name"] = ""
                    else:
                        people.remove(person)
                    break
        elif mode == "attachments" and line.strip():
            name = os.path.basename(line.strip())
            for attachment in changed["attachments"]:
                if attachment["name"] == name:
                    changed["attachments"].remove(attachment)
                    told = True
                    break
    return changed if told else None


def draft_subject(path):
    """The subject of a draft file's last message, as the comparison reads it; None when the
    file cannot be read (yet)."""
    try:
        messages = draft_check.read_messages(path)
        return draft_check.draft_fields(messages[-1])["subject"] if messages else None
    except Exception:  # noqa: BLE001 - a file still being written reads as anything
        return None


# ---- the sandbox -------------------------------------------------------------------------


class Sandbox:
    def __init__(self, client, packaging, keep, desktop="declared"):
        self.client = client
        self.desktop = desktop
        self.spec = CLIENTS[client]
        self.packaging = packaging
        self.package = PACKAGINGS.get(packaging, {}).get(client)
        self.keep = keep
        self.root = tempfile.mkdtemp(prefix="mailprep-realclient-")
        self.home = os.path.join(self.root, "home")
        self.files = os.path.join(self.root, "files")
        self.run_dir = os.path.join(self.root, "run")
        self.standin_state = os.path.join(self.root, "standin")
        # Where the client keeps its profile and finds its runtime folder, as the host sees them.
        self.client_home = self.home
        self.client_data = os.path.join(self.home, ".local", "share")
        self.client_runtime = self.run_dir
        if packaging == "flatpak":
            self.client_home = os.path.join(self.home, ".var", "app", self.package["app"])
            self.client_data = os.path.join(self.client_home, "data")
            self.client_runtime = os.path.join(self.standin_state, self.package["app"], "run")
        elif packaging == "snap":
            self.client_home = os.path.join(self.home, "snap", self.package["app"], "common")
            self.client_data = os.path.join(self.client_home, ".local", "share")
            self.client_runtime = os.path.join(self.standin_state, "snap." + self.package["app"],
                                               "run")
        self.children = []
        self.display = None
        self.env = None
        self.accessibility_without_portal = None
        self.identity_has_folders = False

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def make_files(self):
        shutil.copytree(os.path.join(HERE, "fixtures"), self.files)
        with open(os.path.join(os.fsencode(self.files), b"caf\xe9.csv"), "wb") as f:
            f.write(b"name;value\ncoffee;1\n")
        open(os.path.join(self.files, "empty.txt"), "w").close()
        os.makedirs(os.path.join(self.files, "deep", "inner"))
        with open(os.path.join(self.files, "deep", "report.txt"), "w") as f:
            f.write("the report the kernel opens through linkdir/..\n")
        os.symlink(os.path.join(self.files, "deep", "inner"), os.path.join(self.files, "linkdir"))
        os.makedirs(os.path.join(self.files, "afolder"))
        # Files in the home folder, one in a hidden folder: a Snap reads only the first.
        for folder, name in (("Documents", "plan.txt"), (".hidden folder", "notes.txt")):
            os.makedirs(os.path.join(self.home, folder))
            with open(os.path.join(self.home, folder, name), "w") as f:
                f.write("%s, kept in %s of the home folder\n" % (name, folder))
        # A link of another name in the home folder to a file outside it: a Snap reads the link's
        # folder but not the file, and a Flatpak's document would bear the file's own name.
        os.symlink(os.path.join(self.files, "report.txt"),
                   os.path.join(self.home, "Documents", "linked report.txt"))

    def make_home(self):
        kept = ("PATH", "LANG", "TERM", "USER", "LOGNAME", "SHELL", "TZ")
        env = {k: v for k, v in os.environ.items() if k in kept}
        env.update(HOME=self.home, XDG_CONFIG_HOME=self.home + "/.config",
                   XDG_DATA_HOME=self.home + "/.local/share", XDG_CACHE_HOME=self.home + "/.cache",
                   XDG_RUNTIME_DIR=self.run_dir, LANG=os.environ.get("LANG") or "C.UTF-8",
                   LC_MESSAGES="C", MAILPREP_CLIENT="desktop", NO_AT_BRIDGE="1",
                   MAILPREP_RC_ROOT=self.root, MAILPREP_STANDIN_STATE=self.standin_state)
        env.setdefault("PATH", "/usr/local/bin:/usr/bin:/bin")
        for d in (env["XDG_CONFIG_HOME"], env["XDG_DATA_HOME"], env["XDG_CACHE_HOME"],
                  self.run_dir, self.client_home):
            os.makedirs(d, exist_ok=True)
        os.chmod(self.run_dir, 0o700)
        desktop = self.spec["desktop"]
        if self.package:
            desktop = self.write_sandbox_entry(env)
        if self.desktop == "xfce":
            self.choose_in_xfce(env)
        elif self.desktop == "plasma":
            # As installed: no default anywhere; KDE ranks the handlers itself.
            env["XDG_CURRENT_DESKTOP"] = "KDE"
            self.index_handlers(env)
        else:
            with open(env["XDG_CONFIG_HOME"] + "/mimeapps.list", "w") as f:
                f.write("[Default Applications]\nx-scheme-handler/mailto=%s\n" % desktop)
        profiles = os.path.join(HERE, "profiles")
        if self.client == "claws":
            shutil.copytree(profiles + "/claws", self.client_home + "/.claws-mail")
            os.makedirs(self.client_home + "/Mail")
        elif self.client == "thunderbird":
            tb = self.client_home + "/.thunderbird"
            os.makedirs(tb + "/acceptance.default")
            for name in ("profiles.ini", "installs.ini"):
                shutil.copy(profiles + "/thunderbird/" + name, tb)
            shutil.copy(profiles + "/thunderbird/user.js", tb + "/acceptance.default")
        elif self.client == "sylpheed":
            shutil.copytree(profiles + "/sylpheed", self.home + "/.sylpheed-2.0")
            os.chmod(self.home + "/.sylpheed-2.0", 0o700)
            os.makedirs(self.home + "/Mail")
        elif self.client == "neomutt":
            shutil.copy(profiles + "/neomutt/neomuttrc", self.home + "/.neomuttrc")
            os.makedirs(self.home + "/Mail")
        elif self.client == "geary":
            self.imap_port, self.smtp_port = free_port(), free_port()  # nothing listens on SMTP
            config = env["XDG_CONFIG_HOME"]
            if self.packaging == "flatpak":  # the app's own config folder
                config = self.client_home + "/config"
            account = config + "/geary/account_01"
            os.makedirs(account)
            with open(profiles + "/geary/geary.ini") as f:
                ini = f.read().replace("{imap_port}", str(self.imap_port)).replace(
                    "{smtp_port}", str(self.smtp_port))
            with open(account + "/geary.ini", "w") as f:
                f.write(ini)
            # Its settings in memory (no dconf service), and the network taken as up: GLib's
            # usual monitor sees no route in a namespace with loopback alone. Its widgets on the
            # accessibility bus: the harness looks for its composer there.
            env.update(GSETTINGS_BACKEND="memory", GIO_USE_NETWORK_MONITOR="base")
            del env["NO_AT_BRIDGE"]
        elif self.client == "balsa":
            mail = self.home + "/Mail"
            for box in BALSA_MAILBOXES:
                for part in ("cur", "new", "tmp"):
                    os.makedirs(os.path.join(mail, box, part))
            os.makedirs(self.home + "/.balsa")
            with open(profiles + "/balsa/config") as f:
                config = f.read().replace("{mail}", mail)
            with open(self.home + "/.balsa/config", "w") as f:
                f.write(config)
        elif self.client == "kmail":
            shutil.copytree(profiles + "/kmail", env["XDG_CONFIG_HOME"], dirs_exist_ok=True)
            # Folders already on disk are taken as they are; folders KMail would create itself
            # are lost when it asks before the resource listens (then no draft is ever written).
            for folder in KMAIL_FOLDERS:
                for part in ("cur", "new", "tmp"):
                    os.makedirs(os.path.join(self.home, "Mail", folder, part))
            # QtWebEngine (KMail's reader) does not start as root with its sandbox.
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
            # Only the maildir resource of agentsrc runs, as under Akonadi's own test runner:
            # the ten agents it would start besides (indexing, filters, migration, ...) write
            # to the new SQLite index at the same moment as the resource lists its folders,
            # and the server can deadlock then; composing and saving a draft needs none.
            env["AKONADI_DISABLE_AGENT_AUTOSTART"] = "true"
        self.env = env

    def index_handlers(self, env):
        """The mailto handlers indexed as update-desktop-database indexes them on a desktop that
        has it (GIO finds none without its cache): the system's entries, linked under their own
        IDs into the user's applications folder, with that folder's mimeinfo.cache."""
        system, handlers = "/usr/share/applications", []
        for name in sorted(os.listdir(system)):
            if not name.endswith(".desktop"):
                continue
            with open(os.path.join(system, name), errors="replace") as f:
                types = re.search(r"^MimeType=(.*)$", f.read(), re.M)
            if types and "x-scheme-handler/mailto" in types.group(1).split(";"):
                handlers.append(name)
        applications = env["XDG_DATA_HOME"] + "/applications"
        os.makedirs(applications, exist_ok=True)
        for name in handlers:
            os.symlink(os.path.join(system, name), os.path.join(applications, name))
        with open(os.path.join(applications, "mimeinfo.cache"), "w") as f:
            f.write("[MIME Cache]\nx-scheme-handler/mailto=%s;\n" % ";".join(handlers))

    def choose_in_xfce(self, env):
        """The client picked in Xfce's Preferred Applications: its helper id in helpers.rc, and
        Xfce's wrapper made the default mailto handler (xfce4-settings 4.18 writes both). The
        helper entry is the one xfce4-settings installs; here it is in the user's data folder,
        which Xfce reads before the system's."""
        helper, binaries = XFCE_HELPERS[self.client]
        env["XDG_CURRENT_DESKTOP"] = "XFCE"
        os.makedirs(env["XDG_CONFIG_HOME"] + "/xfce4", exist_ok=True)
        with open(env["XDG_CONFIG_HOME"] + "/xfce4/helpers.rc", "w") as f:
            f.write("MailReader=%s\n" % helper)
        helpers = env["XDG_DATA_HOME"] + "/xfce4/helpers"
        os.makedirs(helpers, exist_ok=True)
        with open(os.path.join(helpers, helper + ".desktop"), "w") as f:
            f.write("[Desktop Entry]\nVersion=1.0\nType=X-XFCE-Helper\nName=%s\n"
                    "X-XFCE-Binaries=%s\nX-XFCE-Category=MailReader\nX-XFCE-Commands=%%B;\n"
                    "X-XFCE-CommandsWithParameter=%%B \"%%s\";\n" % (self.client, binaries))
        applications = env["XDG_DATA_HOME"] + "/applications"
        os.makedirs(applications, exist_ok=True)
        with open(os.path.join(applications, XFCE_WRAPPER), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Mail Reader\n"
                    "Exec=exo-open --launch MailReader %u\nNoDisplay=true\n"
                    "MimeType=x-scheme-handler/mailto;\n")
        with open(env["XDG_CONFIG_HOME"] + "/mimeapps.list", "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/mailto=%s\n\n"
                    "[Added Associations]\nx-scheme-handler/mailto=%s;\n" % (
                        XFCE_WRAPPER, XFCE_WRAPPER))

    def write_sandbox_entry(self, env):
        """The desktop entry the client's Flatpak or Snap installs, made the mailto handler; the
        program it names is the stand-in. Returns its desktop ID."""
        applications = env["XDG_DATA_HOME"] + "/applications"
        os.makedirs(applications, exist_ok=True)
        package = self.package
        if self.packaging == "flatpak":
            bin_folder = self.path("bin")
            os.makedirs(bin_folder)
            os.symlink(STANDIN, os.path.join(bin_folder, "flatpak"))
            env["PATH"] = bin_folder + ":" + env["PATH"]
            desktop = package["app"] + ".desktop"
            lines = ["Exec=%s/flatpak run --branch=stable --arch=x86_64 --command=%s %s%s %s" % (
                bin_folder, package["command"], package["forwarding"], package["app"],
                package["field"]), "X-Flatpak=" + package["app"]]
        else:
            desktop = "%s_%s.desktop" % (package["app"], package["app"])
            lines = ["Exec=env BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/%s "
                     "/snap/bin/%s %%u" % (desktop, package["app"])]
        with open(os.path.join(applications, desktop), "w") as f:
            f.write("\n".join(["[Desktop Entry]", "Type=Application", "Name=%s (%s)" % (
                self.client, self.packaging), "MimeType=x-scheme-handler/mailto;"] + lines) + "\n")
        return desktop

    def start_display(self):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                 "1280x1024x24", "-nolisten", "tcp"], pass_fds=(write_end,),
                                stdout=subprocess.DEVNULL, stderr=open(self.path("xvfb.log"), "w"))
        os.close(write_end)
        self.children.append(xvfb)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start (see %s)" % self.path("xvfb.log"))
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        self.env["DISPLAY"] = self.display
        bus = self.run_dir + "/bus"
        dbus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                 "--address=unix:path=" + bus], stdout=subprocess.DEVNULL,
                                stderr=open(self.path("dbus.log"), "w"), env=self.env)
        self.children.append(dbus)
        if not wait_for(lambda: os.path.exists(bus), 10):
            raise RuntimeError("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus
        # The accessibility bus lets the harness read mailprep's boxes (Qt, see box_text.py).
        if os.path.exists(A11Y_LAUNCHER):
            self.children.append(subprocess.Popen([A11Y_LAUNCHER, "--launch-immediately"],
                                                  env=self.env, stdout=subprocess.DEVNULL,
                                                  stderr=subprocess.DEVNULL))
            wait_for(lambda: os.path.isdir(self.run_dir + "/at-spi"), 10)
        if self.client == "evolution":
            # no first-run wizard
            env = self.env
            if self.packaging == "flatpak":  # in the app's own settings file, as it reads them
                env = dict(env, GSETTINGS_BACKEND="keyfile",
                           XDG_CONFIG_HOME=self.client_home + "/config")
            subprocess.run(["gsettings", "set", "org.gnome.evolution.mail", "show-startup-wizard",
                            "false"], env=env, check=True)
        if self.client == "kmail":
            self.start_akonadi()
        if self.client == "geary":
            self.start_imap_server()
            self.start_keyring()
        if self.packaging == "flatpak":
            self.start_document_portal()

    def imap_logins(self):
        """How many logins the IMAP server has taken."""
        try:
            with open(os.path.join(self.root, "imap", "dovecot.log"), errors="replace") as f:
                return f.read().count("Login: user=<%s>" % GEARY_LOGIN)
        except OSError:
            return 0

    def geary_drafts(self):
        return os.path.join(self.root, "imap", "mail", GEARY_LOGIN, ".Drafts")

    def start_imap_server(self):
        """dovecot on 127.0.0.1 with one user, whose password goes to the keyring."""
        folder = self.path("imap")
        for part in ("run", "state", "mail"):
            os.makedirs(os.path.join(folder, part))
        # Its login and auth processes run as users of their own: they must reach their files.
        os.chmod(self.root, 0o711)
        os.chmod(folder, 0o755)
        owner = pwd.getpwnam("nobody") if os.getuid() == 0 else pwd.getpwuid(os.getuid())
        os.chown(os.path.join(folder, "mail"), owner.pw_uid, owner.pw_gid)
        self.imap_password = secrets.token_hex(16)
        with open(os.path.join(folder, "users"), "w") as f:
            f.write("%s:{PLAIN}%s::::::\n" % (GEARY_LOGIN, self.imap_password))
        with open(os.path.join(HERE, "profiles", "geary", "dovecot.conf")) as f:
            config = f.read()
        for name, value in (("root", folder), ("port", self.imap_port),
                            ("uid", owner.pw_uid), ("gid", owner.pw_gid)):
            config = config.replace("{%s}" % name, str(value))
        with open(os.path.join(folder, "dovecot.conf"), "w") as f:
            f.write(config)
        self.children.append(subprocess.Popen(
            ["/usr/sbin/dovecot", "-F", "-c", os.path.join(folder, "dovecot.conf")],
            env={"PATH": "/usr/sbin:/usr/bin:/bin"}, stdout=subprocess.DEVNULL,
            stderr=open(self.path("dovecot.log"), "w")))

        def greets():
            try:
                with socket.create_connection(("127.0.0.1", self.imap_port), 1) as connection:
                    return connection.recv(100).startswith(b"* OK")
            except OSError:
                return False
        if not wait_for(greets, 15, 0.2):
            raise RuntimeError("dovecot did not start (see %s)" % self.path("dovecot.log"))

    def start_keyring(self):
        """A GNOME keyring on the private bus, unlocked, with Geary's IMAP password."""
        keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock",
                                    "--components=secrets"], env=self.env,
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                   stderr=open(self.path("keyring.log"), "w"))
        keyring.stdin.write(secrets.token_hex(16).encode())  # the login keyring's password
        keyring.stdin.close()
        self.children.append(keyring)
        subprocess.run([SYSTEM_PYTHON, os.path.join(HERE, "store_secret.py"),
                        "Geary IMAP password", "xdg:schema=org.gnome.Geary", "proto=IMAP",
                        "host=127.0.0.1", "login=" + GEARY_LOGIN],
                       input=self.imap_password.encode(), env=self.env, check=True, timeout=30)

    def bus_without_portal(self):
        """The address of a session bus that starts no service, the document portal among them,
        with an accessibility bus of its own (mailprep's boxes are still read)."""
        bus = self.path("bus-without-portal")
        if not os.path.exists(bus):
            config = self.path("bus-without-portal.conf")
            with open(config, "w") as f:
                f.write('<busconfig><type>session</type><listen>unix:path=%s</listen>'
                        '<policy context="default"><allow send_destination="*" eavesdrop="true"/>'
                        '<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>\n' % bus)
            self.children.append(subprocess.Popen(
                ["dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile"],
                stdout=subprocess.DEVNULL, stderr=open(self.path("dbus.log"), "a"), env=self.env))
            if not wait_for(lambda: os.path.exists(bus), 10):
                raise RuntimeError("the bus without a portal did not start")
            runtime = self.path("run-without-portal")
            os.makedirs(runtime, mode=0o700)
            env = dict(self.env, DBUS_SESSION_BUS_ADDRESS="unix:path=" + bus,
                       XDG_RUNTIME_DIR=runtime)
            self.children.append(subprocess.Popen([A11Y_LAUNCHER, "--launch-immediately"],
                                                  env=env, stdout=subprocess.DEVNULL,
                                                  stderr=subprocess.DEVNULL))

            def accessibility_bus():
                return subprocess.run(
                    ["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                     "/org/a11y/bus", "org.a11y.Bus.GetAddress"], env=env, capture_output=True,
                    text=True).stdout.strip()
            # The boxes' reader would take the display's accessibility bus, not this one's.
            self.accessibility_without_portal = wait_for(accessibility_bus, 10, 0.2)
            if not self.accessibility_without_portal:
                raise RuntimeError("no accessibility bus beside the bus without a portal")
        return "unix:path=" + bus

    def start_document_portal(self):
        """Starts the document portal (the bus starts it when first asked) before any client:
        the stand-in gives an app the portal's view of it only when it is mounted."""
        subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.portal.Documents",
                        "--object-path", "/org/freedesktop/portal/documents", "--method",
                        "org.freedesktop.portal.Documents.GetMountPoint"], env=self.env,
                       capture_output=True, timeout=30, check=True)
        view = os.path.join(self.run_dir, "doc", "by-app", self.package["app"])
        if not wait_for(lambda: os.path.isdir(view), 10):
            raise RuntimeError("the document portal did not mount at %s/doc" % self.run_dir)

    def start_akonadi(self):
        """Starts Akonadi, waits until its maildir resource has listed the folders on disk and
        names them in KMail's identity."""
        started = time.monotonic()
        subprocess.run(["akonadictl", "start"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=open(self.path("akonadi.log"), "a"), stderr=subprocess.STDOUT,
                       check=True)
        database = self.env["XDG_DATA_HOME"] + "/akonadi/akonadi.db"

        def listed():
            if not os.path.exists(database):
                return None
            try:
                db = sqlite3.connect("file:%s?mode=ro" % database, uri=True, timeout=1)
                try:
                    rows = db.execute("SELECT remoteId, id FROM CollectionTable").fetchall()
                finally:
                    db.close()
            except sqlite3.Error:  # not made yet, or busy
                return None
            folders = dict(rows)
            return folders if set(KMAIL_FOLDERS) <= set(folders) else None
        folders = wait_for(listed, AKONADI_SECONDS, 0.5)
        if not folders:
            raise RuntimeError("Akonadi did not list the maildir folders within %d s; its "
                               "resource says: %s (see %s)" % (
                                   AKONADI_SECONDS, self.akonadi_resource_state(),
                                   self.path("akonadi.log")))
        log("  Akonadi listed the folders after %.1f s" % (time.monotonic() - started))
        # Without them a composer saves into the default Drafts folder, which KMail looks up
        # after it starts: a draft saved before that is lost.
        if not self.identity_has_folders:
            with open(self.env["XDG_CONFIG_HOME"] + "/emailidentities", "a") as f:
                f.write("Drafts=%d\nFcc=%d\nTemplates=%d\n" % (
                    folders["drafts"], folders["sent-mail"], folders["templates"]))
            self.identity_has_folders = True

    def restart_akonadi(self):
        """Akonadi anew, after a case that saved no draft: its server on SQLite can deadlock
        after the start too (seen with the resource's change replay as its task for good), and
        then every draft reaches it and none the disk."""
        def akonadi():
            found = []
            for pid in self.our_processes(None):
                try:
                    with open("/proc/%d/comm" % pid) as f:
                        if f.read().startswith("akonadi"):
                            found.append(pid)
                except OSError:
                    pass
            return found
        for pid in akonadi():
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        if not wait_for(lambda: not akonadi(), 20):
            raise RuntimeError("Akonadi did not end")
        log("  restarting Akonadi")
        self.start_akonadi()

    def akonadi_resource_state(self):
        """What the maildir resource says it is doing: its status, and its task queue (a
        listing that never ends shows as the current task SyncCollectionTree)."""
        said = []
        for path, method in (("/", "org.freedesktop.Akonadi.Agent.Status.statusMessage"),
                             ("/Debug", "org.kde.dfaure.dumpToString")):
            try:
                done = subprocess.run(["dbus-send", "--session", "--print-reply=literal",
                                       "--dest=org.freedesktop.Akonadi.Agent." + KMAIL_RESOURCE,
                                       path, method], env=self.env, capture_output=True,
                                      text=True, timeout=10)
            except subprocess.TimeoutExpired:
                said.append("no answer to " + method)
                continue
            said.append(" ".join((done.stdout or done.stderr).split()))
        return "; ".join(said)

    def our_processes(self, names):
        """Processes started by this run whose name is one of `names` (a sandboxed client has a
        HOME of its own)."""
        found = []
        marker = ("MAILPREP_RC_ROOT=" + self.root).encode()
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open("/proc/%s/environ" % entry, "rb") as f:
                    if marker not in f.read().split(b"\0"):
                        continue
                with open("/proc/%s/stat" % entry) as f:
                    stat = f.read()
            except OSError:
                continue
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            state = stat[stat.rindex(")") + 2]
            if state != "Z" and (names is None or name in names):
                found.append(int(entry))
        return found

    def close(self):
        for pid in self.our_processes(None):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        for child in reversed(self.children):
            child.terminate()
            try:
                child.wait(10)
            except subprocess.TimeoutExpired:
                child.kill()
        if self.keep:
            log("kept: " + self.root)
        else:
            shutil.rmtree(self.root, ignore_errors=True)


# ---- X windows ---------------------------------------------------------------------------

class Screen:
    def __init__(self, sandbox):
        self.sandbox = sandbox

    def tool(self, *args, timeout=10):
        try:
            done = subprocess.run(list(args), env=self.sandbox.env, capture_output=True,
                                  timeout=timeout)
        except subprocess.TimeoutExpired:
            return ""
        return done.stdout.decode("utf-8", "replace")

    def windows(self):
        """Visible windows: {id: (title, pid)}."""
        found = {}
        ids = self.tool("xdotool", "search", "--onlyvisible", "--name", ".").split()
        window_class = self.sandbox.spec.get("window_class")
        if window_class:
            ids += [wid for wid in self.tool("xdotool", "search", "--onlyvisible", "--class",
                                             window_class).split() if wid not in ids]
        for wid in ids:
            title = self.tool("xdotool", "getwindowname", wid).rstrip("\n")
            pid = self.tool("xdotool", "getwindowpid", wid).strip()
            found[wid] = (title, int(pid) if pid.isdigit() else 0)
        return found

    def is_dialog(self, wid):
        return "DIALOG" in self.tool("xprop", "-id", wid, "_NET_WM_WINDOW_TYPE")

    def key(self, wid, *keys):
        self.tool("xdotool", "windowfocus", "--sync", wid)
        self.tool("xdotool", "key", "--clearmodifiers", *keys)

    def shot(self, path):
        self.tool("import", "-window", "root", path, timeout=30)


# ---- one client --------------------------------------------------------------------------

class Harness:
    def __init__(self, args):
        self.args = args
        self.client = args.client
        self.spec = CLIENTS[args.client]
        self.out = os.path.abspath(args.out or os.path.join(tempfile.gettempdir(),
                                                            "mailprep-realclients", args.client))
        os.makedirs(self.out, exist_ok=True)
        self.sandbox = Sandbox(args.client, args.packaging, args.keep, args.desktop)
        self.screen = Screen(self.sandbox)
        self.known = read_known_failures(os.path.join(HERE, "known-failures.tsv"))
        self.may_refuse = read_known_failures(os.path.join(HERE, "may-refuse.tsv"))
        self.client_pid = None
        self.box_env = None
        self.imap_logins_before = 0  # when the client last stopped

    # -- the client's life --
    def client_pids(self):
        return self.sandbox.our_processes(self.spec["procs"])

    def confinement_fault(self):
        """Why the client does not run in the stand-in's sandbox, when it must: what it read
        outside would prove nothing. None when it does, or need not."""
        if self.sandbox.packaging == "deb":
            return None
        pids = self.client_pids()
        if not pids:
            return "no process of the client was found"
        ours = os.readlink("/proc/self/ns/mnt")
        shared = []
        for pid in pids:
            try:
                if os.readlink("/proc/%d/ns/mnt" % pid) == ours:
                    shared.append(pid)
            except OSError:
                pass
        return "processes %s share the harness's view of the files" % shared if shared else None

    def main_window(self):
        for wid, (title, _) in self.screen.windows().items():
            if re.search(self.spec["main_re"], title):
                return wid
        return None

    def start_command(self):
        package = self.sandbox.package
        if self.sandbox.packaging == "flatpak":
            return ["flatpak", "run", "--command=" + package["command"], package["app"]]
        if self.sandbox.packaging == "snap":
            return ["/snap/bin/" + package["app"]]
        return self.spec["start"]

    def start_client(self):
        log("  starting %s" % self.client)
        self.remove_stale_endpoints()
        subprocess.Popen(self.start_command(), env=self.sandbox.env, stdin=subprocess.DEVNULL,
                         stdout=open(self.sandbox.path("client.log"), "a"),
                         stderr=subprocess.STDOUT, start_new_session=True)
        if not wait_for(self.main_window, COLD_WINDOW_SECONDS, 0.3):
            raise HarnessError("the client's main window did not appear")
        # Its remote endpoint (socket, bus name) is ready once it answers a second instance:
        # asking for the main window again through the launcher does not open anything new.
        wait_for(lambda: self.remote_ready(), 30, 0.5)
        if self.client == "geary":
            # Its first synchronisation with the server keeps the Drafts folder busy a while: a
            # composer opened meanwhile cannot save yet.
            wait_for(lambda: self.sandbox.imap_logins() > self.imap_logins_before, 30, 0.3)
            time.sleep(GEARY_SYNC_SECONDS)

    def session_bus_names(self):
        """The reply of the session bus to ListNames, as dbus-send prints it."""
        return subprocess.run(["dbus-send", "--session", "--print-reply",
                               "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus.ListNames"],
                              env=self.sandbox.env, capture_output=True, text=True).stdout

    def remote_ready(self):
        if self.client == "thunderbird":
            return "org.mozilla.thunderbird" in self.session_bus_names().lower()
        if self.client == "claws":
            return any(n.startswith("claws-mail")
                       for n in os.listdir(self.sandbox.client_runtime))
        if self.client == "evolution":
            return "org.gnome.Evolution" in self.session_bus_names()
        if self.client == "sylpheed":
            return any("sylpheed" in n for n in os.listdir(self.sandbox.run_dir) +
                       os.listdir("/tmp"))
        if self.client == "kmail":
            return '"org.kde.kmail2"' in self.session_bus_names()
        if self.client == "balsa":
            return '"org.desktop.Balsa"' in self.session_bus_names()
        if self.client == "geary":
            return '"org.gnome.Geary"' in self.session_bus_names()
        return True

    def stop_client(self):
        pids = self.client_pids()
        if not pids:
            self.imap_logins_before = self.sandbox.imap_logins()
            return
        quit_option = {"claws": "--exit", "geary": "--quit"}.get(self.client)
        if quit_option:
            try:
                subprocess.run(self.start_command() + [quit_option], env=self.sandbox.env,
                               capture_output=True, timeout=10)
            except subprocess.TimeoutExpired:
                pass  # stopped by a signal below
            wait_for(lambda: not self.client_pids(), 15)
        for pid in self.client_pids():
            try:
                os.kill(pid, signal.SIGTERM)
            except OSError:
                pass
        if not wait_for(lambda: not self.client_pids(), 20):
            for pid in self.client_pids():
                os.kill(pid, signal.SIGKILL)
            wait_for(lambda: not self.client_pids(), 10)
        self.remove_stale_endpoints()
        self.imap_logins_before = self.sandbox.imap_logins()

    def ready_to_save(self):
        """Geary discards a composer closed before it has opened the Drafts folder on the
        server: saving waits for the login of the client that runs now, then the settle time."""
        if self.client == "geary":
            wait_for(lambda: self.sandbox.imap_logins() > self.imap_logins_before, 30, 0.3)
        time.sleep(self.spec.get("settle_seconds", 0))

    def remove_stale_endpoints(self):
        # a new instance must not find those of one that crashed or was stopped
        if not os.path.isdir(self.sandbox.client_runtime):
            return
        for name in os.listdir(self.sandbox.client_runtime):
            path = os.path.join(self.sandbox.client_runtime, name)
            if name.startswith("claws-mail"):
                shutil.rmtree(path) if os.path.isdir(path) else os.unlink(path)

    # -- drafts --
    def draft_files(self):
        home = self.sandbox.client_home
        found = []
        if self.client == "thunderbird":
            for top, _, names in os.walk(home + "/.thunderbird/acceptance.default/Mail"):
                found += [os.path.join(top, n) for n in names if n == "Drafts"]
        elif self.client in ("claws", "sylpheed"):
            d = home + "/Mail/draft"
            if os.path.isdir(d):
                found = [os.path.join(d, n) for n in os.listdir(d) if n.isdigit()]
        elif self.client == "evolution":
            for top, _, names in os.walk(self.sandbox.client_data + "/evolution/mail/local"):
                if "Drafts" in top and os.path.basename(top) in ("cur", "new"):
                    found += [os.path.join(top, n) for n in names]
        elif self.client == "neomutt":
            if os.path.exists(home + "/postponed"):
                found = [home + "/postponed"]
        elif self.client == "kmail":
            for part in ("new", "cur"):
                d = os.path.join(home, "Mail", "drafts", part)
                found += [os.path.join(d, n) for n in os.listdir(d)]
        elif self.client == "balsa":
            for part in ("new", "cur"):
                d = os.path.join(home, "Mail", "Draftbox", part)
                found += [os.path.join(d, n) for n in os.listdir(d)]
        elif self.client == "geary":
            for part in ("new", "cur"):
                d = os.path.join(self.sandbox.geary_drafts(), part)
                if os.path.isdir(d):
                    found += [os.path.join(d, n) for n in os.listdir(d)]
        return found

    def draft_key(self, path):
        # A Maildir message moves from new/ to cur/, and its flags change its name: known by its
        # unique name (Balsa's draft when its window closes, dovecot's for Geary).
        if self.client in ("balsa", "geary"):
            return os.path.basename(path).split(":")[0]
        return path

    def draft_state(self):
        state = {}
        for path in self.draft_files():
            try:
                state[self.draft_key(path)] = (path, os.path.getsize(path))
            except OSError:
                pass
        return state

    def new_draft(self, before, subject=None):
        """The draft written since `before`: a new file, or an mbox that grew (its last message).
        Given a subject, a draft in a folder of single messages is taken only when it holds that
        subject: a client that saves an earlier case's draft late (Evolution, under load) must not
        have it read as this case's."""
        now = self.draft_state()
        changed = [path for key, (path, size) in now.items()
                   if before.get(key, (None, None))[1] != size and size > 0]
        if subject is not None and self.client in LATE_DRAFTS:
            changed = [p for p in changed if draft_subject(p) == subject]
        return changed[0] if changed else None

    # -- one case --
    def run_case(self, case, expected, attempt):
        label = case["label"]
        base = os.path.join(self.out, label + ("" if attempt == 1 else "-retry"))
        control = self.sandbox.path("request-%s.txt" % label)
        with open(control, "wb") as f:
            f.write(b"\n".join(case["lines"]) + b"\n")
        with open(base + ".expected.json", "w") as f:
            json.dump(expected, f, indent=1)
        if self.client == "neomutt":
            return self.run_terminal_case(case, control, base)
        if case["run_mode"] == "cold":
            self.stop_client()
        elif not self.client_pids():
            self.start_client()
        windows_before = self.screen.windows()
        drafts_before = self.draft_state()
        started = time.monotonic()
        stderr_path = base + ".stderr"
        program_env = dict(self.sandbox.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        self.box_env = self.sandbox.env
        blocked = None
        if case["mode"] == "sandboxed":
            # The way into the sandbox is closed: no document portal answers (no session bus
            # at all), or the snap's folder holds a file where mailprep keeps its copies.
            if self.sandbox.packaging == "flatpak":
                program_env["DBUS_SESSION_BUS_ADDRESS"] = self.sandbox.bus_without_portal()
                self.box_env = dict(program_env, AT_SPI_BUS_ADDRESS=(
                    self.sandbox.accessibility_without_portal))
            else:
                blocked = os.path.join(self.sandbox.client_home, "mailprep")
                shutil.rmtree(blocked, ignore_errors=True)
                open(blocked, "w").close()
        program = subprocess.Popen([self.args.mailprep, "ctrf:" + control], env=program_env,
                                   cwd=self.sandbox.files, stdin=subprocess.DEVNULL,
                                   stdout=open(base + ".stdout", "wb"),
                                   stderr=open(stderr_path, "wb"), start_new_session=True)
        result = {"boxes": [], "box_texts": []}
        limit = COLD_WINDOW_SECONDS if case["run_mode"] == "cold" else WARM_WINDOW_SECONDS
        compose, ended = None, None
        while time.monotonic() - started < limit:
            windows = self.screen.windows()
            self.answer_boxes(program, windows, result)
            compose = next((w for w, (title, pid) in windows.items()
                            if self.is_new_window(w, title, windows_before)
                            and pid != program.pid and self.is_compose(w, title, pid)), None)
            if compose:
                break
            compose = self.unseen_composer(case, program, result)
            if compose:
                result["composer_unseen"] = True
                break
            if program.poll() is not None:
                ended = ended or time.monotonic()
                # a refusal starts nothing; after a hand-off the window may come later
                if program.returncode != 0 and time.monotonic() - ended > 2:
                    break
            time.sleep(0.2)
        result["window_seconds"] = round(time.monotonic() - started, 1)
        if self.args.shots:
            self.screen.shot(base + ".png")
        if compose:
            result["unconfined"] = self.confinement_fault()
            result["draft"] = self.save_draft(compose, drafts_before, base, expected, result)
            result["closed_seconds"] = round(time.monotonic() - started, 1)
            if result.get("composer_unseen"):
                self.stop_client()  # a composer left open would take the next request
        # a box (the attachments "not carried") may hold mailprep until it is answered
        wait_for(lambda: program.poll() is not None or
                 self.answer_boxes(program, self.screen.windows(), result), 30, 0.3)
        try:
            result["status"] = program.wait(30)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()
            result["status"] = "still running 30 s after the window; killed"
        if blocked:
            os.unlink(blocked)
        with open(stderr_path, "rb") as f:
            result["stderr"] = f.read().decode("utf-8", "replace").strip()
        result["compose"] = bool(compose)
        result["client_running"] = bool(self.client_pids())
        return self.judge(case, expected, result, base)

    def answer_boxes(self, program, windows, result):
        """Reads mailprep's boxes and answers OK, as a user would; False when none is up."""
        boxes = [w for w, (_, pid) in windows.items()
                 if pid == program.pid and self.screen.is_dialog(w)]
        if not boxes:
            return False
        for line in wait_for(lambda: self.box_text(program.pid), 5, 0.3) or []:
            if line not in result["box_texts"]:
                result["box_texts"].append(line)
        for wid in boxes:
            result["boxes"].append((wid, windows[wid][0]))
            self.screen.key(wid, "Return")
        wait_for(lambda: not any(w in self.screen.windows() for w in boxes), 5, 0.2)
        return False

    def box_text(self, pid):
        try:
            done = subprocess.run([SYSTEM_PYTHON, os.path.join(HERE, "box_text.py"), str(pid)],
                                  env=self.box_env, capture_output=True, text=True, timeout=20)
        except (OSError, subprocess.TimeoutExpired):
            return []
        return [line for line in done.stdout.splitlines() if line.strip()]

    def unseen_composer(self, case, program, result):
        """Geary started with a request composes in its main window, whose title shows the
        folder once the account has opened, over the subject: its composer is looked for
        through the accessibility bus then, and its main window returned."""
        if not (self.spec.get("composes_in_main") and case["run_mode"] == "cold"):
            return None
        main = self.main_window()
        if main is None or program.poll() != 0:
            return None
        now = time.monotonic()
        if now - result.get("looked_for_composer", 0) < 1:
            return None
        result["looked_for_composer"] = now
        for pid in self.client_pids():
            try:
                done = subprocess.run([SYSTEM_PYTHON, os.path.join(HERE, "composer_shown.py"),
                                       str(pid)], env=self.sandbox.env, capture_output=True,
                                      timeout=20)
            except subprocess.TimeoutExpired:
                continue
            if done.returncode == 0:
                return main
        return None

    def is_new_window(self, wid, title, before):
        """A window that was not there, or (a client composing in its main window) one whose
        title changed."""
        if wid not in before:
            return True
        return self.spec.get("composes_in_main", False) and before[wid][0] != title

    def is_compose(self, wid, title, pid):
        if self.spec["compose_re"]:
            return re.search(self.spec["compose_re"], title) is not None
        # Evolution: any new normal window of the client that is not its main window
        return (pid in self.client_pids() and not re.search(self.spec["main_re"], title)
                and not self.screen.is_dialog(wid))

    def save_draft(self, compose, drafts_before, base, expected, result):
        started = time.monotonic()
        # The fields are filled a moment after the window maps: its title shows the subject then.
        subject = expected["subject"][:20]
        unseen = result.get("composer_unseen", False)
        if subject and not unseen:
            wait_for(lambda: subject in self.screen.windows().get(compose, ("",))[0], 10, 0.2)
        self.ready_to_save()
        self.dismiss_client_dialogs(compose)
        draft = None
        for attempt in range(3):  # a key press lost while the window was busy: press again
            if not self.still_composing(compose) and not (unseen and attempt == 0):
                break
            self.screen.key(compose, self.spec.get("save_key", "ctrl+s"))
            draft = wait_for(lambda: self.new_draft(drafts_before, expected["subject"]),
                             SAVE_SECONDS if unseen else SAVE_SECONDS / 3, 0.2)
            if draft:
                break
            self.dismiss_client_dialogs(compose)
        if not draft:
            # none with the subject asked: whatever was saved, so that the change shows
            draft = self.new_draft(drafts_before)
            result["other_draft"] = draft is not None and self.client in LATE_DRAFTS
        if not draft:
            return None
        # written whole once its size stops changing
        last = [-1]

        def settled():
            try:
                size = os.path.getsize(draft)
            except OSError:  # moved on (maildir new/ to cur/): follow it
                return False
            same = size == last[0]
            last[0] = size
            return same
        wait_for(settled, 10, 0.3)
        if not os.path.exists(draft):
            draft = (self.new_draft(drafts_before, expected["subject"])
                     or self.new_draft(drafts_before))
            if not draft:
                return None
        shutil.copy(draft, base + ".eml")
        result["save_seconds"] = round(time.monotonic() - started, 1)
        # Closed so that windows do not pile up; one that stays open is left alone (it is
        # known and never taken for the next case's window). KMail closes it on saving, and so
        # does Geary: the key would then go to whichever window has the focus.
        if self.still_composing(compose):
            self.screen.key(compose, "ctrl+w")
        wait_for(lambda: not self.still_composing(compose), 3, 0.2)
        return base + ".eml"

    def still_composing(self, compose):
        title, pid = self.screen.windows().get(compose, (None, None))
        return title is not None and self.is_compose(compose, title, pid)

    def dismiss_client_dialogs(self, compose):
        for wid, (title, pid) in self.screen.windows().items():
            if wid != compose and self.screen.is_dialog(wid) and pid in self.client_pids():
                log("    client dialog: %s" % title)
                # Balsa's question for a text file's character set: Return opens its list.
                self.screen.key(wid, "alt+o" if title == "Choose character set" else "Return")

    def run_terminal_case(self, case, control, base):
        env = dict(self.sandbox.env)
        env.pop("DISPLAY", None)
        env["TERM"] = "xterm-256color"
        env["TMUX_TMPDIR"] = self.sandbox.run_dir
        status_file = base + ".status"
        for leftover in (status_file,):
            if os.path.exists(leftover):
                os.unlink(leftover)
        drafts_before = self.draft_state()
        command = "%s %s 2>%s; echo $? > %s" % (
            shlex.quote(self.args.mailprep), shlex.quote("ctrf:" + control),
            shlex.quote(base + ".stderr"), shlex.quote(status_file))
        session = "case"
        subprocess.run(["tmux", "new-session", "-d", "-s", session, "-x", "160", "-y", "50",
                        "-c", self.sandbox.files, command], env=env, check=True)
        result = {"boxes": [], "dialogs": []}

        def pane():
            return subprocess.run(["tmux", "capture-pane", "-p", "-t", session], env=env,
                                  capture_output=True, text=True).stdout

        def look():
            if os.path.exists(status_file):
                return "exited"
            if "Compose" in pane() and "NeoMutt" in pane():
                return "compose"
            return None
        started = time.monotonic()
        seen = wait_for(look, WARM_WINDOW_SECONDS, 0.2)
        result["window_seconds"] = round(time.monotonic() - started, 1)
        with open(base + ".screen.txt", "w") as f:
            f.write(pane())
        if seen == "compose":
            subprocess.run(["tmux", "send-keys", "-t", session, "P"], env=env)
            draft = wait_for(lambda: self.new_draft(drafts_before), SAVE_SECONDS, 0.2)
            if draft:
                wait_for(lambda: os.path.exists(status_file), 20)
                shutil.copy(draft, base + ".eml")
                result["draft"] = base + ".eml"
        wait_for(lambda: os.path.exists(status_file), 20)
        subprocess.run(["tmux", "kill-server"], env=env, capture_output=True)
        try:
            with open(status_file) as f:
                result["status"] = int(f.read().strip())
        except (OSError, ValueError):
            result["status"] = "did not end"
        with open(base + ".stderr", "rb") as f:
            result["stderr"] = f.read().decode("utf-8", "replace").strip()
        result["compose"] = seen == "compose"
        result["client_running"] = None  # never runs in the background
        return self.judge(case, expected_request(case["lines"]), result, base)

    # -- the oracle --
    def judge(self, case, expected, result, base):
        """('pass'|'fail'|'harness', what happened)."""
        draft = result.get("draft")
        status = result["status"]
        boxes = [text.replace("\x1f", " ") for text in result.get("box_texts", [])] or [
            "%s: (a box whose text could not be read)" % t for _, t in result["boxes"]]
        refusal = result["stderr"] or " / ".join(boxes)
        if result.get("unconfined"):
            return "fail", "the client ran outside its sandbox: " + result["unconfined"]
        if draft and status == 2 and refusal:
            # A refused request starts nothing: a window then is a late one of an earlier case
            # (a slow client). Once more from a fresh client; a second time is an error.
            return "harness", "a compose window came although mailprep refused: %s" % refusal
        if draft:
            try:
                differences = draft_check.check_file(draft, expected)
            except Exception as error:  # noqa: BLE001 - a draft we cannot read differs
                differences = ["draft: unreadable (%s: %s)" % (type(error).__name__, error)]
            told = "; told: %s" % result["stderr"] if result["stderr"] else ""
            if boxes:
                told += "; box: " + " / ".join(boxes)
            as_told = (expected_as_told(expected, result.get("box_texts", []))
                       if differences else None)
            if as_told is not None and status == 0 and case["expect"] != "refuse":
                if not draft_check.check_file(draft, as_told):
                    return "pass", "arrived as the box told: %s" % " / ".join(boxes)
            if differences:
                what = "arrived changed (status %s%s): %s" % (status, told, " | ".join(differences))
                if result.get("other_draft"):
                    # an earlier case's draft saved late, and this one's not in time
                    return "harness", OTHER_DRAFT + "; " + what
                return "fail", what
            if case["expect"] == "refuse":
                return "fail", "arrived although it must be refused (status %s)" % status
            if status != 0:
                return "fail", "arrived exactly but status %s%s" % (status, told)
            return "pass", "arrived exactly (window after %s s, saved in %s s, closed at %s s)" % (
                result["window_seconds"], result.get("save_seconds"), result.get("closed_seconds"))
        if result["compose"]:
            return "harness", NO_DRAFT
        message = result["stderr"] or " / ".join(boxes)
        if status == 2 and message:
            if case["expect"] == "arrive" and (self.client, case["label"]) not in self.may_refuse:
                return "fail", "refused a request that must arrive: %s" % message
            if case["because"] and case["because"] not in message:
                return "fail", "refused, but not for naming %r: %s" % (case["because"], message)
            return "pass", "refused: %s" % message
        gone = "; the client is not running any more" if result["client_running"] is False else ""
        if status == 0:
            return "harness", NO_WINDOW + "%s%s" % (
                "; told: " + message if message else ", nothing said", gone)
        if status == 2:
            return "fail", "status 2 without a message"
        return "harness" if isinstance(status, str) else "fail", \
            "no compose window, status %s%s" % (status, "; told: " + message if message else "")

    def run(self, cases):
        self.sandbox.make_files()
        self.sandbox.make_home()
        self.sandbox.start_display()
        results = []
        # cold cases first, each from a stopped client; then the warm ones, one client for all
        ordered = ([dict(c, run_mode="cold") for c in cases if c["mode"] == "cold"] +
                   [dict(c, run_mode="warm") for c in cases if c["mode"] in ("warm", "any")])
        if self.sandbox.packaging != "deb":
            ordered += [dict(c, run_mode="warm") for c in cases if c["mode"] == "sandboxed"]
        if self.client == "neomutt":
            ordered = [dict(c, run_mode="cold") for c in cases if c["mode"] in ("cold", "any")]
            skipped = [c["label"] for c in cases if c["mode"] == "warm"]
            if skipped:
                log("not for a terminal client (it never runs in the background): " +
                    ", ".join(skipped))
        for case in ordered:
            expected = expected_request(case["lines"])
            started = time.monotonic()
            verdict, what = "harness", ""
            for attempt in (1, 2):
                try:
                    verdict, what = self.run_case(case, expected, attempt)
                except HarnessError as error:
                    verdict, what = "harness", str(error)
                if verdict != "harness":
                    break
                if attempt == 2 and what.startswith(ONCE_MORE):
                    # twice from a freshly started client: the client's doing, not the load's
                    verdict = "fail"
                    break
                log("  %s: harness trouble (%s); once more" % (case["label"], what))
                self.stop_client()
                if self.client == "kmail":
                    self.sandbox.restart_akonadi()
            known = self.known.get((self.client, case["label"]))
            if known:
                outcome = {"pass": "XPASS", "fail": "XFAIL", "harness": "ERROR"}[verdict]
            else:
                outcome = {"pass": "PASS", "fail": "FAIL", "harness": "ERROR"}[verdict]
            seconds = time.monotonic() - started
            log("%-5s %s %s/%s (%.1f s): %s%s" % (outcome, self.client, case["label"],
                                                  case["run_mode"], seconds, what,
                                                  " [known: %s]" % known if known else ""))
            results.append(dict(client=self.client, label=case["label"], mode=case["run_mode"],
                                outcome=outcome, what=what, seconds=round(seconds, 1)))
        self.stop_client()
        return results


class HarnessError(Exception):
    pass


def snap_view(name):
    """bwrap's arguments for the machine as it is plus /snap/bin/NAME, the stand-in: mailprep
    reads a snap's command only there, and this machine has no /snap to put it in."""
    args = ["bwrap", "--cap-add", "ALL"]
    for entry in sorted(os.listdir("/")):
        path = "/" + entry
        if entry in ("proc", "dev", "snap"):
            continue
        if os.path.islink(path):
            args += ["--symlink", os.readlink(path), path]
        else:
            args += ["--bind", path, path]
    return args + ["--dev-bind", "/dev", "/dev", "--proc", "/proc",
                   "--ro-bind", STANDIN, "/snap/bin/" + name, "--"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--mailprep", required=True)
    parser.add_argument("--client", required=True, choices=sorted(CLIENTS))
    parser.add_argument("--case", action="append", help="run only this case (repeatable)")
    parser.add_argument("--out", help="folder for drafts and reports")
    parser.add_argument("--keep", action="store_true", help="keep the throw-away HOME")
    parser.add_argument("--shots", action="store_true", help="a screenshot per case")
    parser.add_argument("--no-netns", action="store_true",
                        help="no network namespace (only on a machine without network)")
    parser.add_argument("--packaging", default="deb", choices=["deb"] + sorted(PACKAGINGS),
                        help="the client as Debian installs it, or in the stand-in's sandbox")
    parser.add_argument("--desktop", default="declared", choices=DESKTOPS,
                        help="how the client is the user's choice (see above)")
    args = parser.parse_args()
    args.mailprep = os.path.abspath(args.mailprep)
    if args.desktop == "xfce" and args.client not in XFCE_HELPERS:
        log("realclients: no Xfce helper of %s here" % args.client)
        return 2
    if args.packaging != "deb" and args.client not in PACKAGINGS[args.packaging]:
        log("realclients: no %s of %s here" % (args.packaging, args.client))
        return 2

    if not args.no_netns and not os.environ.get("MAILPREP_RC_IN_NETNS"):
        if subprocess.run(["unshare", "--net", "true"], capture_output=True).returncode != 0:
            log("realclients: unshare --net is not permitted (run as root)")
            return 2
        os.execvp("unshare", ["unshare", "--net", "--mount", "--", "env",
                              "MAILPREP_RC_IN_NETNS=1", sys.executable] + sys.argv)
    if os.environ.get("MAILPREP_RC_IN_NETNS"):
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        # Our own folder of X sockets: the display's socket file must stay (Evolution's editor
        # runs in a sandbox that reaches the display only through it), whatever other programs
        # on the machine clean up in /tmp.
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", "/tmp/.X11-unix"],
                       check=True)
        if args.packaging == "snap" and not os.environ.get("MAILPREP_RC_IN_SNAP_VIEW"):
            os.execvp("bwrap", snap_view(PACKAGINGS["snap"][args.client]["app"]) + [
                "env", "MAILPREP_RC_IN_SNAP_VIEW=1", sys.executable] + sys.argv)

    harness = Harness(args)
    cases = read_cases(os.path.join(HERE, "cases.tsv"),
                       {"files": harness.sandbox.files, "home": harness.sandbox.home})
    if args.case:
        unknown = set(args.case) - {c["label"] for c in cases}
        if unknown:
            log("realclients: no such case: " + ", ".join(sorted(unknown)))
            return 2
        cases = [c for c in cases if c["label"] in args.case]
    started = time.monotonic()
    try:
        results = harness.run(cases)
    except (RuntimeError, subprocess.CalledProcessError) as error:
        log("realclients: setup failed: %s" % error)
        return 2
    finally:
        harness.sandbox.close()
    with open(os.path.join(harness.out, "summary.json"), "w") as f:
        json.dump(results, f, indent=1)
    count = {k: sum(1 for r in results if r["outcome"] == k)
             for k in ("PASS", "FAIL", "XFAIL", "XPASS", "ERROR")}
    log("%s: %d cases in %.0f s: %d passed, %d failed, %d known failures (XFAIL), "
        "%d unexpectedly passed (XPASS), %d harness errors" % (
            args.client, len(results), time.monotonic() - started, count["PASS"], count["FAIL"],
            count["XFAIL"], count["XPASS"], count["ERROR"]))
    return 0 if count["FAIL"] + count["XPASS"] + count["ERROR"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
