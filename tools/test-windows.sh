#!/usr/bin/env bash
# Cross-builds kitepost for 64-bit Windows (MinGW-w64) and runs its tests
# under Wine in a Wine prefix of its own: the unit tests through ctest (Wine
# is the build's CMAKE_CROSSCOMPILING_EMULATOR) and the integration suites
# against kitepost.exe --serve through tests/support/win32/kitepost. Exits
# non-zero when anything fails. Called as tools/test.sh --windows.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-windows

bash tools/setup.sh --windows
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DKITEPOST_WERROR=ON -DKITEPOST_BENCH=OFF >/dev/null
cmake --build "$build" -j"${KITEPOST_JOBS:-$(nproc)}"

work=$(mktemp -d)
export WINEPREFIX=$work/wine WINEDEBUG=-all
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# One wineserver for the whole run, so no test races its start; then a fresh
# prefix, without the offers to install Mono and Gecko.
mkdir -p "$WINEPREFIX"
wineserver -p
WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1
# The Downloads known folder follows %KITEPOST_DOWNLOADS%, which the wrapper
# sets per installation (Wine resolves %USERPROFILE% to its own profile).
wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' \
  /v '{374DE290-123F-4565-9164-39C4925E467B}' /t REG_EXPAND_SZ /d '%KITEPOST_DOWNLOADS%' /f >/dev/null 2>&1

status=0
echo "== unit tests (Windows, under Wine)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" || status=1

echo "== integration suites (kitepost.exe under Wine)"
KITEPOST_BIN=$root/tests/support/win32/kitepost KITEPOST_WINDOWS_BUILD=$build \
  node --test --test-concurrency=4 tests/integration/*.test.mjs || status=1
exit $status
