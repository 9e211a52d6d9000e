#!/usr/bin/env bash
# Two gost89 binaries paired in turn on the same file: old, new, old, new…
# For each mode the median of new's wall time over old's (below 1: new is
# faster), and every pair's ratio, after one pair to warm up.
#
#   bench/ab.sh OLD NEW [PAIRS]
#
# A page-cached random file of SIZE_MIB MiB (256) in /dev/shm, the output
# there too (a disk's writeback made old against old differ by 20 %), a
# random key and the table tc26_z.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
old=$(realpath "$1") new=$(realpath "$2") pairs=${3:-9}
size_mib=${SIZE_MIB:-256}
dir=$(mktemp -d /dev/shm/gost89-ab.XXXXXX)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
head -c 32 /dev/urandom >key
cp "$root/tables/tc26_z.bin" table
head -c $((size_mib << 20)) /dev/urandom >plain
# Wall time of one run in nanoseconds.
timed() {
  local start
  start=$(date +%s%N)
  "$@" /К key /Т table /В plain /Х out "${args[@]}" >/dev/null
  echo $(($(date +%s%N) - start))
}
for mode in "/Ф П" "/Ф П /Ш Р" "/Ф Г" "/Ф О" "/Ф О /Ш Р" "/Ф Г /И" "/Ф О /И"; do
  read -ra args <<<"$mode"
  ratios=()
  for ((i = 0; i <= pairs; ++i)); do
    a=$(timed "$old")
    b=$(timed "$new")
    ((i > 0)) && ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN {printf "%.3f", b / a}')")
  done
  median=$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{r[NR] = $1} END {print r[int((NR + 1) / 2)]}')
  echo "$mode: new/old $median (${ratios[*]})"
done
