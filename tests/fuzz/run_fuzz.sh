#!/usr/bin/env bash
# Runs every fuzz target of a KELVORA_FUZZ build on its seeds.
# Usage: run_fuzz.sh <fuzz build dir> <seconds per target> <workers per target> [parallel targets] [target...]
# Seeds are made afresh from a fixture repository (make_seeds.sh); inputs
# that found new coverage are kept in <build>/corpus/<target>, and the
# checked-in regressions/<target> inputs are always run. A target that
# finds a fault stops the run: its log tail is printed, the input is left
# in <build>/findings/<target>, and the script fails.
set -euo pipefail
build=$(realpath "$1")
seconds=$2
workers=$3
parallel=${4:-1}
shift $(($# < 4 ? $# : 4))
here=$(cd "$(dirname "$0")" && pwd)
bin=$build/tests/fuzz
if (($#)); then targets=("$@"); else mapfile -t targets < "$bin/targets.txt"; fi

seeds=$build/seeds
"$here/make_seeds.sh" "$bin/seed_writer" "$seeds" > /dev/null 2>&1 || {
  echo "fuzz: making the seeds failed" >&2
  exit 1
}
export KELVORA_FUZZ_REPO=$seeds/repo

dictionary() {
  case $1 in
    commit_body | tag_body | tree_body | person | packed_refs | loose | pack | revision) echo "$here/git.dict" ;;
    request_target | route_dispatch | route_render) echo "$here/url.dict" ;;
    command_line) echo "$here/command_line.dict" ;;
  esac
}

run_one() {
  local name=$1
  local corpus=$build/corpus/$name findings=$build/findings/$name logs=$build/logs/$name
  rm -rf "$logs" "$findings"
  mkdir -p "$corpus" "$findings" "$logs" "$seeds/$name"
  local args=(-max_total_time="$seconds" -timeout=1 -malloc_limit_mb=1024 -rss_limit_mb=2048
              -artifact_prefix="$findings/" -print_final_stats=1)
  local dict
  dict=$(dictionary "$name")
  if [ -n "$dict" ]; then args+=(-dict="$dict"); fi
  local dirs=("$corpus" "$seeds/$name")
  if [ -d "$here/regressions/$name" ]; then dirs+=("$here/regressions/$name"); fi
  local status=0
  if ((workers > 1)); then
    (cd "$logs" && "$bin/${name}_fuzz" "${args[@]}" -jobs="$workers" -workers="$workers" "${dirs[@]}" > "$logs/main.log" 2>&1) || status=$?
  else
    "$bin/${name}_fuzz" "${args[@]}" "${dirs[@]}" > "$logs/fuzz-0.log" 2>&1 || status=$?
  fi
  local runs=0 cov=0
  for log in "$logs"/fuzz-*.log; do
    local r c
    r=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    c=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | tr -dc 0-9)
    runs=$((runs + ${r:-0}))
    if ((${c:-0} > cov)); then cov=$c; fi
  done
  if ((status != 0)) || compgen -G "$findings/*" > /dev/null; then
    echo "fuzz: $name FOUND A FAULT (inputs in $findings)"
    for log in "$logs"/*.log; do grep -B2 -A30 -m1 -E 'ERROR|property failed|runtime error|Timeout|out-of-memory' "$log" || true; done | head -n 60
    return 1
  fi
  echo "fuzz: $name: $runs inputs, coverage $cov edges, corpus $(ls "$corpus" | wc -l)"
}

failed=0
running=0
for name in "${targets[@]}"; do
  run_one "$name" &
  running=$((running + 1))
  if ((running >= parallel)); then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while ((running > 0)); do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
