#!/usr/bin/env bash
# Builds the replay fuzzer and its seeds in <build-dir> and runs it for
# <seconds>. A build folder that is not configured yet is configured with
# clang. Crashes land in <build-dir>/fuzz-artifacts/.
#   tembrook/fuzz/run.sh <build-dir> <seconds>
set -euo pipefail
build=${1:?usage: run.sh <build-dir> <seconds>}
seconds=${2:?usage: run.sh <build-dir> <seconds>}
root=$(cd "$(dirname "$0")/../.." && pwd)

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORVANE_FUZZ=ON -DQUORVANE_BUILD_APP=OFF -DQUORVANE_BUILD_WEB=OFF \
    -DQUORVANE_BUILD_TESTS=OFF -DQUORVANE_BUILD_BENCH=OFF
fi
cmake --build "$build" --target tembrook_fuzz_replay tembrook_fuzz_seeds -j "${JOBS:-$(nproc)}"

seeds="$build/fuzz-seeds/tembrook-replay"
corpus="$build/fuzz-corpus/tembrook-replay"
artifacts="$build/fuzz-artifacts/"
mkdir -p "$seeds" "$corpus" "$artifacts"
"$build/tembrook/fuzz/tembrook_fuzz_seeds" "$seeds"

"$build/tembrook/fuzz/tembrook_fuzz_replay" -max_total_time="$seconds" -max_len=65536 \
  -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts" \
  "$corpus" "$seeds"
