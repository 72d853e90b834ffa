#!/usr/bin/env bash
# Whole-process benchmarks of a Release build, side by side with what a user would use instead:
#   P1 hand-off: mailprep with a typical request on the desktop provider, timed until a recording
#      stand-in (the default mailto handler) has recorded it; xdg-email handing the same request
#      to the same stand-in; a bare Qt 6 Widgets program that opens and closes one window; and,
#      without a display, /bin/true. Under Xvfb and without a display.
#   P2 intake: a control file with a 1,000,000-line body against `wc -l` on the same file; 1,000
#      and 10,000 recipients with names (MAILPREP_CLIENT=none: the run ends after the intake).
#   P3 memory: peak RSS of the P1 runs.
# Commands are run in rounds, each round every command in turn, and the medians over all rounds
# compared. Writes a table to stdout and to build-release/whole-process.md.
#
#   bench/run-whole-process.sh [ROUNDS] [RUNS_PER_ROUND]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
runs=${2:-10}

bash scripts/install-deps.sh hyperfine xvfb xauth xdg-utils python3
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMAILPREP_TESTS=OFF \
      -DMAILPREP_BENCHMARKS=ON >/dev/null
cmake --build build-release --target mailprep mailprep_qt handoff_driver bare_qt gio_lookup >/dev/null

top=$PWD
mailprep=$top/build-release/mailprep
driver=$top/build-release/bench/handoff_driver
bare_qt=$top/build-release/bench/bare_qt
gio_lookup=$top/build-release/bench/gio_lookup

work=$(mktemp -d "${TMPDIR:-/tmp}/mailprep-bench.XXXXXX")
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A throw-away desktop whose default mailto handler is a stand-in named like Thunderbird, so that
# mailprep and xdg-email both take their Thunderbird route to it.
mkdir -p "$work"/{bin,config,data/applications,home,run,json}
chmod 700 "$work/run"
record=$work/recorded
cat > "$work/bin/thunderbird" <<STANDIN
#!/bin/sh
printf '%s\n' "\$@" > "$record.args"
: > "$record"
STANDIN
chmod +x "$work/bin/thunderbird"
printf '[Default Applications]\nx-scheme-handler/mailto=thunderbird.desktop\n' \
  > "$work/config/mimeapps.list"
printf '[Desktop Entry]\nType=Application\nName=Thunderbird\nExec=thunderbird %%u\nMimeType=x-scheme-handler/mailto;\n' \
  > "$work/data/applications/thunderbird.desktop"
printf 'first attachment\n' > "$work/report.txt"
printf 'a,b\n1,2\n' > "$work/figures.csv"

body_lines=()
{
  printf 'to:ann@example.com\ntoname:Ann Example\nto:bob@example.com\ncc:carol@example.com\n'
  printf 'sub:Monthly report\n'
  for i in $(seq 1 10); do printf 'body:Line %d of the monthly report.\n' "$i"; done
  printf 'att:%s\natt:%s\n' "$work/report.txt" "$work/figures.csv"
} > "$work/request.txt"
for i in $(seq 1 10); do body_lines+=("Line $i of the monthly report."); done
body=$(printf '%s\n' "${body_lines[@]}")

export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data \
       XDG_DATA_DIRS=$work/data XDG_RUNTIME_DIR=$work/run PATH=$work/bin:$PATH
unset BROWSER MAILER XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID \
      MAILPREP_CLIENT

mailprep_cmd=("$driver" --await "$record" -- "$mailprep" "ctrf:$work/request.txt")
xdg_cmd=("$driver" --await "$record" -- xdg-email --cc carol@example.com
         --subject "Monthly report" --body "$body" --attach "$work/report.txt"
         --attach "$work/figures.csv" "Ann Example <ann@example.com>" bob@example.com)
bare_cmd=("$driver" -- "$bare_qt")
true_cmd=("$driver" -- /bin/true)
# What the desktop route cannot do without: GIO's handler lookup, and starting the stand-in.
gio_cmd=("$driver" -- "$gio_lookup")
standin_cmd=("$driver" --await "$record" -- "$work/bin/thunderbird" -compose "to=ann@example.com")

quote() { printf '%q ' "$@"; }

# Each command once, to see that the request really reaches the stand-in.
check_handoff() {
  local label=$1; shift
  rm -f "$record" "$record.args"
  "$@" >/dev/null 2>&1 || { echo "$label: the hand-off failed" >&2; exit 1; }
  grep -q carol@example.com "$record.args" || { echo "$label: the stand-in got no Cc" >&2; exit 1; }
}

# rounds of hyperfine over the named commands; results in json/<set>-<round>.json
measure() {
  local set=$1; shift
  local round
  for round in $(seq 1 "$rounds"); do
    hyperfine -N --warmup 2 --runs "$runs" --style none \
      --export-json "$work/json/$set-$round.json" "$@" >/dev/null
  done
}

# peak RSS (KiB) over a few runs, median
peak_rss() {
  local samples=() i
  for i in 1 2 3 4 5 6 7; do samples+=("$("$driver" --rss -- "$@" 2>/dev/null | tail -n 1)"); done
  printf '%s\n' "${samples[@]}" | sort -n | sed -n 4p
}

# --- without a display ---
unset DISPLAY WAYLAND_DISPLAY
check_handoff "mailprep, no display" "${mailprep_cmd[@]}"
measure p1-nodisplay -n "mailprep" "$(quote "${mailprep_cmd[@]}")" \
        -n "/bin/true" "$(quote "${true_cmd[@]}")" -n "GIO lookup" "$(quote "${gio_cmd[@]}")" \
        -n "stand-in" "$(quote "${standin_cmd[@]}")"
rss_mailprep_nodisplay=$(peak_rss "$mailprep" "ctrf:$work/request.txt")
rss_true=$(peak_rss /bin/true)

# --- under Xvfb ---
for n in $(seq 90 120); do
  [ -e "/tmp/.X11-unix/X$n" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
check_handoff "mailprep, Xvfb" "${mailprep_cmd[@]}"
check_handoff "xdg-email, Xvfb" "${xdg_cmd[@]}"
measure p1-display -n "mailprep" "$(quote "${mailprep_cmd[@]}")" \
        -n "xdg-email" "$(quote "${xdg_cmd[@]}")" -n "bare Qt" "$(quote "${bare_cmd[@]}")"
rss_mailprep_display=$(peak_rss "$mailprep" "ctrf:$work/request.txt")
rss_bare_qt=$(peak_rss "$bare_qt")
kill "$xvfb_pid"; xvfb_pid=""
unset DISPLAY

# --- P2 intake ---
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
with open(f"{work}/body.txt", "w") as f:
    f.write("".join(f"body:Line {i} of a long report, with some words in it.\r\n" for i in range(1_000_000)))
for count in (1_000, 10_000):
    with open(f"{work}/recipients{count}.txt", "w") as f:
        f.write("".join(f"to:user{i}@example.com\r\ntoname:User Number {i}\r\n" for i in range(count)))
PY
export MAILPREP_CLIENT=none
measure p2 -n "mailprep body" "$mailprep ctrf:$work/body.txt" -n "wc -l" "wc -l $work/body.txt" \
        -n "mailprep 1000 recipients" "$mailprep ctrf:$work/recipients1000.txt" \
        -n "mailprep 10000 recipients" "$mailprep ctrf:$work/recipients10000.txt" \
        -i
unset MAILPREP_CLIENT

python3 - "$work/json" "$top/build-release/whole-process.md" \
  "$rss_mailprep_nodisplay" "$rss_true" "$rss_mailprep_display" "$rss_bare_qt" <<'PY'
import glob, json, statistics, sys
folder, out = sys.argv[1], sys.argv[2]
rss_nodisplay, rss_true, rss_display, rss_bare = (int(x) for x in sys.argv[3:7])
times = {}
for path in sorted(glob.glob(f"{folder}/*.json")):
    group = path.rsplit("/", 1)[1].rsplit("-", 1)[0]
    for result in json.load(open(path))["results"]:
        times.setdefault((group, result["command"]), []).extend(result["times"])
median = {key: statistics.median(values) * 1000 for key, values in times.items()}
def m(group, name): return median[(group, name)]
rows = []
def row(case, ours, other, target):
    ratio = ours / other
    rows.append(f"| {case} | {ours:.1f} | {other:.1f} | {ratio:.2f}x | {target} | {'met' if ratio <= float(target.split('x')[0].lstrip('<= ')) else 'missed'} |")
lines = ["| case | mailprep (ms) | other (ms) | ratio | target | |", "|---|---|---|---|---|---|"]
row("P1 Xvfb: mailprep vs bare Qt", m("p1-display", "mailprep"), m("p1-display", "bare Qt"), "<= 1.3x")
row("P1 Xvfb: mailprep vs xdg-email", m("p1-display", "mailprep"), m("p1-display", "xdg-email"), "<= 0.2x")
row("P1 no display: mailprep vs /bin/true", m("p1-nodisplay", "mailprep"), m("p1-nodisplay", "/bin/true"), "<= 3x")
row("P2 1M-line body vs wc -l", m("p2", "mailprep body"), m("p2", "wc -l"), "<= 2x")
row("P2 10,000 vs 1,000 recipients", m("p2", "mailprep 10000 recipients"), m("p2", "mailprep 1000 recipients"), "<= 10x")
lines += rows
lines += ["", "Context, without a display (ms): "
          f"GIO handler lookup alone {m('p1-nodisplay', 'GIO lookup'):.1f}, "
          f"the stand-in started directly {m('p1-nodisplay', 'stand-in'):.1f}, "
          f"/bin/true {m('p1-nodisplay', '/bin/true'):.1f}."]
lines += ["", "| memory (peak RSS) | mailprep (KiB) | other (KiB) | ratio | target | |", "|---|---|---|---|---|---|"]
def rss_row(case, ours, other, target, absolute=None):
    ratio = ours / other
    ok = ratio <= float(target.split('x')[0].lstrip('<= ')) if absolute is None else ours <= absolute
    lines.append(f"| {case} | {ours} | {other} | {ratio:.2f}x | {target} | {'met' if ok else 'missed'} |")
rss_row("P3 Xvfb: mailprep vs bare Qt", rss_display, rss_bare, "<= 1.2x")
rss_row("P3 no display: mailprep (vs /bin/true)", rss_nodisplay, rss_true, "<= 8 MB", absolute=8192)
text = "\n".join(lines) + "\n"
open(out, "w").write(text)
print(text)
PY
