#!/bin/sh
# A whole photo page through xlprint and through Ghostscript's PCL XL
# device, timed in turn in the same run: one A4 600 dpi page holding a
# full-page photograph (4600 x 6600 pixels by default, 30.4 MP), placed at
# the same rectangle by both.  Prints the medians of wall time, peak memory
# and stream bytes of every job, and the medians of the ratios xlprint/gs
# taken round by round, and each stream's SHA-256 (the same in every round,
# since xlprint runs with --reproducible), so that a change that must not
# change the output can be checked on this page too.
#   sh bench/xlprint_vs_gs.sh [ROUNDS] [WIDTH HEIGHT]
# The pass-through job is printed with JPEGEnable "Best": the photo is then
# never refitted to half the device resolution (only "Auto" and "Maximum"
# do that), so the JPEG handed over whole goes out as it is.
# Builds in build-bench/ (Release with the benchmarks) and installs
# Ghostscript from Debian's packages when it is missing.  With KEEP=DIR the
# last round's streams are left in DIR, one file per job.
set -eu
cd "$(dirname "$0")/.."
ROUNDS=${1:-5}
W=${2:-4600}
H=${3:-6600}
BUILD=build-bench

"$(pwd)/scripts/install-deps.sh"
if ! command -v gs >/dev/null 2>&1; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends ghostscript
fi
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD" -j "${BUILD_JOBS:-$(nproc 2>/dev/null || echo 4)}" --target xlprint qvk6r507 photofile >/dev/null

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$BUILD/bin/photofile" "$W" "$H" "$WORK/photo.jpg" 7 90

# The photo at 1:1 in 600 dpi device pixels, centred on the A4 portrait
# page (4960 x 7015 pixels).
X0=$(( (4960 - W) / 2 )); Y0=$(( (7015 - H) / 2 ))
X1=$(( X0 + W )); Y1=$(( Y0 + H ))

job() {  # NAME  PASSTHROUGH  JPEGENABLE
  cat > "$WORK/$1.toml" <<TOML
[job]
document = "Full-page photo"
user = "bench"
application = "PHOTOVIEW.EXE"
spool = "raw"
paper = "A4"
orientation = "portrait"
resolution = 600
capabilities = { JPEGPassthrough = "$2" }
features = { JPEGEnable = "$3" }

[[page]]

[[page.draw]]
call = "StretchBlt"
image = "$WORK/photo.jpg"
rect = [$X0, $Y0, $X1, $Y1]
TOML
}
job jpegrows disabled Auto
job lossless disabled None
job passthrough enabled Best

# The same rectangle in PostScript points (72 / 600 of a pixel), measured
# from the page's lower left corner; the photo is read through DCTDecode.
cat > "$WORK/photo.ps" <<PS
%!PS
<< /PageSize [595.28 841.89] >> setpagedevice
/DeviceRGB setcolorspace
$X0 72 mul 600 div  841.89 $Y1 72 mul 600 div sub  translate
$W 72 mul 600 div  $H 72 mul 600 div  scale
<< /ImageType 1 /Width $W /Height $H /BitsPerComponent 8
   /Decode [0 1 0 1 0 1] /ImageMatrix [$W 0 0 -$H 0 $H]
   /DataSource ($WORK/photo.jpg) (r) file /DCTDecode filter >> image
showpage
PS

python3 - "$ROUNDS" "$WORK" "$BUILD/bin/xlprint" "$W" "$H" "${KEEP:-}" <<'PY'
import hashlib, os, resource, shutil, statistics, subprocess, sys, time

rounds, work, xlprint, w, h = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
keep = sys.argv[6]
printer = os.path.join(os.getcwd(), "examples", "printer.toml")

def measure(cmd, out):
    # A fresh interpreter per job, so that the children's peak is this job's.
    code = ("import resource,subprocess,sys,time\n"
            "t=time.monotonic()\n"
            "subprocess.run(sys.argv[1:],check=True,stdout=subprocess.DEVNULL,stderr=subprocess.DEVNULL)\n"
            "print(time.monotonic()-t, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")
    r = subprocess.run([sys.executable, "-c", code] + cmd, check=True, capture_output=True, text=True)
    secs, kb = r.stdout.split()
    with open(out, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    return float(secs), int(kb) * 1024, os.path.getsize(out), digest

jobs = {
    "xlprint bitmap, JPEG rows": lambda o: [xlprint, "--printer", printer, "--job", f"{work}/jpegrows.toml", "-o", o, "--quiet", "--reproducible"],
    "xlprint bitmap, lossless": lambda o: [xlprint, "--printer", printer, "--job", f"{work}/lossless.toml", "-o", o, "--quiet", "--reproducible"],
    "xlprint JPEG pass-through": lambda o: [xlprint, "--printer", printer, "--job", f"{work}/passthrough.toml", "-o", o, "--quiet", "--reproducible"],
    "gs pxlcolor -r600 CompressMode=2": lambda o: ["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", f"--permit-file-read={work}/",
                                                    "-sDEVICE=pxlcolor", "-r600", "-dCompressMode=2", f"-sOutputFile={o}", f"{work}/photo.ps"],
}
files = {name: f"job{i}.pxl" for i, name in enumerate(jobs)}
results = {name: [] for name in jobs}
for _ in range(rounds):
    for name, cmd in jobs.items():
        out = f"{work}/{files[name]}"
        results[name].append(measure(cmd(out), out))
if keep:
    os.makedirs(keep, exist_ok=True)
    for name, file in files.items():
        shutil.copy(f"{work}/{file}", os.path.join(keep, file))

mib = 1024 * 1024
decoded = w * h * 4
print(f"full-page photo {w} x {h} ({w * h / 1e6:.1f} MP, decoded BGRA {decoded / mib:.0f} MiB), "
      f"A4 600 dpi, medians of {rounds} rounds")
print(f"{'job':36s} {'wall s':>8s} {'peak MiB':>9s} {'stream bytes':>13s} {'wall/gs':>8s} {'peak/gs':>8s} {'peak/decoded':>13s}")
gs = results["gs pxlcolor -r600 CompressMode=2"]
for name, runs in results.items():
    wall = statistics.median(r[0] for r in runs)
    peak = statistics.median(r[1] for r in runs)
    size = statistics.median(r[2] for r in runs)
    wr = statistics.median(r[0] / g[0] for r, g in zip(runs, gs))
    pr = statistics.median(r[1] / g[1] for r, g in zip(runs, gs))
    print(f"{name:36s} {wall:8.3f} {peak / mib:9.1f} {size:13.0f} {wr:8.2f} {pr:8.2f} {peak / decoded:13.2f}")
print("stream SHA-256 (the last round's; * when the rounds differ):")
for name, runs in results.items():
    digests = {r[3] for r in runs}
    print(f"  {name:36s} {runs[-1][3]}{' *' if len(digests) > 1 else ''}")
print("targets: JPEG rows wall/gs <= 1.0 (aim 0.5), pass-through wall/gs <= 0.5,")
print("         bitmap peak/decoded <= 1.5, pass-through peak < 40 MiB")
PY
