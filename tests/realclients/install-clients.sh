#!/usr/bin/env bash
# Installs, on Debian 12, what the real-client tests need when it is missing: the six mail
# clients, a display without a screen, the tools that drive it, a terminal multiplexer for the
# terminal client, a terminal emulator as every desktop has one (GIO starts terminal clients in
# it), and the network tools for a loopback-only namespace. KMail's store, Akonadi, keeps its
# index in SQLite: named here, or apt picks its MySQL backend and a database server. bwrap gives
# the clients the view of the files their Flatpak or Snap would have. exo-open is the program of
# Xfce's mailto wrapper entry, which GIO takes as a handler only when it is installed.
set -euo pipefail

packages=(
  thunderbird claws-mail evolution sylpheed neomutt kmail akonadi-backend-sqlite balsa geary
  dovecot-imapd gnome-keyring bubblewrap exo-utils
  xvfb xdotool x11-utils imagemagick xdg-utils xterm
  dbus dbus-x11 libglib2.0-bin tmux iproute2 util-linux python3 python3-gi
  at-spi2-core python3-gi gir1.2-atspi-2.0
)

bash "$(dirname "$0")/../../scripts/install-deps.sh" "${packages[@]}"
