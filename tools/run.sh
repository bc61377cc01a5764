#!/usr/bin/env bash
# Sets up, builds and starts kitepost. With a Google OAuth client (client.json
# in the project folder, copied beside the executable, or the build-time
# setting KITEPOST_CLIENT_JSON) it runs the real thing; without one it starts
# a local demo on the project's fake Google endpoints.
#
# It says one short line per step; what the steps print goes to a log that is
# shown only when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."

log=$(mktemp "${TMPDIR:-/tmp}/kitepost-run.XXXXXX")
cleanup=(rm -f "$log")
trap '"${cleanup[@]}"' EXIT

step() { printf '  %s\n' "$1"; }
failed() {
  printf '  실패했습니다. 마지막 출력:\n' >&2
  tail -n 40 "$log" >&2
  exit 1
}
quietly() { "$@" >>"$log" 2>&1 || failed; }

step "의존성 확인"
quietly bash tools/setup.sh

step "빌드 중 (1/2) · 구성"
# The program a user runs: never with the tests' hook into its page.
quietly cmake -S . -B build -DKITEPOST_TEST_HOOKS=OFF

# The compiler's progress on the step's own line, counting up (on a terminal).
if [ -t 1 ]; then printf '  빌드 중 (2/2)'; else step "빌드 중 (2/2)"; fi
built=1
cmake --build build -j"$(nproc)" --target kitepost 2>&1 | while IFS= read -r line; do
  printf '%s\n' "$line" >>"$log"
  if [ -t 1 ] && [[ $line =~ ^\[\ *([0-9]+)%\] ]]; then printf '\r  빌드 중 (2/2) · %s%%' "${BASH_REMATCH[1]}"; fi
done || built=0
if [ -t 1 ]; then printf '\r\033[K  빌드 중 (2/2)\n'; fi
[ "$built" = 1 ] || failed

if [ -f client.json ]; then
  install -m 600 client.json build/client.json
fi
if [ -f build/client.json ] || grep -qs '^KITEPOST_CLIENT_JSON:FILEPATH=.\+' build/CMakeCache.txt; then
  step "kitepost 시작"
  rm -f "$log"
  exec build/kitepost "$@"
fi

# The demo runs on the user's own session bus, so its tray icons reach the
# desktop; its sign-ins go into the keyring there under names of its own,
# removed when it ends. Only where there is no session bus with a keyring
# does it get a private bus and keyring, whose chatter goes to the log. A bus
# counts only when the session names one: asking D-Bus otherwise would start
# a new one for the display, with a locked keyring that nobody answers.
own_bus() {
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ] || return 1
  local m
  for m in ListNames ListActivatableNames; do
    gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus -m "org.freedesktop.DBus.$m" 2>/dev/null |
      grep -q "'org.freedesktop.secrets'" && return 0
  done
  return 1
}
if ! own_bus; then
  source tools/session.sh
  keyring=$(mktemp -d)
  address=$(DBUS_SESSION_BUS_ADDRESS= dbus-daemon --session --fork --print-address=1 --print-pid=3 3>"$keyring/pid" 2>>"$log") || failed
  export DBUS_SESSION_BUS_ADDRESS=$address
  cleanup=(bash -c 'kill "$(cat "$1/pid")" 2>/dev/null; rm -rf "$1" "$2"' _ "$keyring" "$log")
  quietly start_keyring "$keyring"
fi

step "데모 시작"
status=0
node tools/demo.mjs || status=$?
exit $status
