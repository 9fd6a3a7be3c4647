#!/usr/bin/env bash
# Builds the collections benchmark (Release, build/bench) and prints, for each operation, the
# median time per element at 1,000 and at 1,000,000 elements and their ratio. A ratio near 1
# means the cost per element does not grow with the size. The last column divides each ratio by
# the list walk's: converting the list form reads the same scattered list entries as a walk does,
# so growth that both share comes from the memory, and only what is left over from the code.
# ORV2_BENCH_BUILD names another build folder.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${ORV2_BENCH_BUILD:-$root/build/bench}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORV2_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target collections_bench -j2 >/dev/null

out="$build/collections.json"
"$build/bin/collections_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out="$out" --benchmark_out_format=json >"$build/collections.log" 2>&1 ||
  { cat "$build/collections.log"; exit 1; }

/usr/bin/python3 - "$out" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
if any(r.get("error_occurred") for r in runs):
    sys.exit("a benchmark reported an error: " + ", ".join(r["name"] for r in runs if r.get("error_occurred")))
median = {}
for r in runs:
    if r.get("aggregate_name") == "median":
        name, size = r["run_name"].split("/")[:2]
        median.setdefault(name, {})[int(size)] = r["per_element"] * 1e9
ratio = {name: sizes[1000000] / sizes[1000] for name, sizes in median.items()}
walk = ratio.get("BM_WalkList")
print(f"{'operation':32} {'ns/element @1e3':>16} {'ns/element @1e6':>16} {'ratio 1e6/1e3':>14} {'/ list walk':>12}")
for name, sizes in median.items():
    small, large = sizes[1000], sizes[1000000]
    versus = f"{ratio[name] / walk:12.2f}" if walk else f"{'-':>12}"
    print(f"{name[3:]:32} {small:16.2f} {large:16.2f} {ratio[name]:14.2f} {versus}")
PY
