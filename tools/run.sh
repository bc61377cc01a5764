#!/usr/bin/env bash
# Sets up, builds and starts kitepost. With a Google OAuth client (client.json
# in the project folder, copied beside the executable, or the build-time
# setting KITEPOST_CLIENT_JSON) it runs the real thing; without one it starts
# a local demo on the project's fake Google endpoints.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target kitepost

if [ -f client.json ]; then
  install -m 600 client.json build/client.json
fi
if [ -f build/client.json ] || grep -qs '^KITEPOST_CLIENT_JSON:FILEPATH=.\+' build/CMakeCache.txt; then
  exec build/kitepost "$@"
fi

# The demo keeps its sign-ins in a keyring of its own, in a private session.
if [ -z "${KITEPOST_DEMO_SESSION:-}" ]; then
  export KITEPOST_DEMO_SESSION=1
  exec dbus-run-session -- bash "$0" "$@"
fi
keyring=$(mktemp -d)
trap 'rm -rf "$keyring"' EXIT
printf %s kitepost-demo | HOME=$keyring XDG_DATA_HOME=$keyring gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 &
for _ in $(seq 100); do
  [ "$(gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
      -m org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null)" = "(true,)" ] && break
  sleep 0.1
done
node tools/demo.mjs
