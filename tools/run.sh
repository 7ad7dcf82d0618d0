#!/usr/bin/env bash
# Installs what is missing, builds the explorer and the recorder
# (build/release/quillmere and build/release/tools/quillmere-record) and
# launches the explorer.  Arguments are passed on to quillmere (try --help
# or --window).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh"
cmake -S "$top" -B "$top/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build/release" --parallel "$(nproc)" --target quillmere quillmere-record
exec "$top/build/release/quillmere" "$@"
