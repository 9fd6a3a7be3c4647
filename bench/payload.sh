#!/usr/bin/env bash
# Payload benchmarks, run by hand (they take a few minutes; not part of scripts/test).
#
# Builds orvpack and the plain zlib programs (Release, build/bench), then, all in one run on the
# same data, prints:
#   - extract and create of a payload of real DLLs (Wine's 64-bit PE DLLs, a few tens of MB copied
#     into a temporary folder) as ratios against the plain zlib programs and against zip/unzip;
#   - the peak resident memory of create and extract against twice the largest file;
#   - create, list and extract of 1,000, 10,000 and 100,000 small files: time per file and its
#     growth against 1,000 files (1,000 files to a folder, and all in one folder);
#   - create -j N (files compressed on N threads) against the one-core plain zlib program, and its
#     peak resident memory against N times twice the largest file;
#   - the peak resident memory of verify, cat and extract of an entry that claims far more than
#     its archive holds, and of list and verify of a table of a million tiny records;
#   - create --best beside create: archive size against zip -9's, and time at -j 1 and -j N
#     against zip -9 (one core); the load average before and after, as the machine may be shared;
#   - create --lzma: archive size against zip -9 and against xz -9e of each file; create --lzma
#     -j 2 against xz -9e of the files one by one on one core; extract of the LZMA archive against
#     xz -d of the same files one by one and against extract of the deflate archive; the peak
#     resident memory of that extract against the deflate one's.
#
# Environment: ORV2_PAYLOAD_MB (payload size, default 40), ORV2_BENCH_RUNS (runs per command,
# default 5), ORV2_SCALE_COUNTS (default "1000 10000 100000"), ORV2_FLAT_COUNTS (default the
# same; empty skips the flat layout), ORV2_BENCH_BUILD (another build folder), ORV2_BENCH_PARTS
# (the parts to run, default "base scale jobs hostile best lzma"), ORV2_BENCH_JOBS (the N of create -j N,
# default "1 2 3 4"), ORV2_BEST_JOBS (the N of the best part, default the number of processors).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${ORV2_BENCH_BUILD:-$root/build/bench}"
payload_mb=${ORV2_PAYLOAD_MB:-40}
runs=${ORV2_BENCH_RUNS:-5}
counts=${ORV2_SCALE_COUNTS:-"1000 10000 100000"}
flat_counts=${ORV2_FLAT_COUNTS-"1000 10000 100000"}
parts=" ${ORV2_BENCH_PARTS:-base scale jobs hostile best lzma} "
jobs=${ORV2_BENCH_JOBS:-"1 2 3 4"}
want() { [[ "$parts" == *" $1 "* ]]; }

for tool in zip unzip xz /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "payload.sh: $tool is missing (scripts/setup installs zip, unzip, xz and time; python3 comes with apt-get install python3)"; exit 1; }
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORV2_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target orvpack payload_extract_ref payload_create_ref -j2 >/dev/null
orvpack="$build/bin/orvpack"
extract_ref="$build/bin/payload_extract_ref"
create_ref="$build/bin/payload_create_ref"

work=$(mktemp -d "${TMPDIR:-/tmp}/orv2-payload.XXXXXX")
trap 'rm -rf "$work"' EXIT

# ---- the payload: Wine's 64-bit PE DLLs, by name, until the size is reached
dlls=""
for d in /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/wine/x86_64-windows /usr/lib64/wine/x86_64-windows; do
  if compgen -G "$d/*.dll" >/dev/null; then dlls=$d; break; fi
done
[ -n "$dlls" ] || { echo "payload.sh: no 64-bit Wine DLLs found (the wine64 package installs them)"; exit 1; }
mkdir -p "$work/payload"
total=0
largest=0
files=0
while IFS= read -r f; do
  size=$(stat -c %s "$f")
  cp "$f" "$work/payload/"
  total=$((total + size))
  files=$((files + 1))
  if [ "$size" -gt "$largest" ]; then largest=$size; fi
  if [ "$total" -ge $((payload_mb * 1024 * 1024)) ]; then break; fi
done < <(find "$dlls" -maxdepth 1 -name '*.dll' -type f | LC_ALL=C sort)

# ---- timing. The machine is shared, so each command runs $runs times, alternating with its
# reference, and the best wall-clock time and the best processor time (user + system, from the
# child's own accounting) count. The processor time is the steadier figure when others are busy.
timed() { # COMMAND...: prints "wall cpu" in seconds
  python3 -c '
import os, subprocess, sys, time
start = time.perf_counter()
child = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL)
_, status, usage = os.wait4(child.pid, 0)
wall = time.perf_counter() - start
if status != 0:
    sys.exit("payload.sh: failed: " + " ".join(sys.argv[1:]))
print("%.6f %.6f" % (wall, usage.ru_utime + usage.ru_stime))
' "$@"
}
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

declare -A wall cpu
# measure NAME PREPARE COMMAND...: one run of COMMAND after PREPARE, keeping the best times.
measure() {
  local name=$1 prepare=$2
  shift 2
  eval "$prepare"
  local w c
  read -r w c < <(timed "$@")
  [ -n "$w" ] || exit 1
  wall[$name]=$(min "${wall[$name]:-}" "$w")
  cpu[$name]=$(min "${cpu[$name]:-}" "$c")
}

orv="$work/orv.dat"
ref="$work/ref.dat"
zipfile="$work/payload.zip"
mb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
echo "payload: $files DLLs from $dlls, $(mb "$total") MB, largest file $(mb "$largest") MB"
if want base; then
# One core against one core: create -j 1.
for ((i = 0; i < runs; i++)); do
  measure create_orvpack "rm -f '$orv'" "$orvpack" create -j 1 "$orv" "$work/payload"
  measure create_zlib "rm -f '$ref'" "$create_ref" "$ref" "$work/payload"
  measure create_zip "rm -f '$zipfile'" bash -c 'cd "$1" && exec zip -9 -q -r "$2" .' - "$work/payload" "$zipfile"
  measure extract_orvpack "rm -rf '$work/x1'" "$orvpack" extract "$orv" "$work/x1"
  measure extract_zlib "rm -rf '$work/x2'" "$extract_ref" "$orv" "$work/x2"
  measure extract_unzip "rm -rf '$work/x3'" unzip -q -o "$zipfile" -d "$work/x3"
done
# The extracted files must be the payload, byte for byte.
diff -r "$work/payload" "$work/x1" >/dev/null || { echo "payload.sh: orvpack extract gave other files"; exit 1; }
diff -r "$work/payload" "$work/x2" >/dev/null || { echo "payload.sh: the zlib reference gave other files"; exit 1; }

# Peak resident memory (KiB) of one create and one extract.
rm -f "$orv"
create_kb=$(/usr/bin/time -f %M "$orvpack" create -j 1 "$orv" "$work/payload" 2>&1 >/dev/null | tail -n 1)
rm -rf "$work/x1"
extract_kb=$(/usr/bin/time -f %M "$orvpack" extract "$orv" "$work/x1" 2>&1 >/dev/null | tail -n 1)
create_ref_kb=$(/usr/bin/time -f %M "$create_ref" "$ref" "$work/payload" 2>&1 >/dev/null | tail -n 1)
rm -rf "$work/x2"
extract_ref_kb=$(/usr/bin/time -f %M "$extract_ref" "$orv" "$work/x2" 2>&1 >/dev/null | tail -n 1)

echo "archive: orvpack $(mb "$(stat -c %s "$orv")") MB, zip -9 $(mb "$(stat -c %s "$zipfile")") MB; best of $runs runs"
echo
printf "%-32s %9s %9s %9s %9s %9s %9s\n" "operation" "wall s" "ref s" "ratio" "cpu s" "ref s" "ratio"
row() {
  printf "%-32s %9.3f %9.3f %9s %9.3f %9.3f %9s\n" "$1" "${wall[$2]}" "${wall[$3]}" "$(ratio "${wall[$2]}" "${wall[$3]}")" \
    "${cpu[$2]}" "${cpu[$3]}" "$(ratio "${cpu[$2]}" "${cpu[$3]}")"
}
row "extract: orvpack / plain zlib" extract_orvpack extract_zlib
row "extract: orvpack / unzip" extract_orvpack extract_unzip
row "create: orvpack / plain zlib" create_orvpack create_zlib
row "create: orvpack / zip -9" create_orvpack create_zip
mbps() { awk -v b="$total" -v s="$1" 'BEGIN { printf "%.0f", b / 1048576 / s }'; }
echo "throughput (MB/s of uncompressed payload, wall): extract orvpack $(mbps "${wall[extract_orvpack]}")," \
  "plain zlib $(mbps "${wall[extract_zlib]}"), unzip $(mbps "${wall[extract_unzip]}");" \
  "create orvpack $(mbps "${wall[create_orvpack]}"), plain zlib $(mbps "${wall[create_zlib]}")"
echo
limit_kb=$(((2 * largest + 4 * 1024 * 1024) / 1024))
printf "%-34s %10s %10s\n" "peak resident memory" "MB" "limit MB"
printf "%-34s %10s %10s   (plain zlib program: %s MB)\n" "create" "$(mb $((create_kb * 1024)))" "$(mb $((limit_kb * 1024)))" "$(mb $((create_ref_kb * 1024)))"
printf "%-34s %10s %10s   (plain zlib program: %s MB)\n" "extract" "$(mb $((extract_kb * 1024)))" "$(mb $((limit_kb * 1024)))" "$(mb $((extract_ref_kb * 1024)))"
echo "(limit: twice the largest file plus 4 MB)"
fi

# ---- scale: many small files. "nested" puts 1,000 files in each folder; "flat" puts them all in
# one folder.
make_small() { # FOLDER COUNT PER_FOLDER
  python3 - "$@" <<'PY'
import os, sys
root, n, per = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(n):
    folder = os.path.join(root, "d%03d" % (i // per))
    if i % per == 0:
        os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%06d.txt" % i), "w") as f:
        f.write(("file %d of %d; " % (i, n)) * (3 + i % 17))
PY
}

declare -A per
# scale LAYOUT PER_FOLDER COUNTS...: per-file times of create, list and extract, and their growth.
scale() {
  local layout=$1 per_folder=$2 first="" n k r
  shift 2
  echo
  echo "$layout: microseconds per file (wall, and processor in brackets), best of $runs (1 at 100,000)"
  printf "%-14s %22s %22s %22s\n" "files" "create" "list" "extract"
  for n in "$@"; do
    local src="$work/small-$n" archive="$work/small-$n.dat"
    make_small "$src" "$n" "$per_folder"
    r=$runs
    if [ "$n" -ge 100000 ]; then r=1; fi
    unset 'wall[c]' 'wall[l]' 'wall[x]' 'cpu[c]' 'cpu[l]' 'cpu[x]'
    for ((i = 0; i < r; i++)); do
      measure c "rm -f '$archive'" "$orvpack" create "$archive" "$src"
      measure l ":" "$orvpack" list "$archive"
      measure x "rm -rf '$work/out-$n'" "$orvpack" extract "$archive" "$work/out-$n"
    done
    if [ "$(find "$work/out-$n" -type f | wc -l)" -ne "$n" ]; then
      echo "payload.sh: extract of $n files is incomplete"
      exit 1
    fi
    for k in c l x; do
      per[w$k$n]=$(awk -v s="${wall[$k]}" -v n="$n" 'BEGIN { printf "%.1f", s * 1e6 / n }')
      per[p$k$n]=$(awk -v s="${cpu[$k]}" -v n="$n" 'BEGIN { printf "%.1f", s * 1e6 / n }')
    done
    printf "%-14s %22s %22s %22s\n" "$n" "${per[wc$n]} (${per[pc$n]})" "${per[wl$n]} (${per[pl$n]})" \
      "${per[wx$n]} (${per[px$n]})"
    if [ -z "$first" ]; then first=$n; fi
    rm -rf "$src" "$work/out-$n" "$archive"
  done
  for n in "$@"; do
    if [ "$n" = "$first" ]; then continue; fi
    printf "%-14s %22s %22s %22s\n" "ratio $n/$first" \
      "$(ratio "${per[wc$n]}" "${per[wc$first]}") ($(ratio "${per[pc$n]}" "${per[pc$first]}"))" \
      "$(ratio "${per[wl$n]}" "${per[wl$first]}") ($(ratio "${per[pl$n]}" "${per[pl$first]}"))" \
      "$(ratio "${per[wx$n]}" "${per[wx$first]}") ($(ratio "${per[px$n]}" "${per[px$first]}"))"
  done
}

if want scale; then
# shellcheck disable=SC2086
scale "nested (1,000 files to a folder)" 1000 $counts
# shellcheck disable=SC2086
[ -z "$flat_counts" ] || scale "flat (all files in one folder)" 1000000 $flat_counts
fi

# ---- create on several cores: the same payload, -j N against the one-core plain zlib program.
if want jobs; then
  echo
  echo "create -j N against the one-core plain zlib program, best of $runs ($(nproc) processors here)"
  for ((i = 0; i < runs; i++)); do
    measure create_zlib "rm -f '$ref'" "$create_ref" "$ref" "$work/payload"
    for j in $jobs; do
      measure "create_j$j" "rm -f '$work/j$j.dat'" "$orvpack" create -j "$j" "$work/j$j.dat" "$work/payload"
    done
  done
  first_j=""
  printf "%-10s %9s %9s %9s %12s %10s %10s
" "N" "wall s" "ratio" "cpu s" "speed-up" "peak MB" "limit MB"
  for j in $jobs; do
    if [ -z "$first_j" ]; then first_j=$j; fi
    cmp -s "$work/j$first_j.dat" "$work/j$j.dat" || { echo "payload.sh: create -j $j gave other bytes"; exit 1; }
    rm -f "$work/jm.dat"
    kb=$(/usr/bin/time -f %M "$orvpack" create -j "$j" "$work/jm.dat" "$work/payload" 2>&1 >/dev/null | tail -n 1)
    printf "%-10s %9.3f %9s %9.3f %12s %10s %10s
" "$j" "${wall[create_j$j]}" \
      "$(ratio "${wall[create_j$j]}" "${wall[create_zlib]}")" "${cpu[create_j$j]}" \
      "$(ratio "${wall[create_j$first_j]}" "${wall[create_j$j]}")" "$(mb $((kb * 1024)))" \
      "$(mb $((j * 2 * largest + 8 * 1024 * 1024)))"
  done
  echo "(ratio: wall time against the plain zlib program's $(printf %.3f "${wall[create_zlib]}") s (processor $(printf %.3f "${cpu[create_zlib]}") s); speed-up against -j $first_j;"
  echo " limit: N times twice the largest file, plus 4 MB of finished frames waiting their turn and 4 MB; every N gave the same bytes)"
fi

# ---- hostile archives: an entry that claims far more than the file holds, and a table of a
# million tiny records. Peak resident memory of the commands that read them.
if want hostile; then
  python3 - "$work" <<'PY'
import struct, sys, zlib
work = sys.argv[1]
def archive(path, entries):  # entries: (name, frame bytes)
    size = 12 + sum(10 + len(n) + 1 for n, _ in entries)
    offset = 8 + size
    records = []
    for n, frame in entries:
        records.append(struct.pack("<H", len(n) + 1) + n + b"\0" + struct.pack("<II", offset, len(frame)))
        offset += len(frame)
    with open(path, "wb") as f:
        f.write(b"ORV\x01\x01\x00\x00\x5cRAW\0" + struct.pack("<II", size, len(entries)))
        f.write(b"".join(records))
        f.write(b"".join(frame for _, frame in entries))
# 256 MiB of zeros: a quarter of a megabyte of archive.
claim = 256 * 1024 * 1024
z = zlib.compressobj(9)
chunk = b"\0" * (1 << 20)
payload = b"".join(z.compress(chunk) for _ in range(claim >> 20)) + z.flush()
archive(work + "/claim.dat", [(b"zeros.bin", b"PAC\0" + struct.pack("<I", claim) + payload)])
# A million entries of one stored byte each.
archive(work + "/table.dat", [(b"d%03d\\f%07d" % (i // 1000, i), b"RAW\0" + struct.pack("<I", 1) + b"x")
                              for i in range(1000000)])
PY
  peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
  echo
  echo "hostile archives: peak resident memory"
  printf "%-46s %10s %12s
" "command" "peak MB" "archive MB"
  claim="$work/claim.dat"
  table="$work/table.dat"
  printf "%-46s %10s %12s
" "verify, an entry claiming 256 MiB" "$(mb $(($(peak "$orvpack" verify "$claim") * 1024)))" "$(mb "$(stat -c %s "$claim")")"
  printf "%-46s %10s %12s
" "cat, the same" "$(mb $(($(peak "$orvpack" cat "$claim" zeros.bin) * 1024)))" "$(mb "$(stat -c %s "$claim")")"
  rm -rf "$work/xc"
  printf "%-46s %10s %12s
" "extract, the same" "$(mb $(($(peak "$orvpack" extract "$claim" "$work/xc") * 1024)))" "$(mb "$(stat -c %s "$claim")")"
  rm -rf "$work/xc"
  printf "%-46s %10s %12s
" "list, a million records of one byte" "$(mb $(($(peak "$orvpack" list "$table") * 1024)))" "$(mb "$(stat -c %s "$table")")"
  printf "%-46s %10s %12s
" "verify, the same" "$(mb $(($(peak "$orvpack" verify "$table") * 1024)))" "$(mb "$(stat -c %s "$table")")"
fi

# ---- create --best beside create: sizes against zip -9, and times against zip -9 on one core
# (-j 1, and -j N on N processors, where only the wall-clock time can gain).
if want best; then
  best_j=${ORV2_BEST_JOBS:-$(nproc)}
  echo
  echo "create --best beside create, against zip -9 (one core); best of $runs; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  for ((i = 0; i < runs; i++)); do
    measure best_zip "rm -f '$zipfile'" bash -c 'cd "$1" && exec zip -9 -q -r "$2" .' - "$work/payload" "$zipfile"
    measure best_plain1 "rm -f '$work/p1.dat'" "$orvpack" create -j 1 "$work/p1.dat" "$work/payload"
    measure best_plainN "rm -f '$work/pN.dat'" "$orvpack" create -j "$best_j" "$work/pN.dat" "$work/payload"
    measure best_best1 "rm -f '$work/b1.dat'" "$orvpack" create --best -j 1 "$work/b1.dat" "$work/payload"
    measure best_bestN "rm -f '$work/bN.dat'" "$orvpack" create --best -j "$best_j" "$work/bN.dat" "$work/payload"
  done
  cmp -s "$work/b1.dat" "$work/bN.dat" || { echo "payload.sh: create --best -j $best_j gave other bytes than -j 1"; exit 1; }
  cmp -s "$work/p1.dat" "$work/pN.dat" || { echo "payload.sh: create -j $best_j gave other bytes than -j 1"; exit 1; }
  rm -rf "$work/xb"
  "$orvpack" verify "$work/b1.dat" >/dev/null
  "$orvpack" extract "$work/b1.dat" "$work/xb" >/dev/null
  diff -r "$work/payload" "$work/xb" >/dev/null || { echo "payload.sh: the --best archive gave other files"; exit 1; }
  zip_bytes=$(stat -c %s "$zipfile")
  printf "%-28s %9s %8s %9s %8s %9s %8s\n" "" "MB" "/ zip" "wall s" "/ zip" "cpu s" "/ zip"
  best_row() { # LABEL NAME ARCHIVE
    local bytes
    bytes=$(stat -c %s "$3")
    printf "%-28s %9s %8s %9.3f %8s %9.3f %8s\n" "$1" "$(mb "$bytes")" "$(ratio "$bytes" "$zip_bytes")" \
      "${wall[$2]}" "$(ratio "${wall[$2]}" "${wall[best_zip]}")" "${cpu[$2]}" "$(ratio "${cpu[$2]}" "${cpu[best_zip]}")"
  }
  best_row "zip -9 (one core)" best_zip "$zipfile"
  best_row "orvpack create -j 1" best_plain1 "$work/p1.dat"
  best_row "orvpack create -j $best_j" best_plainN "$work/pN.dat"
  best_row "orvpack create --best -j 1" best_best1 "$work/b1.dat"
  best_row "orvpack create --best -j $best_j" best_bestN "$work/bN.dat"
  echo "(aims: --best size at most 0.96 of zip -9's; --best -j 2 wall time at most zip -9's one-core time."
  echo " cpu s of -j N is the sum over its threads; --best -j 1 gave the same bytes as -j $best_j, and extracts to the payload)"
  echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
fi

if want lzma; then
  echo
  echo "create --lzma against zip -9 and xz -9e file by file (one core); best of $runs; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  xzdir="$work/xz"
  rm -f "$work/pd.dat"
  "$orvpack" create -j 1 "$work/pd.dat" "$work/payload"
  for ((i = 0; i < runs; i++)); do
    measure lzma_zip "rm -f '$zipfile'" bash -c 'cd "$1" && exec zip -9 -q -r "$2" .' - "$work/payload" "$zipfile"
    measure lzma_create2 "rm -f '$work/l2.dat'" "$orvpack" create --lzma -j 2 "$work/l2.dat" "$work/payload"
    measure lzma_xz "rm -rf '$xzdir'; mkdir -p '$xzdir'" \
      bash -c 'for f in "$1"/*; do xz -9e -T1 -c "$f" > "$2/${f##*/}.xz" || exit 1; done' - "$work/payload" "$xzdir"
    measure lzma_extract "rm -rf '$work/xl'" "$orvpack" extract "$work/l2.dat" "$work/xl"
    measure lzma_xzd "rm -rf '$work/xd'; mkdir -p '$work/xd'" \
      bash -c 'for f in "$1"/*.xz; do n=${f##*/}; xz -d -T1 -c "$f" > "$2/${n%.xz}" || exit 1; done' - "$xzdir" "$work/xd"
    measure lzma_deflate_extract "rm -rf '$work/xp'" "$orvpack" extract "$work/pd.dat" "$work/xp"
  done
  rm -f "$work/l1.dat"
  "$orvpack" create --lzma -j 1 "$work/l1.dat" "$work/payload"
  cmp -s "$work/l1.dat" "$work/l2.dat" || { echo "payload.sh: create --lzma -j 2 gave other bytes than -j 1"; exit 1; }
  "$orvpack" verify "$work/l2.dat" >/dev/null
  diff -r "$work/payload" "$work/xl" >/dev/null || { echo "payload.sh: the --lzma archive gave other files"; exit 1; }
  diff -r "$work/payload" "$work/xd" >/dev/null || { echo "payload.sh: xz -d gave other files"; exit 1; }
  rm -rf "$work/xl" "$work/xp"
  lzma_kb=$(/usr/bin/time -f %M "$orvpack" extract "$work/l2.dat" "$work/xl" 2>&1 >/dev/null | tail -n 1)
  deflate_kb=$(/usr/bin/time -f %M "$orvpack" extract "$work/pd.dat" "$work/xp" 2>&1 >/dev/null | tail -n 1)
  rm -f "$work/l3.dat"
  lzma_create_kb=$(/usr/bin/time -f %M "$orvpack" create --lzma -j 1 "$work/l3.dat" "$work/payload" 2>&1 >/dev/null | tail -n 1)
  zip_bytes=$(stat -c %s "$zipfile")
  lzma_bytes=$(stat -c %s "$work/l2.dat")
  xz_bytes=$(cat "$xzdir"/*.xz | wc -c)
  echo "sizes: --lzma $(mb "$lzma_bytes") MB, zip -9 $(mb "$zip_bytes") MB, xz -9e file by file $(mb "$xz_bytes") MB," \
    "deflate (create) $(mb "$(stat -c %s "$work/pd.dat")") MB"
  printf "%-44s %9s\n" "size --lzma / zip -9 (aim 0.72)" "$(ratio "$lzma_bytes" "$zip_bytes")"
  printf "%-44s %9s\n" "size --lzma / xz -9e file by file" "$(ratio "$lzma_bytes" "$xz_bytes")"
  printf "%-44s %9s %9s %9s %9s %9s %9s\n" "" "wall s" "ref s" "ratio" "cpu s" "ref s" "ratio"
  lrow() {
    printf "%-44s %9.3f %9.3f %9s %9.3f %9.3f %9s\n" "$1" "${wall[$2]}" "${wall[$3]}" "$(ratio "${wall[$2]}" "${wall[$3]}")" \
      "${cpu[$2]}" "${cpu[$3]}" "$(ratio "${cpu[$2]}" "${cpu[$3]}")"
  }
  lrow "create --lzma -j 2 / xz -9e one core (aim 1.0)" lzma_create2 lzma_xz
  lrow "extract LZMA / xz -d (aim 1.2)" lzma_extract lzma_xzd
  lrow "extract LZMA / extract deflate" lzma_extract lzma_deflate_extract
  echo "peak memory: extract LZMA $(mb $((lzma_kb * 1024))) MB, extract deflate $(mb $((deflate_kb * 1024))) MB" \
    "(the LZMA one's excess $(mb $(((lzma_kb - deflate_kb) * 1024))) MB; aim: the 8 MiB dictionary cap + 4 MB);" \
    "create --lzma -j 1 $(mb $((lzma_create_kb * 1024))) MB"
  echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
fi
