#!/usr/bin/env bash
# One bounded fuzzing run of the archive target: about a minute, each input at most 10 seconds,
# memory capped. Fails on any finding; the input that caused it is kept under the build folder
# and must be added to fuzz/regressions once the fault is mended.
# Usage: run-fuzz.sh ARCHIVE_FUZZ BUILD_FOLDER SEED_CORPUS DICTIONARY
set -euo pipefail
fuzzer=$(realpath "$1") build=$(realpath "$2") seeds=$(realpath "$3") dict=$(realpath "$4")
seconds=${ORV2_FUZZ_SECONDS:-60}

# New inputs collect in a corpus of the build folder (kept between runs, so coverage grows);
# the seeds in the repository are only read.
work="$build/corpus-work"
findings="$build/findings"
mkdir -p "$work" "$findings"

# The target makes and removes its temporary folders below the working folder: a folder of its
# own in memory where there is one (file operations on a busy disk would slow it several times).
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
"$fuzzer" "$work" "$seeds" \
  -dict="$dict" -max_len=4096 -len_control=20 \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=128 \
  -artifact_prefix="$findings/" -print_final_stats=1 || status=$?

left=$(find "$run" -mindepth 1 -maxdepth 1 | head -n 5)
if [ -n "$left" ]; then
  echo "run-fuzz: the target left files behind in $run:"
  echo "$left"
  [ "$status" -ne 0 ] || status=1
fi
if [ "$status" -ne 0 ]; then
  echo "run-fuzz: FINDING (exit $status). The input is in $findings/;"
  echo "run-fuzz: mend the fault, then copy the input into fuzz/regressions/ so every run replays it."
fi
exit "$status"
