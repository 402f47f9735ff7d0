#!/bin/sh
# Speed and memory of the host on the photo job at 600 dpi: megapixels of
# page area per second and the stream's bytes, then the peak resident
# memory of a 1-page and a 10-page job (the 10-page peak should stay within
# 1.1 times the 1-page peak, as the spool file is written as it comes).
#   sh bench/xlprint_bench.sh [BUILD_DIR]
set -eu
cd "$(dirname "$0")/.."
BUILD=${1:-build}
XLPRINT="$BUILD/bin/xlprint"
[ -x "$XLPRINT" ] || { echo "build first: $XLPRINT is missing" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The photo job's page, repeated: one page and ten pages.
head -n $(grep -n '^\[\[page\]\]' examples/photo.toml | head -1 | cut -d: -f1) examples/photo.toml \
  | sed '$d' > "$WORK/head.toml"
sed -n '/^\[\[page\]\]/,$p' examples/photo.toml > "$WORK/page.toml"
cp "$WORK/head.toml" "$WORK/photo1.toml"; cat "$WORK/page.toml" >> "$WORK/photo1.toml"
cp "$WORK/head.toml" "$WORK/photo10.toml"
for i in 1 2 3 4 5 6 7 8 9 10; do cat "$WORK/page.toml" >> "$WORK/photo10.toml"; done

# Runs one job and prints: seconds, bytes, peak resident kilobytes.
run() {
  python3 - "$XLPRINT" "$1" "$2" <<'PY'
import resource, subprocess, sys, time
xlprint, job, out = sys.argv[1:4]
start = time.monotonic()
subprocess.run([xlprint, "--job", job, "-o", out, "--quiet", "--reproducible"], check=True,
               stderr=subprocess.DEVNULL)
seconds = time.monotonic() - start
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
import os
print(f"{seconds:.3f} {os.path.getsize(out)} {peak}")
PY
}

# A4 landscape at 600 dpi: 7016 x 4961 pixels a page.
PAGE_MP=34.81
set -- $(run "$WORK/photo1.toml" "$WORK/p1.pxl")
S1=$1 B1=$2 M1=$3
set -- $(run "$WORK/photo10.toml" "$WORK/p10.pxl")
S10=$1 B10=$2 M10=$3
python3 - "$S1" "$B1" "$M1" "$S10" "$B10" "$M10" "$PAGE_MP" <<'PY'
import sys
s1, b1, m1, s10, b10, m10, mp = sys.argv[1:8]
s1, s10, mp = float(s1), float(s10), float(mp)
print(f"photo job, 1 page:   {mp / s1:8.1f} MP/s of page area, {b1} bytes, peak {int(m1) // 1024} MB")
print(f"photo job, 10 pages: {10 * mp / s10:8.1f} MP/s of page area, {b10} bytes, peak {int(m10) // 1024} MB")
print(f"peak of 10 pages / peak of 1 page: {int(m10) / int(m1):.2f} (goal: at most 1.10)")
PY
