#!/usr/bin/env bash
# Sets up, builds and starts kitepost. With a Google OAuth client (client.json
# in the project folder, copied beside the executable, or the build-time
# setting KITEPOST_CLIENT_JSON) it runs the real thing; without one it starts
# a local demo on the project's fake Google endpoints.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
# The program a user runs: never with the tests' hook into its page.
cmake -S . -B build -DKITEPOST_TEST_HOOKS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target kitepost

if [ -f client.json ]; then
  install -m 600 client.json build/client.json
fi
if [ -f build/client.json ] || grep -qs '^KITEPOST_CLIENT_JSON:FILEPATH=.\+' build/CMakeCache.txt; then
  exec build/kitepost "$@"
fi

# The demo keeps its sign-ins in a keyring of its own, in a private session.
source tools/session.sh
in_private_session "$0" "$@"
keyring=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$keyring"' EXIT
start_keyring "$keyring"
node tools/demo.mjs
