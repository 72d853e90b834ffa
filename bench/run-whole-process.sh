#!/usr/bin/env bash
# Whole-process benchmarks of a Release build, side by side with what a user would use instead:
#   P1 hand-off: mailprep with a typical request on the desktop provider, timed until a recording
#      stand-in (the default mailto handler) has recorded it; xdg-email handing the same request
#      to the same stand-in; a bare Qt 6 Widgets program that opens and closes one window. Without
#      a display, where a windowed client is refused, the same request as a dry run against
#      /bin/true.
#   P2 intake: a control file with a 1,000,000-line body against `wc -l` on the same file; 1,000
#      and 10,000 recipients with names (MAILPREP_CLIENT=none: the run ends after the intake).
#   P3 memory: peak RSS of the P1 runs.
#   S  scale, without a display, each case against the same program with a small request:
#      RECIPIENTS `to:` parameters on the command line and a control file of RECIPIENTS named
#      recipients against 1,000 and against one (dry run); the 1,000,000-line body with
#      MAILPREP_CLIENT=none against `wc -l` and against a program that reads the file into one
#      buffer of its size (the floor for any reader that keeps the body); the same body as a dry run against the `none` run,
#      in time and in peak RSS; a typical request as a dry run against /bin/true. Dry runs write their trace to /dev/null.
# Commands are run in rounds, each round every command in turn, and the medians over all rounds
# compared. Writes a table to stdout and to build-release/whole-process.md.
#
#   bench/run-whole-process.sh [--program PATH] [--baseline PATH] [--only handoff|scale]
#                              [ROUNDS] [RUNS_PER_ROUND]
#
# --program measures another build of mailprep (an earlier commit's, say) in place of this
# tree's; --baseline measures another build beside it in the same runs of the scale cases.
# RECIPIENTS (default 10000) sets the size of the control-file recipient case, and
# ARGUMENT_RECIPIENTS (default RECIPIENTS) that of the command-line one.
set -euo pipefail
cd "$(dirname "$0")/.."
program=""
baseline=""
only=""
while [ $# -gt 0 ]; do
  case $1 in
    --program) program=$(realpath "$2"); shift 2 ;;
    --baseline) baseline=$(realpath "$2"); shift 2 ;;
    --only) only=$2; shift 2 ;;
    *) break ;;
  esac
done
rounds=${1:-5}
runs=${2:-10}
recipients=${RECIPIENTS:-10000}
argument_recipients=${ARGUMENT_RECIPIENTS:-$recipients}

bash scripts/install-deps.sh hyperfine xvfb xauth xdg-utils python3
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMAILPREP_TESTS=OFF \
      -DMAILPREP_BENCHMARKS=ON >/dev/null
cmake --build build-release --target mailprep mailprep_qt handoff_driver bare_qt gio_lookup \
  read_whole_file >/dev/null

top=$PWD
mailprep=${program:-$top/build-release/mailprep}
programs=("$mailprep") tags=("")
[ -n "$baseline" ] && programs+=("$baseline") tags+=("old ")
driver=$top/build-release/bench/handoff_driver
bare_qt=$top/build-release/bench/bare_qt
gio_lookup=$top/build-release/bench/gio_lookup
read_whole_file=$top/build-release/bench/read_whole_file

work=$(mktemp -d "${TMPDIR:-/tmp}/mailprep-bench.XXXXXX")
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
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
dryrun_cmd=("$driver" -- env MAILPREP_CLIENT=print:/dev/null "$mailprep" "ctrf:$work/request.txt")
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

handoff_section() {
# --- without a display ---
# A client that opens its own window is refused there, so the request goes to a dry run.
unset DISPLAY WAYLAND_DISPLAY
"${dryrun_cmd[@]}" >/dev/null ||
  { echo "mailprep, no display: the dry run failed" >&2; exit 1; }
measure p1-nodisplay -n "mailprep" "$(quote "${dryrun_cmd[@]}")" \
        -n "/bin/true" "$(quote "${true_cmd[@]}")" -n "GIO lookup" "$(quote "${gio_cmd[@]}")" \
        -n "stand-in" "$(quote "${standin_cmd[@]}")"
rss_mailprep_nodisplay=$(peak_rss env MAILPREP_CLIENT=print:/dev/null "$mailprep" "ctrf:$work/request.txt")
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
export MAILPREP_CLIENT=none
measure p2 -n "mailprep body" "$mailprep ctrf:$work/body.txt" -n "wc -l" "wc -l $work/body.txt" \
        -n "mailprep 1000 recipients" "$mailprep ctrf:$work/recipients1000.txt" \
        -n "mailprep 10000 recipients" "$mailprep ctrf:$work/recipients10000.txt" \
        -i
unset MAILPREP_CLIENT
}

# --- S scale, without a display ---
# Each scale command is measured for every program in the same hyperfine run, so that a
# baseline and this build meet the same load on a shared machine.
scale_section() {
unset DISPLAY WAYLAND_DISPLAY
export MAILPREP_CLIENT=print
local index prog tag
for index in "${!programs[@]}"; do
  prog=${programs[$index]}
  # Each case once, to see that the whole request is traced.
  [ "$("$driver" --arguments-from "$work/to$argument_recipients.args" -- "$prog" | grep -c '^recip to ')" = "$argument_recipients" ] ||
    { echo "$prog: the command-line recipients were not all traced" >&2; exit 1; }
  [ "$("$prog" "ctrf:$work/recipients$recipients.txt" | grep -c '^recip to ')" = "$recipients" ] ||
    { echo "$prog: the control-file recipients were not all traced" >&2; exit 1; }
  [ "$("$prog" "ctrf:$work/body.txt" | wc -c)" -gt 50000000 ] ||
    { echo "$prog: the body was not traced" >&2; exit 1; }
done
export MAILPREP_CLIENT=print:/dev/null
local args=() file=() typical=() body=()
for index in "${!programs[@]}"; do
  prog=${programs[$index]} tag=${tags[$index]}
  args+=(-n "${tag}many to:" "$(quote "$driver" --arguments-from "$work/to$argument_recipients.args" -- "$prog")"
         -n "${tag}1000 to:" "$(quote "$driver" --arguments-from "$work/to1000.args" -- "$prog")"
         -n "${tag}one to:" "$(quote "$driver" --arguments-from "$work/to1.args" -- "$prog")")
  file+=(-n "${tag}many named" "$prog ctrf:$work/recipients$recipients.txt"
         -n "${tag}1000 named" "$prog ctrf:$work/recipients1000.txt"
         -n "${tag}one named" "$prog ctrf:$work/recipients1.txt")
  typical+=(-n "${tag}typical dry run" "$prog ctrf:$work/request.txt")
  body+=(-n "${tag}body dry run" "$prog ctrf:$work/body.txt"
         -n "${tag}body none" "env MAILPREP_CLIENT=none $prog ctrf:$work/body.txt")
done
measure s-args "${args[@]}"
measure s-file "${file[@]}"
measure s-typical "${typical[@]}" -n "/bin/true" "/bin/true"
measure s-body "${body[@]}" -n "wc -l" "wc -l $work/body.txt" \
        -n "one read" "$read_whole_file $work/body.txt" -i
for index in "${!programs[@]}"; do
  prog=${programs[$index]}
  rss_body_print[index]=$(peak_rss "$prog" "ctrf:$work/body.txt")
  rss_body_none[index]=$(MAILPREP_CLIENT=none peak_rss "$prog" "ctrf:$work/body.txt")
done
unset MAILPREP_CLIENT
}

python3 - "$work" "$recipients" "$argument_recipients" <<'PY'
import sys
work, recipients, argument_recipients = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with open(f"{work}/body.txt", "w") as f:
    f.write("".join(f"body:Line {i} of a long report, with some words in it.\r\n" for i in range(1_000_000)))
for count in sorted({1, 1_000, 10_000, recipients}):
    with open(f"{work}/recipients{count}.txt", "w") as f:
        f.write("".join(f"to:user{i}@example.com\r\ntoname:User Number {i}\r\n" for i in range(count)))
for count in sorted({1, 1_000, argument_recipients}):
    with open(f"{work}/to{count}.args", "w") as f:
        f.write("".join(f"to:user{i}@example.com\n" for i in range(count)))
PY

rss_mailprep_nodisplay=0 rss_true=0 rss_mailprep_display=0 rss_bare_qt=0
rss_body_print=() rss_body_none=()
[ "$only" = scale ] || handoff_section
[ "$only" = handoff ] || scale_section

python3 - "$work/json" "$top/build-release/whole-process.md" \
  "$rss_mailprep_nodisplay" "$rss_true" "$rss_mailprep_display" "$rss_bare_qt" \
  "${rss_body_print[*]:-}" "${rss_body_none[*]:-}" "$recipients" "$argument_recipients" \
  "${programs[@]}" <<'PY'
import glob, json, statistics, sys
folder, out = sys.argv[1], sys.argv[2]
rss_nodisplay, rss_true, rss_display, rss_bare = (int(x) for x in sys.argv[3:7])
rss_print = [int(x) for x in sys.argv[7].split()]
rss_none = [int(x) for x in sys.argv[8].split()]
recipients, argument_recipients = int(sys.argv[9]), int(sys.argv[10])
programs = sys.argv[11:]
tags = ["", "old "][:len(programs)]
program = programs[0]
times, cpu = {}, {}
for path in sorted(glob.glob(f"{folder}/*.json")):
    group = path.rsplit("/", 1)[1].rsplit("-", 1)[0]
    for result in json.load(open(path))["results"]:
        times.setdefault((group, result["command"]), []).extend(result["times"])
        cpu.setdefault((group, result["command"]), []).append(result["user"] + result["system"])
median = {key: statistics.median(values) * 1000 for key, values in times.items()}
# CPU time (user + system, the median of the rounds' means) beside the wall-clock time: on a
# machine that others share, it shows what the program itself spent.
median_cpu = {key: statistics.median(values) * 1000 for key, values in cpu.items()}
def m(group, name): return median[(group, name)]
def c(group, name): return median_cpu[(group, name)]
def has(group): return any(key[0] == group for key in median)
def limit(target): return float(target.split('x')[0].lstrip('<= '))
lines = [f"Program: {program}"] + ([f"Baseline (old): {programs[1]}"] if len(programs) > 1 else []) + [""]
def time_rows(title, rows):
    lines.extend([f"| {title} | mailprep (ms) | other (ms) | ratio | target | | CPU: mailprep (ms) | other (ms) | ratio |",
                  "|---|---|---|---|---|---|---|---|---|"])
    for case, group, ours, other, target in rows:
        ratio = m(group, ours) / m(group, other)
        cpu_ratio = c(group, ours) / c(group, other)
        lines.append(f"| {case} | {m(group, ours):.1f} | {m(group, other):.1f} | {ratio:.2f}x | {target} | "
                     f"{'met' if ratio <= limit(target) else 'missed'} | {c(group, ours):.1f} | {c(group, other):.1f} | {cpu_ratio:.2f}x |")
    lines.append("")
def rss_row(case, ours, other, target, absolute=None):
    ratio = ours / other
    ok = ratio <= limit(target) if absolute is None else ours <= absolute
    lines.append(f"| {case} | {ours} | {other} | {ratio:.2f}x | {target} | {'met' if ok else 'missed'} |")
if has("p1-display"):
    time_rows("case", [
        ("P1 Xvfb: mailprep vs bare Qt", "p1-display", "mailprep", "bare Qt", "<= 1.3x"),
        ("P1 Xvfb: mailprep vs xdg-email", "p1-display", "mailprep", "xdg-email", "<= 0.2x"),
        ("P1 no display (dry run): mailprep vs /bin/true", "p1-nodisplay", "mailprep", "/bin/true", "<= 3x"),
        ("P2 1M-line body vs wc -l", "p2", "mailprep body", "wc -l", "<= 2x"),
        ("P2 10,000 vs 1,000 recipients", "p2", "mailprep 10000 recipients", "mailprep 1000 recipients", "<= 10x"),
    ])
    lines.append("Context, without a display (ms): "
                 f"GIO handler lookup alone {m('p1-nodisplay', 'GIO lookup'):.1f}, "
                 f"the stand-in started directly {m('p1-nodisplay', 'stand-in'):.1f}, "
                 f"/bin/true {m('p1-nodisplay', '/bin/true'):.1f}.")
    lines.extend(["", "| memory (peak RSS) | mailprep (KiB) | other (KiB) | ratio | target | |", "|---|---|---|---|---|---|"])
    rss_row("P3 Xvfb: mailprep vs bare Qt", rss_display, rss_bare, "<= 1.2x")
    rss_row("P3 no display: mailprep (vs /bin/true)", rss_nodisplay, rss_true, "<= 8 MB", absolute=8192)
    lines.append("")
if has("s-args"):
    for index, tag in enumerate(tags):
        who = "baseline (old)" if tag else "this build"
        time_rows(f"scale, no display, {who}", [
            (f"{argument_recipients:,} `to:` parameters vs 1,000", "s-args", f"{tag}many to:", f"{tag}1000 to:", "<= 12x"),
            (f"{argument_recipients:,} `to:` parameters vs one", "s-args", f"{tag}many to:", f"{tag}one to:", "<= 3x"),
            (f"control file, {recipients:,} named recipients vs 1,000", "s-file", f"{tag}many named", f"{tag}1000 named", "<= 12x"),
            (f"control file, {recipients:,} named recipients vs one", "s-file", f"{tag}many named", f"{tag}one named", "<= 3x"),
            ("1,000,000-line body, `none`, vs `wc -l`", "s-body", f"{tag}body none", "wc -l", "<= 2x"),
            ("the same body, `none`, vs one read into a buffer of its size", "s-body", f"{tag}body none", "one read", "<= 1.5x"),
            ("the same body, dry run, vs the `none` run", "s-body", f"{tag}body dry run", f"{tag}body none", "<= 1.5x"),
            ("typical request, dry run, vs /bin/true", "s-typical", f"{tag}typical dry run", "/bin/true", "<= 2x"),
        ])
        lines.extend([f"| scale, memory (peak RSS), {who} | mailprep (KiB) | other (KiB) | ratio | target | |", "|---|---|---|---|---|---|"])
        rss_row("body, dry run, vs the `none` run", rss_print[index], rss_none[index], "<= 1.3x")
        lines.append("")
text = "\n".join(lines) + "\n"
open(out, "w").write(text)
print(text)
PY
