#!/usr/bin/env bash
# Sets up, builds and starts kitepost. The OAuth client comes from client.json
# in the project folder (copied beside the executable) or from the build-time
# setting KITEPOST_CLIENT_JSON.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target kitepost
[ -f client.json ] && install -m 600 client.json build/client.json
exec build/kitepost "$@"
