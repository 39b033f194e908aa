#!/usr/bin/env bash
# Start-up measurements of the windowed program, under a virtual X server:
#   - time from entering main() to the page's load finishing and to its first
#     painted frame (startup_probe, RUNS runs; the first run also pays for a
#     cold file cache),
#   - resident memory of the idle program (quorvane and its WebKit helper
#     processes) IDLE seconds after start,
#   - size of the embedded table against the raw build folder.
# Usage: app/bench/startup.sh [build-dir]   (RUNS=5 IDLE=10 by default)
set -euo pipefail
build=${1:-build}
runs=${RUNS:-5}
idle=${IDLE:-10}
probe="$build/app/startup_probe"
program="$build/app/quorvane"
for f in "$probe" "$program"; do
  [ -x "$f" ] || { echo "missing $f: build targets startup_probe and quorvane first" >&2; exit 1; }
done

inner=$(mktemp)
home=$(mktemp -d)
trap 'rm -rf "$inner" "$home"' EXIT
cat > "$inner" <<INNER
set -euo pipefail
for i in \$(seq $runs); do "$probe"; done
# An empty home: the watcher finds no game files and stops; the window idles.
HOME="$home" "$program" > /dev/null 2>&1 &
pid=\$!
sleep $idle
rss() { awk '/VmRSS/ {print \$2}' /proc/\$1/status 2>/dev/null || echo 0; }
# Proportional set size: shared library pages split between the processes.
pss() { awk '/^Pss:/ {print \$2}' /proc/\$1/smaps_rollup 2>/dev/null || echo 0; }
main=\$(rss \$pid)
total=\$main
main_pss=\$(pss \$pid)
total_pss=\$main_pss
for child in \$(pgrep -P \$pid); do
  total=\$((total + \$(rss \$child)))
  total_pss=\$((total_pss + \$(pss \$child)))
done
echo "{\"idle_rss_kib\": \$main, \"idle_rss_with_webkit_processes_kib\": \$total," \
     "\"idle_pss_kib\": \$main_pss, \"idle_pss_with_webkit_processes_kib\": \$total_pss}"
kill \$pid
wait \$pid 2>/dev/null || true
INNER
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$inner"
