#!/usr/bin/env bash
# Cross-builds kitepost for 64-bit Windows (MinGW-w64) and runs its tests
# under Wine in a Wine prefix of its own: the unit tests through ctest (Wine
# is the build's CMAKE_CROSSCOMPILING_EMULATOR), the integration suites
# against kitepost.exe --serve through tests/support/win32/kitepost, and the
# desktop suites against its windows on a display of its own. Exits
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
xvfb=
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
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

# The registry on disk: the desktop tests copy this prefix for each test.
wineserver -k; wineserver -w || true; wineserver -p

# A display of our own for the desktop tests' windows (never a fixed number:
# other sessions share the machine).
exec 9> "$work/display"
Xvfb -displayfd 9 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 </dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$work/display")

status=0
echo "== unit tests (Windows, under Wine)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" || status=1

echo "== integration suites (kitepost.exe under Wine)"
KITEPOST_BIN=$root/tests/support/win32/kitepost KITEPOST_WINDOWS_BUILD=$build \
  node --test --test-concurrency=4 tests/integration/*.test.mjs || status=1

echo "== desktop suites (kitepost.exe's windows under Wine, the tests' WebView2 runtime)"
KITEPOST_BIN=$root/tests/support/win32/kitepost KITEPOST_WINDOWS_BUILD=$build \
  node --test --test-concurrency=4 tests/desktop/win32/*.test.mjs || status=1
exit $status
