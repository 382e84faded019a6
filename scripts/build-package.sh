#!/usr/bin/env bash
# Builds Zentrova's Debian package: configures the build folder for /usr, builds it, and runs CPack.
# Prints the package's path on standard output; everything else goes to standard error.
#   scripts/build-package.sh              in ./build, the folder ./run and ./test use
#   ZENTROVA_BUILD_DIR=dir scripts/build-package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh >&2
build_dir=${ZENTROVA_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build_dir" >&2
rm -f "$build_dir"/zentrova_*.deb
(cd "$build_dir" && cpack -G DEB) >&2
realpath "$build_dir"/zentrova_*.deb
