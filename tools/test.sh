#!/usr/bin/env bash
# Sets up, builds and runs every test suite of kitepost: unit tests, the fake
# Google's own tests, integration tests against the real binary, and browser
# tests of the page. Runs them inside a private D-Bus session with an unlocked
# keyring and a private X display. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash tools/setup.sh
cmake -S . -B build -DKITEPOST_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)"

if [ -z "${KITEPOST_IN_SESSION:-}" ]; then
  export KITEPOST_IN_SESSION=1
  exec dbus-run-session -- bash "$0" "$@"
fi

work=$(mktemp -d)
trap 'kill ${xvfb_pid:-} ${keyring_pid:-} 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME=$work/home XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# A keyring of our own: an empty password would create no login keyring.
printf %s kitepost-test | gnome-keyring-daemon --unlock --components=secrets >"$work/keyring.env" 2>/dev/null &
keyring_pid=$!
for _ in $(seq 100); do
  owner=$(gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
    -m org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null || true)
  [ "$owner" = "(true,)" ] && break
  sleep 0.1
done
[ "${owner:-}" = "(true,)" ] || { echo "the keyring did not start" >&2; exit 1; }

# A display of our own, numbered by the server so runs never collide.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")

export KITEPOST_BIN=$root/build/kitepost
status=0
echo "== unit tests"
ctest --test-dir build --output-on-failure -j"$(nproc)" || status=1

suites=()
for d in tests/unit tests/fakegoogle tests/integration tests/page; do
  compgen -G "$d/*.test.mjs" >/dev/null && suites+=("$d")
done
if ((${#suites[@]})); then
  echo "== node suites: ${suites[*]}"
  files=()
  for d in "${suites[@]}"; do files+=("$d"/*.test.mjs); done
  node --test --test-concurrency=4 "${files[@]}" || status=1
fi
exit $status
