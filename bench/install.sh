#!/usr/bin/env bash
# Install benchmark, run by hand (not part of scripts/test).
#
# A whole install with OrvelloSetup.exe under Wine, against orvpack.exe extracting the same
# entries under Wine, on the DLL payload of payload.sh (Wine's 64-bit PE DLLs, by name, up to
# ORV2_PAYLOAD_MB, default 40): the DLLs go in as the drivers ("Engine01\"), the first of them
# also as the control ("ActiveX\ORVCtrl1.dll"), which the installer loads. Both run in one
# persistent Wine server in a prefix of their own; each runs ORV2_BENCH_RUNS times (default 5),
# alternating, into a fresh folder, and the best wall-clock time counts. Prints the ratio.
# ORV2_BENCH_NOSYNC=1 runs both under eatmydata (apt-get install eatmydata), which makes the
# host's fsync and fdatasync do nothing: against a plain run, what the installer's flushing costs.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
payload_mb=${ORV2_PAYLOAD_MB:-40}
runs=${ORV2_BENCH_RUNS:-5}
build="$root/build/win64"
bench="$root/build/bench-install"

cmake --preset win64 >/dev/null
cmake --build --preset win64 --target OrvelloSetup orvpack orv2_holder >/dev/null
cmake -S "$root" -B "$root/build/bench" -DCMAKE_BUILD_TYPE=Release -DORV2_BUILD_BENCH=ON >/dev/null
cmake --build "$root/build/bench" --target orvpack -j2 >/dev/null

wrap=()
if [ "${ORV2_BENCH_NOSYNC:-0}" = 1 ]; then wrap=(eatmydata); fi
export WINEPREFIX="$bench/wineprefix" WINEDEBUG=-all ORV2_WINEPREFIX="$bench/wineprefix"
rm -rf "$bench/setup" "$bench/payload" "$bench/out"
mkdir -p "$bench/setup" "$bench/payload/Engine01" "$bench/payload/ActiveX" "$bench/out"

dlls=""
for d in /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/wine/x86_64-windows /usr/lib64/wine/x86_64-windows; do
  if compgen -G "$d/*.dll" >/dev/null; then dlls=$d; break; fi
done
[ -n "$dlls" ] || { echo "install.sh: no 64-bit Wine DLLs found (the wine64 package installs them)"; exit 1; }
total=0
files=0
while IFS= read -r f; do
  cp "$f" "$bench/payload/Engine01/"
  total=$((total + $(stat -c %s "$f")))
  files=$((files + 1))
  if [ "$total" -ge $((payload_mb * 1024 * 1024)) ]; then break; fi
done < <(find "$dlls" -maxdepth 1 -name '*.dll' -type f | LC_ALL=C sort)
first=$(ls "$bench/payload/Engine01" | LC_ALL=C sort | head -n 1)
cp "$bench/payload/Engine01/$first" "$bench/payload/ActiveX/ORVCtrl1.dll"
"$root/build/bench/bin/orvpack" create "$bench/setup/RuntimeW32.DAT" "$bench/payload" >/dev/null
cp "$build/bin/OrvelloSetup.exe" "$build/bin/orvpack.exe" "$bench/setup/"

# One Wine server for every run, so no run pays for starting it: a helper program stays running
# beside the runs (scripts/wine-run ends the prefix's server once no run of it is left).
"$root/scripts/wine-run" wineboot --init >/dev/null 2>&1 || true
cp "$build/bin/orv2_holder.exe" "$bench/setup/"
rm -f "$bench/keep"
mkfifo "$bench/keep"
"$root/scripts/wine-run" "$bench/setup/orv2_holder.exe" load 'Z:'"${bench//\//\\}"'\setup\orv2_holder.exe' \
  <"$bench/keep" >"$bench/keep.txt" 2>&1 &
keeper=$!
exec 7>"$bench/keep"
trap 'exec 7>&-; wait "$keeper" 2>/dev/null || true; rm -f "$bench/keep"' EXIT
for _ in $(seq 1 600); do grep -q ready "$bench/keep.txt" 2>/dev/null && break; sleep 0.1; done
"$root/scripts/wine-run" reg add 'HKLM\Software\Orvello' /v MainPath /d 'Z:'"${bench//\//\\}"'\out\install\' /f >/dev/null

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
install_best="" extract_best=""
for ((i = 0; i < runs; i++)); do
  rm -rf "$bench/out/install"
  t=$(timed "${wrap[@]}" "$root/scripts/wine-run" "$bench/setup/OrvelloSetup.exe") || { echo "install.sh: the install failed"; exit 1; }
  install_best=$(best "$install_best" "$t")
  rm -rf "$bench/out/extract"
  t=$(timed "${wrap[@]}" "$root/scripts/wine-run" "$bench/setup/orvpack.exe" extract "$bench/setup/RuntimeW32.DAT" \
    "$bench/out/extract") || { echo "install.sh: orvpack extract failed"; exit 1; }
  extract_best=$(best "$extract_best" "$t")
done
# Both must have written the payload.
diff -r "$bench/payload/Engine01" "$bench/out/install/Viewer/Engine01" >/dev/null \
  || { echo "install.sh: the install gave other drivers"; exit 1; }
cmp -s "$bench/payload/ActiveX/ORVCtrl1.dll" "$bench/out/install/Viewer/ORVCtrl1.dll" \
  || { echo "install.sh: the install gave another control"; exit 1; }
diff -r "$bench/payload" "$bench/out/extract" >/dev/null || { echo "install.sh: orvpack extract gave other files"; exit 1; }

echo "payload: $files DLLs from $dlls, $(awk -v b="$total" 'BEGIN { printf "%.1f", b / 1048576 }') MB, plus the control"
printf "%-44s %9s\n" "under wine64, best of $runs (wall s)" "seconds"
printf "%-44s %9.3f\n" "OrvelloSetup.exe: a whole install" "$install_best"
printf "%-44s %9.3f\n" "orvpack.exe extract: the same entries" "$extract_best"
printf "%-44s %9s\n" "ratio install / extract" "$(awk -v a="$install_best" -v b="$extract_best" 'BEGIN { printf "%.2f", a / b }')"
