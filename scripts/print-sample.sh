#!/bin/sh
# Installs what the build needs, builds the plug-in and the host, prints the
# built-in sample job to sample.pxl (or the file given) and lists the end of
# what it wrote.  Fails when the job fails or its output does not decode.
set -eu
cd "$(dirname "$0")/.."

"$(pwd)/scripts/install-deps.sh"

OUT=${1:-sample.pxl}
JOBS=$(nproc 2>/dev/null || echo 4)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$JOBS" --target xlprint qvk6r507
build/bin/xlprint -o "$OUT"
build/bin/xlprint --list "$OUT" > "$OUT.lst"
tail -n 8 "$OUT.lst"
echo "listing: $OUT.lst"
