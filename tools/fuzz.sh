#!/usr/bin/env bash
# Builds the libFuzzer targets (Debian's clang, with AddressSanitizer and
# UBSan) and runs each for the given number of seconds (default 60):
#   tools/fuzz.sh [SECONDS] [TARGET...]
# The seed corpus is tests/fuzz/corpus/<target>/; what a run learns goes to a
# scratch corpus beside the build, never into the repository. A finding
# (crash, sanitizer report, failed property) leaves its input in
# build-fuzz/findings/<target>/ and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(json_dom json_stream query names numbers http_head token_answer release_manifest)

if [ -z "${KITEPOST_SKIP_SETUP:-}" ]; then bash tools/setup.sh; fi
cxx=$(command -v clang++-16 || command -v clang++)
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER="$cxx" -DKITEPOST_FUZZ=ON -DKITEPOST_TESTS=OFF \
  -DKITEPOST_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"${KITEPOST_JOBS:-6}" --target $(printf 'fuzz_%s ' "${targets[@]}") >/dev/null

status=0
for t in "${targets[@]}"; do
  learned=build-fuzz/corpus/$t findings=build-fuzz/findings/$t
  mkdir -p "$learned" "$findings"
  echo "== fuzz $t for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      build-fuzz/tests/fuzz/fuzz_$t -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings/" \
      "$learned" "tests/fuzz/corpus/$t" 2>"build-fuzz/$t.log"; then
    echo "!! $t: finding in $findings (log: build-fuzz/$t.log)"; tail -30 "build-fuzz/$t.log"; status=1
  else
    grep -E '^stat::number_of_executed_units|^stat::new_units_added' "build-fuzz/$t.log" | tr '\n' ' '; echo
  fi
done
exit $status
