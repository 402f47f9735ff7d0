#!/bin/sh
# Installs the Debian packages that the build and the tests need.  Safe to
# run again: when every package is present nothing is fetched.
set -eu

PACKAGES="build-essential cmake ninja-build pkg-config git \
  libgtest-dev libgmock-dev googletest libbenchmark-dev \
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libturbojpeg0-dev \
  libxml2-dev uuid-dev libssl-dev libfreetype-dev libfontconfig-dev \
  libtomlplusplus-dev libcli11-dev \
  fonts-dejavu-core fonts-dejavu-extra fonts-droid-fallback liblcms2-dev"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "installing:$missing"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
