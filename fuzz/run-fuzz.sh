#!/usr/bin/env bash
# One bounded fuzzing run of the archive targets: about a minute in all, each target for its share
# of it one after another, each input at most 10 seconds, memory capped. Fails on any finding; the
# input that caused it is kept under the build folder and must be added to fuzz/regressions once
# the fault is mended.
# Usage: run-fuzz.sh BUILD_FOLDER SEED_CORPUS DICTIONARY FUZZER...
set -euo pipefail
build=$(realpath "$1") seeds=$(realpath "$2") dict=$(realpath "$3")
shift 3
fuzzers=()
for fuzzer in "$@"; do fuzzers+=("$(realpath "$fuzzer")"); done
[ "${#fuzzers[@]}" -gt 0 ] || { echo "usage: run-fuzz.sh BUILD_FOLDER SEED_CORPUS DICTIONARY FUZZER..."; exit 2; }
seconds=${ORV2_FUZZ_SECONDS:-60}
share=$(( seconds / ${#fuzzers[@]} ))
[ "$share" -ge 1 ] || share=1

findings="$build/findings"
mkdir -p "$findings"

# The targets make and remove their temporary folders below the working folder: a folder of its
# own in memory where there is one (file operations on a busy disk would slow them several times).
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  run=$(mktemp -d /dev/shm/orv2-fuzz.XXXXXX)
else
  rm -rf "$build/run"
  mkdir -p "$build/run"
  run="$build/run"
fi
trap 'rm -rf "$run"' EXIT
cd "$run"

# AddressSanitizer keeps freed blocks in quarantine (256 MB by default): a smaller one keeps the
# process well below the memory limit, so only the target's own use can reach it.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=64"

status=0
for fuzzer in "${fuzzers[@]}"; do
  name=$(basename "$fuzzer")
  # New inputs collect in a corpus of the build folder per target (kept between runs, so coverage
  # grows); the seeds in the repository are only read.
  work="$build/corpus-work-$name"
  mkdir -p "$work"
  echo "run-fuzz: $name for $share seconds"
  "$fuzzer" "$work" "$seeds" \
    -dict="$dict" -max_len=4096 -len_control=20 \
    -max_total_time="$share" -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=128 \
    -artifact_prefix="$findings/$name-" -print_final_stats=1 || status=$?
  [ "$status" -eq 0 ] || break
done

left=$(find "$run" -mindepth 1 -maxdepth 1 | head -n 5)
if [ -n "$left" ]; then
  echo "run-fuzz: the targets left files behind in $run:"
  echo "$left"
  [ "$status" -ne 0 ] || status=1
fi
if [ "$status" -ne 0 ]; then
  echo "run-fuzz: FINDING (exit $status). The input is in $findings/;"
  echo "run-fuzz: mend the fault, then copy the input into fuzz/regressions/ so every run replays it."
fi
exit "$status"
