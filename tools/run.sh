#!/usr/bin/env bash
# Installs what is missing, builds the explorer and launches it.
# Arguments are passed on to quillmere (try --help or --window).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh"
cmake -S "$top" -B "$top/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build/release" --parallel "$(nproc)" --target quillmere
exec "$top/build/release/quillmere" "$@"
