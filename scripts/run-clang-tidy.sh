#!/usr/bin/env bash
# Runs clang-tidy with the tree's .clang-tidy over every source file of the project, using the compile
# commands of a build made with clang (CMAKE_EXPORT_COMPILE_COMMANDS=ON; its precompiled headers and Qt's
# generated files must be built). Prints each finding and fails when there is one.
#   scripts/run-clang-tidy.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: scripts/run-clang-tidy.sh BUILD_DIR}
[[ -f $build/compile_commands.json ]] || { echo "$build has no compile_commands.json" >&2; exit 1; }
root=$(pwd)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
run-clang-tidy -p "$build" -j "$(nproc)" -quiet "^$root/(core|cli|store|host|app|sources|tests|bench)/.*\.cpp\$" >"$log" 2>&1 ||
    status=$?
# Only the findings and the files they are in; clang-tidy's own chatter ("N warnings generated") is left out.
if grep -E '(warning|error):' "$log" | sed 's/\x1b\[[0-9;]*m//g' | sort -u; then status=1; fi
exit "$status"
