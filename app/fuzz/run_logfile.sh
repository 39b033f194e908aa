#!/usr/bin/env bash
# Runs the log reader's fuzzer for a bounded time.
#   run_logfile.sh <build-dir> <seconds>
# <build-dir> is a build configured with clang and -DQUORVANE_FUZZ=ON. The
# target is built first; the corpus grows in <build-dir>/logfile_fuzz_corpus,
# seeded from the logs beside this script. Exits non-zero when the
# fuzzer finds a crash, a leak or a timeout.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 <build-dir> <seconds>" >&2
  exit 2
fi
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)

cmake --build "$build" --target logfile_fuzz -j "${QUORVANE_JOBS:-$(nproc)}"
bin=$(find "$build" -name logfile_fuzz -type f -perm -u+x | head -n 1)
if [ -z "$bin" ]; then
  echo "logfile_fuzz not found in $build" >&2
  exit 1
fi

corpus="$build/logfile_fuzz_corpus"
artifacts="$build/logfile_fuzz_artifacts"
mkdir -p "$corpus" "$artifacts"

# A smaller quarantine than the default keeps ASan's handling of the many
# small allocations of every parse from dominating the run time (about a
# third more inputs a second); use-after-free is still caught.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16}

"$bin" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
  -dict="$here/logfile.dict" -artifact_prefix="$artifacts/" -print_final_stats=1 \
  "$corpus" "$here/logfile_corpus"
