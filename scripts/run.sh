#!/usr/bin/env bash
# Builds sdlsim (optimised) and starts it stand-alone on the console.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target sdlsim
exec build/release/app/sdlsim "$@"
