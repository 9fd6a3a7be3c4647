#!/usr/bin/env bash
# Install benchmark, run by hand (not part of scripts/test).
#
# A whole install with OrvelloSetup.exe under Wine, against orvpack.exe extracting the same
# entries under Wine, on a payload of Wine's own PE DLLs of the program's bitness (by name, up to
# ORV2_PAYLOAD_MB, default 40): the DLLs go in as the drivers ("Engine01\"), the first of them
# also as the control ("ActiveX\ORVCtrl1.dll"), which the installer loads. A floor program
# (bench/floor) starts as the installer does (its imports; the library search, the framework's
# start, the registry, the shell folder, OLE) and writes the drivers' files as the installer
# writes them (beside the target, flushed, moved in) without decoding anything: (install - floor)
# is the install's own work, compared with the extract. The same install runs on the payload
# packed as by default (deflate) and packed with --lzma: the LZMA install against the deflate one. Done for the 64-bit programs under wine64 and
# for the shipped 32-bit ones under Wine's 32-bit side (where 32-bit programs can run here:
# through the emulator where the kernel cannot run them), each bitness in a Wine prefix of its
# own with one persistent Wine server; each program runs ORV2_BENCH_RUNS times (default 5),
# alternating, into a fresh folder, and the best wall-clock time counts. Prints the ratios.
# ORV2_BENCH_NOSYNC=1 runs every program under eatmydata (apt-get install eatmydata), which makes
# the host's fsync and fdatasync do nothing: against a plain run, what the installer's flushing costs.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
payload_mb=${ORV2_PAYLOAD_MB:-40}
runs=${ORV2_BENCH_RUNS:-5}
export WINEDEBUG=-all

cmake -S "$root" -B "$root/build/bench" -DCMAKE_BUILD_TYPE=Release -DORV2_BUILD_BENCH=ON >/dev/null
cmake --build "$root/build/bench" --target orvpack -j2 >/dev/null

wrap=()
if [ "${ORV2_BENCH_NOSYNC:-0}" = 1 ]; then wrap=(eatmydata); fi
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }
timed() { # COMMAND...: wall seconds; fails when the command does
  python3 -c '
import subprocess, sys, time
start = time.perf_counter()
status = subprocess.call(sys.argv[1:], stdout=subprocess.DEVNULL)
print("%.6f" % (time.perf_counter() - start))
sys.exit(status)
' "$@"
}
imports() { "$1" -p "$2" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' '; }

# PRESET ARCH DLL-FOLDER...: builds the preset's programs, packs the payload, runs and reports.
bench() {
  local preset=$1 arch=$2
  shift 2
  local build="$root/build/$preset" bench="$root/build/bench-install/$preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target OrvelloSetup orvpack orv2_holder orv2_install_floor >/dev/null
  local objdump=$arch-w64-mingw32-objdump
  local setup_imports floor_imports
  setup_imports=$(imports "$objdump" "$build/bin/OrvelloSetup.exe")
  floor_imports=$(imports "$objdump" "$build/bin/orv2_install_floor.exe")
  [ "$setup_imports" = "$floor_imports" ] \
    || { echo "install.sh: the floor imports $floor_imports, the installer $setup_imports"; exit 1; }

  export ORV2_WINEPREFIX="$bench/wineprefix"
  rm -rf "$bench/setup" "$bench/payload" "$bench/out"
  mkdir -p "$bench/setup" "$bench/payload/Engine01" "$bench/payload/ActiveX" "$bench/out"
  local dlls="" d
  for d in "$@"; do
    if compgen -G "$d/*.dll" >/dev/null; then dlls=$d; break; fi
  done
  [ -n "$dlls" ] || { echo "install.sh: no $arch Wine DLLs found in $*"; exit 1; }
  local total=0 files=0 f
  while IFS= read -r f; do
    cp "$f" "$bench/payload/Engine01/"
    total=$((total + $(stat -c %s "$f")))
    files=$((files + 1))
    if [ "$total" -ge $((payload_mb * 1024 * 1024)) ]; then break; fi
  done < <(find "$dlls" -maxdepth 1 -name '*.dll' -type f | LC_ALL=C sort)
  local first
  first=$(ls "$bench/payload/Engine01" | LC_ALL=C sort | head -n 1)
  cp "$bench/payload/Engine01/$first" "$bench/payload/ActiveX/ORVCtrl1.dll"
  "$root/build/bench/bin/orvpack" create "$bench/setup/RuntimeW32.DAT" "$bench/payload" >/dev/null
  cp "$build/bin/OrvelloSetup.exe" "$build/bin/orvpack.exe" "$build/bin/orv2_install_floor.exe" \
    "$build/bin/orv2_holder.exe" "$bench/setup/"
  rm -rf "$bench/setup-lzma"
  mkdir -p "$bench/setup-lzma"
  "$root/build/bench/bin/orvpack" create --lzma "$bench/setup-lzma/RuntimeW32.DAT" "$bench/payload" >/dev/null
  cp "$build/bin/OrvelloSetup.exe" "$bench/setup-lzma/"

  # One Wine server for every run, so no run pays for starting it: a helper program stays running
  # beside the runs (scripts/wine-run ends the prefix's server once no run of it is left).
  "$root/scripts/wine-run" wineboot --init >/dev/null 2>&1 || true
  rm -f "$bench/keep"
  mkfifo "$bench/keep"
  "$root/scripts/wine-run" "$bench/setup/orv2_holder.exe" load 'Z:'"${bench//\//\\}"'\setup\orv2_holder.exe' \
    <"$bench/keep" >"$bench/keep.txt" 2>&1 &
  local keeper=$!
  exec 7>"$bench/keep"
  for _ in $(seq 1 600); do grep -q ready "$bench/keep.txt" 2>/dev/null && break; sleep 0.1; done
  # The machine's root, in the registry view of the program's bitness (a 32-bit program reads the
  # 32-bit one).
  local view=/reg:64
  [ "$arch" = i686 ] && view=/reg:32
  "$root/scripts/wine-run" reg add 'HKLM\Software\Orvello' /v MainPath /d 'Z:'"${bench//\//\\}"'\out\install\' /f "$view" >/dev/null

  local install_best="" lzma_best="" floor_best="" extract_best="" t i
  local wbench='Z:'"${bench//\//\\}"
  for ((i = 0; i < runs; i++)); do
    rm -rf "$bench/out/install"
    t=$(timed "${wrap[@]}" "$root/scripts/wine-run" "$bench/setup/OrvelloSetup.exe") || { echo "install.sh: the install failed"; exit 1; }
    install_best=$(best "$install_best" "$t")
    rm -rf "$bench/out/install"
    t=$(timed "${wrap[@]}" "$root/scripts/wine-run" "$bench/setup-lzma/OrvelloSetup.exe") || { echo "install.sh: the LZMA install failed"; exit 1; }
    lzma_best=$(best "$lzma_best" "$t")
    rm -rf "$bench/out/floor"
    mkdir -p "$bench/out/floor"
    t=$(timed "${wrap[@]}" "$root/scripts/wine-run" "$bench/setup/orv2_install_floor.exe" "$wbench\\payload\\Engine01" \
      "$wbench\\out\\floor\\Engine01") || { echo "install.sh: the floor failed"; exit 1; }
    floor_best=$(best "$floor_best" "$t")
    rm -rf "$bench/out/extract"
    t=$(timed "${wrap[@]}" "$root/scripts/wine-run" "$bench/setup/orvpack.exe" extract "$bench/setup/RuntimeW32.DAT" \
      "$bench/out/extract") || { echo "install.sh: orvpack extract failed"; exit 1; }
    extract_best=$(best "$extract_best" "$t")
  done
  exec 7>&-
  wait "$keeper" 2>/dev/null || true
  rm -f "$bench/keep"
  # Both must have written the payload.
  diff -r "$bench/payload/Engine01" "$bench/out/install/Viewer/Engine01" >/dev/null \
    || { echo "install.sh: the install gave other drivers"; exit 1; }
  cmp -s "$bench/payload/ActiveX/ORVCtrl1.dll" "$bench/out/install/Viewer/ORVCtrl1.dll" \
    || { echo "install.sh: the install gave another control"; exit 1; }
  diff -r "$bench/payload" "$bench/out/extract" >/dev/null || { echo "install.sh: orvpack extract gave other files"; exit 1; }
  diff -r "$bench/payload/Engine01" "$bench/out/floor/Engine01" >/dev/null || { echo "install.sh: the floor wrote other files"; exit 1; }

  echo
  echo "$preset: payload $files DLLs from $dlls, $(awk -v b="$total" 'BEGIN { printf "%.1f", b / 1048576 }') MB, plus the control"
  printf "%-48s %9s\n" "best of $runs (wall s)" "seconds"
  printf "%-48s %9.3f\n" "OrvelloSetup.exe: a whole install" "$install_best"
  printf "%-48s %9.3f\n" "OrvelloSetup.exe: the same, LZMA payload" "$lzma_best"
  printf "%-48s %9.3f\n" "orv2_install_floor.exe: its start, drivers written" "$floor_best"
  printf "%-48s %9.3f\n" "orvpack.exe extract: the same entries" "$extract_best"
  printf "%-48s %9s\n" "ratio install / extract" "$(awk -v a="$install_best" -v b="$extract_best" 'BEGIN { printf "%.2f", a / b }')"
  printf "%-48s %9s\n" "ratio (install - floor) / extract" \
    "$(awk -v a="$install_best" -v f="$floor_best" -v b="$extract_best" 'BEGIN { printf "%.2f", (a - f) / b }')"
  echo "payload: $(stat -c %s "$bench/setup/RuntimeW32.DAT") bytes deflated, $(stat -c %s "$bench/setup-lzma/RuntimeW32.DAT") with --lzma"
  printf "%-48s %9s\n" "ratio install LZMA / install deflate (aim 1.25)" \
    "$(awk -v a="$lzma_best" -v b="$install_best" 'BEGIN { printf "%.2f", a / b }')"
  printf "%-48s %9s\n" "ratio (LZMA - floor) / (deflate - floor)" \
    "$(awk -v a="$lzma_best" -v f="$floor_best" -v b="$install_best" 'BEGIN { printf "%.2f", (a - f) / (b - f) }')"
}

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
bench win64 x86_64 /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/wine/x86_64-windows /usr/lib64/wine/x86_64-windows
if reason=$("$root/scripts/wine-run" --check-32); then
  bench win32 i686 /usr/lib/i386-linux-gnu/wine/i386-windows /usr/lib/wine/i386-windows /usr/lib32/wine/i386-windows
else
  echo
  echo "win32: not measured, 32-bit programs cannot run here: $reason"
fi
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
