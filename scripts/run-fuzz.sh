#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build (cmake -DZENTROVA_FUZZ=ON, clang) for the given seconds each, two
# at a time: first over its regression inputs, then fuzzing from a corpus seeded with the project's calendars.
#   scripts/run-fuzz.sh BUILD_DIR SECONDS [TARGET...]
# Fails when a target crashes; the input that did it is left in BUILD_DIR/fuzz-artifacts/TARGET/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?build folder}
seconds=${2:?seconds per target}
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(ics_parser_fuzz date_readers_fuzz recurrence_sentence_fuzz export_pipeline_fuzz)

seed_calendars() {
    cp tests/fuzz/corpus/* "$1"/
    cp tests/golden/*.ics "$1"/
    find tests/fixtures -name '*.ics' -exec cp {} "$1"/ \;
}

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Runs one target; its messages start with its name, since two run at once.
fuzz_one() {
    local target=$1
    local corpus="$build/fuzz-corpus/$target"
    local artifacts="$build/fuzz-artifacts/$target/"
    mkdir -p "$corpus" "$artifacts"
    case $target in
        ics_parser_fuzz | export_pipeline_fuzz) seed_calendars "$corpus" ;;
        *) cp "tests/fuzz/seeds/${target%_fuzz}"/* "$corpus"/ ;;
    esac
    local regressions="tests/fuzz/regressions/$target"
    if [ -d "$regressions" ]; then
        "$build/tests/fuzz/$target" -runs=1 "$regressions"/* >/dev/null 2>&1 ||
            { echo "$target: a regression input fails again" >&2; return 1; }
    fi
    echo "== $target: ${seconds}s" >&2
    "$build/tests/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 -dict=tests/fuzz/ics.dict \
        -artifact_prefix="$artifacts" -timeout=20 -rss_limit_mb=2048 "$corpus" 2>"$build/fuzz-$target.log" ||
        { echo "$target: FAILED" >&2; tail -n 60 "$build/fuzz-$target.log" >&2; return 1; }
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|cov: ' "$build/fuzz-$target.log" | tail -n 3 |
        sed "s/^/$target: /" >&2
}

# Two targets at a time (ZENTROVA_FUZZ_JOBS to change it): each fuzzer is one process on one core.
at_once=${ZENTROVA_FUZZ_JOBS:-2}
running=0
failed=0
for target in "${targets[@]}"; do
    if [ "$running" -ge "$at_once" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
    fuzz_one "$target" &
    running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done
exit "$failed"
