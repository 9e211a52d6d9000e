#!/usr/bin/env bash
# Whole-file throughput of gost89 against its peers and cp, in one run.
#
#   bench/compare.sh
#
# One script for four jobs that share its build, its files and its timing,
# each chosen by the environment (below): the peers' table (the default),
# the ratios to cp (RATIOS_ONLY=1 gives them alone), the size sweep
# (SWEEP=1, alone) and the peak memory (RSS_MIB, 0 to leave it out).
#
# Builds the release binary with the bench preset (build/bench), makes a
# page-cached file of SIZE_MIB MiB in a temporary directory, times every mode
# of gost89, libgcrypt (bench/gcrypt_peer.cpp, file to file), `openssl enc`
# with the GOST engine and cp, RUNS times each, and prints the medians in
# MB/s (10^6 bytes a second, process start included) with the ratio to the
# best peer and to cp. gost89 runs twice: held to one core (taskset), as the
# peers run, and free to use its helper threads. Then the ratios to cp from
# paired runs (below), and the peak resident memory of gost89 on a file of
# RSS_MIB MiB. The outputs of the modes are checked against the peers' on
# the way. Needs libgcrypt20-dev, libengine-gost-openssl, cmake, ninja, g++,
# taskset.
#
# The ratios to cp: for each mode, PAIRS pairs of runs in turn, `cp` of the
# mode's input file and then gost89 on it, both file to file; a pair's ratio
# is cp's wall time over gost89's (1.0x: as fast as cp), and the table gives
# the median of the pairs' ratios, once on all the cores this script may
# use and once with both cp and gost89 pinned to the first two of them
# (taskset -c A,B). Then, the same way, gost89 with key meshing (/П)
# against gost89 without it on the same input: without's wall time over
# with's (1.0x: /П costs nothing).
#
# The size sweep (SWEEP=1, alone): for each size of SWEEP_SIZES, PAIRS pairs
# in turn of cp and then gost89 on a file of that size, for gamma, ECB
# decryption and CFB decryption, on all cores and on two; the table gives
# the median of the pairs' gost89's wall time over cp's (1.00: as fast as
# cp, below 1 faster) with the quartiles in brackets.
#
# Environment: SIZE_MIB (256), RUNS (5), PAIRS (9), RATIOS_ONLY (1: the
# ratios to cp alone, no peers, medians or memory), SWEEP (1: the size sweep
# alone), SWEEP_SIZES ("1K 256K 1M 2M 4M 8M 16M 64M 256M"; K, M and G are
# KiB, MiB and GiB), FRESH (1: each paired run writes a new output, the
# one before removed untimed; without it each empties the output of its
# kind's run before, which ext4 makes wait for that output's writeback),
# RSS_MIB (1024; 0 skips it), GOST89_BUILD (the build directory, default build/bench), GOST89 (a
# gost89 binary to time instead of the built one, e.g. an older build; the
# peers, the insert alone among them, are always those of the build
# directory).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
size_mib=${SIZE_MIB:-256}
runs=${RUNS:-5}
pairs=${PAIRS:-9}
ratios_only=${RATIOS_ONLY:-}
[[ $ratios_only == 0 ]] && ratios_only=
sweep=${SWEEP:-}
[[ $sweep == 0 ]] && sweep=
[[ -n $sweep ]] && ratios_only=1
fresh=${FRESH:-}
[[ $fresh == 0 ]] && fresh=
sweep_sizes=${SWEEP_SIZES:-1K 256K 1M 2M 4M 8M 16M 64M 256M}
rss_mib=${RSS_MIB:-1024}
build=${GOST89_BUILD:-$root/build/bench}

targets=(gost89)
[[ -z $ratios_only ]] && targets+=(gcrypt_peer gost89_peer)
(cd "$root" && cmake --preset bench -B "$build" >/dev/null &&
  cmake --build "$build" --target "${targets[@]}" >/dev/null)
GOST89=${GOST89:-$build/gost89}
gost=$(realpath "$GOST89")

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

if [[ -z $ratios_only ]]; then
  ln -s "$build/bench/gcrypt_peer" "$build/bench/gost89_peer" .
fi

bytes=$((size_mib * 1048576))
head -c 32 /dev/urandom >key
# CryptoPro A: the table of the engine's -gost89-cnt and gost-mac; its
# -gost89 takes the parameter set that CRYPT_PARAMS names, TC26 Z when that
# is unset, so its runs here are given this one.
cp "$root/tables/cryptopro_a.bin" table
crypt_params=(env CRYPT_PARAMS=1.2.643.2.2.31.1)
# N random bytes into a file, written 1 MiB at a time as an application or
# cp writes a file (and as gost89 writes the ciphertexts): the page cache
# then holds it in large folios, which cp's in-kernel copy passes on whole.
# Written by head alone, in small writes, it was held in pages that made
# cp 12 to 18 % slower at 4 MiB, and the plaintext unlike the ciphertexts.
random_file() { head -c "$1" /dev/urandom | dd of="$2" bs=1M iflag=fullblock status=none; }
random_file "$bytes" plain
hexkey=$(od -An -tx1 -v key | tr -d ' \n')
zero_iv=0000000000000000
ossl=(openssl enc -engine gost -K "$hexkey" -iv "$zero_iv")
g() { "$gost" /К key /Т table "$@" >/dev/null; }
# The cores this process may use, one a line, in order.
mapfile -t allowed < <(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' |
  awk -F- '{for (i = $1; i <= ($2 == "" ? $1 : $2); ++i) print i}')
cpu=${allowed[0]}
two=
((${#allowed[@]} >= 2)) && two=${allowed[0]},${allowed[1]}
g1() { taskset -c "$cpu" "$gost" /К key /Т table "$@" >/dev/null; }

# The ciphertexts that the decrypting runs read.
g /В plain /Х ecb.enc /Ф П
g /В plain /Х cfb.enc /Ф О
g /В plain /Х cfb-mesh.enc /Ф О /П

# A run that fails stops the benchmark: a failure is not a fast run.
must() { "$@" >/dev/null 2>&1 || { echo "compare.sh: failed: $*" >&2 && exit 1; }; }

# Median wall time of RUNS runs, after one run to warm up, in seconds.
median() {
  must "$@"
  local times=() i start
  for ((i = 0; i < runs; ++i)); do
    start=$(date +%s%N)
    must "$@"
    times+=($(($(date +%s%N) - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{t[NR] = $1} END {printf "%.6f", t[int((NR + 1) / 2)] / 1e9}'
}

# The median over PAIRS pairs, after one pair to warm up, of the first
# command's wall time over the second's, and in brackets the quartiles of
# the pairs' ratios: in each pair the first runs and then the second, both
# pinned to the cores of the first argument unless it is empty. The pairs:
# cp copying the input, then gost89 on it; gost89 without /П, then with it.
now() { echo "${EPOCHREALTIME//[.,]/}"; } # microseconds
pair_ratios() { # the cores, the first command, --, the second
  local pin=() first=() second=()
  [[ -n $1 ]] && pin=(taskset -c "$1")
  shift
  while [[ $1 != -- ]]; do
    first+=("$1")
    shift
  done
  shift
  first=("${pin[@]}" "${first[@]}")
  second=("${pin[@]}" "$@")
  must "${first[@]}"
  must "${second[@]}"
  local pairs_us=() i start middle end
  for ((i = 0; i < pairs; ++i)); do
    [[ -n $fresh ]] && rm -f cp.out out
    start=$(now)
    must "${first[@]}"
    middle=$(now)
    [[ -n $fresh ]] && rm -f cp.out out
    end=$(now)
    must "${second[@]}"
    pairs_us+=("$((middle - start)) $(($(now) - end))")
  done
  printf '%s\n' "${pairs_us[@]}" | awk -v inverse="${inverse:-}" '{print inverse ? $2 / $1 : $1 / $2}' | sort -g |
    awk '{r[NR] = $1} END {q = int((NR + 3) / 4); printf "%.2f× (%.2f–%.2f)", r[int((NR + 1) / 2)], r[q], r[NR + 1 - q]}'
}
paired() { # the cores, the input, then gost89's arguments: cp, then gost89
  pair_ratios "$1" cp "$2" cp.out -- "$gost" /К key /Т table /В "$2" /Х out "${@:3}"
}
paired_mesh() { # the cores, the input, then gost89's arguments: without /П, then with it
  local run=("$gost" /К key /Т table /В "$2" /Х out "${@:3}")
  pair_ratios "$1" "${run[@]}" -- "${run[@]}" /П
}

# The table of the ratios to cp: mode, input, gost89's arguments.
ratio_modes=("gamma|plain|/Ф Г" "ECB encrypt|plain|/Ф П" "ECB decrypt|ecb.enc|/Ф П /Ш Р"
  "CFB decrypt|cfb.enc|/Ф О /Ш Р" "CFB encrypt|plain|/Ф О" "gamma with /И|plain|/Ф Г /И"
  "gamma /П|plain|/Ф Г /П" "CFB decrypt /П|cfb-mesh.enc|/Ф О /Ш Р /П" "CFB encrypt /П|plain|/Ф О /П"
  "gamma with /И /П|plain|/Ф Г /И /П")
# The modes that /П changes, paired without it and with it.
mesh_modes=("gamma|plain|/Ф Г" "CFB decrypt|cfb.enc|/Ф О /Ш Р" "CFB encrypt|plain|/Ф О"
  "gamma with /И|plain|/Ф Г /И" "CFB decrypt with /И|cfb.enc|/Ф О /Ш Р /И")
# A table of paired ratios: the pairing (paired or paired_mesh), the heading
# of its columns, then its modes.
ratio_table() {
  local pairing=$1 heading=$2 mode name input args all pinned
  shift 2
  echo "| mode | $heading all cores | $heading 2 cores |"
  echo "|---|---:|---:|"
  for mode in "$@"; do
    IFS='|' read -r name input args <<<"$mode"
    read -ra args <<<"$args"
    all=$($pairing "" "$input" "${args[@]}")
    pinned=—
    [[ -n $two ]] && pinned=$($pairing "$two" "$input" "${args[@]}")
    echo "| $name | $all | $pinned |"
  done
}
ratios() {
  echo "ratios to cp: cp's wall time / gost89's, median of $pairs paired runs in turn (cp, gost89, …)," \
    "$size_mib MiB page-cached, file to file, in brackets the quartiles of the pairs; all cores: $(taskset -cp $$ | sed 's/.*: //')," \
    "2 cores: ${two:-—}"
  echo
  ratio_table paired ×cp "${ratio_modes[@]}"
  echo
  echo "key meshing: gost89's wall time without /П / with /П, median of $pairs paired runs in turn" \
    "(without, with, …), the same input, in brackets the quartiles"
  echo
  ratio_table paired_mesh ×without "${mesh_modes[@]}"
}
# The size sweep: one file of each size in turn, its ciphertexts made
# first, and for each mode the pairs on all cores and on two.
sweep_modes=("gamma|plain|/Ф Г" "ECB decrypt|ecb.enc|/Ф П /Ш Р" "CFB decrypt|cfb.enc|/Ф О /Ш Р")
size_sweep() {
  local size bytes mode name input args row heading="| file |" rule="|---|"
  for mode in "${sweep_modes[@]}"; do
    heading+=" ${mode%%|*} all cores | ${mode%%|*} 2 cores |"
    rule+="---:|---:|"
  done
  echo "gost89's wall time / cp's, median of $pairs paired runs in turn (cp, gost89, …), page-cached," \
    "file to file, in brackets the quartiles of the pairs; all cores: $(taskset -cp $$ | sed 's/.*: //')," \
    "2 cores: ${two:-—}"
  echo
  echo "$heading"
  echo "$rule"
  for size in $sweep_sizes; do
    case $size in
      *K) bytes=$((${size%K} << 10)) ;;
      *M) bytes=$((${size%M} << 20)) ;;
      *G) bytes=$((${size%G} << 30)) ;;
      *) bytes=$size ;;
    esac
    random_file "$bytes" plain
    g /В plain /Х ecb.enc /Ф П
    g /В plain /Х cfb.enc /Ф О
    row="| ${size/K/ KiB} |"
    row=${row/M/ MiB}
    row=${row/G/ GiB}
    for mode in "${sweep_modes[@]}"; do
      IFS='|' read -r name input args <<<"$mode"
      read -ra args <<<"$args"
      row+=" $(inverse=1 paired "" "$input" "${args[@]}") |"
      if [[ -n $two ]]; then
        row+=" $(inverse=1 paired "$two" "$input" "${args[@]}") |"
      else
        row+=" — |"
      fi
    done
    echo "$row"
  done
}

if [[ -n $ratios_only ]]; then
  echo "gost89: $gost"
  if [[ -n $sweep ]]; then size_sweep; else ratios; fi
  exit 0
fi

rate() { awk -v b="$bytes" -v s="$1" 'BEGIN {printf "%.0f", b / 1e6 / s}'; }

declare -A mbs
time_it() { # key, then the command
  local key=$1
  shift
  local seconds
  seconds=$(median "$@")
  mbs[$key]=$(rate "$seconds")
}

cols=(ecb-enc ecb-dec gamma cfb-enc cfb-dec imit gamma+imit)
names=([0]="ECB encrypt" "ECB decrypt" "gamma (counter)" "CFB encrypt" "CFB decrypt"
  "imitation insert" "gamma with /И")

time_it cp cp plain out
for run in g1 g; do
  time_it $run:ecb-enc $run /В plain /Х out /Ф П
  time_it $run:ecb-dec $run /В ecb.enc /Х out /Ф П /Ш Р
  time_it $run:gamma $run /В plain /Х out /Ф Г
  time_it $run:cfb-enc $run /В plain /Х out /Ф О
  time_it $run:cfb-dec $run /В cfb.enc /Х out /Ф О /Ш Р
  time_it $run:gamma+imit $run /В plain /Х out /Ф Г /И
done
if [[ -z $ratios_only ]]; then
  time_it g1:imit taskset -c "$cpu" ./gost89_peer key table plain
  mbs[g:imit]=${mbs[g1:imit]}
fi
time_it libgcrypt:ecb-enc ./gcrypt_peer ecb-enc key plain out
time_it libgcrypt:ecb-dec ./gcrypt_peer ecb-dec key ecb.enc out
time_it libgcrypt:cfb-enc ./gcrypt_peer cfb-enc key plain out
time_it libgcrypt:cfb-dec ./gcrypt_peer cfb-dec key cfb.enc out
time_it libgcrypt:imit ./gcrypt_peer mac key plain
time_it openssl:gamma "${ossl[@]}" -gost89-cnt -in plain -out out
time_it openssl:cfb-enc "${crypt_params[@]}" "${ossl[@]}" -gost89 -in plain -out out
time_it openssl:cfb-dec "${crypt_params[@]}" "${ossl[@]}" -gost89 -d -in cfb.enc -out out
time_it openssl:imit openssl dgst -engine gost -mac gost-mac -macopt "hexkey:$hexkey" plain

# The same bytes as the peers give. libgcrypt's ECB, CFB and MAC are the
# standard's (the MAC comes as the insert's bytes, least significant first);
# the engine changes its key every 1 KiB (RFC 4357 key meshing), as gost89
# does with /П, and its MAC's 8 bytes are the insert's least significant
# first.
same() { cmp -s "$1" "$2" && echo same || echo DIFFERENT; }
./gcrypt_peer ecb-enc key plain p.ecb && g /В plain /Х o.ecb /Ф П
./gcrypt_peer cfb-enc key plain p.cfb
./gcrypt_peer cfb-dec key cfb.enc p.cfbd && g /В cfb.enc /Х o.cfbd /Ф О /Ш Р
"${ossl[@]}" -gost89-cnt -in plain -out p.cnt 2>/dev/null && g /В plain /Х o.cnt /Ф Г /П
"${crypt_params[@]}" "${ossl[@]}" -gost89 -in plain -out p.cfbm 2>/dev/null
imit="— ?"
imit=$(./gost89_peer key table plain)
kernel=${imit#* }
imit=${imit%% *}
mac=$(./gcrypt_peer mac key plain | sed 's/../& /g' | awk '{for (i = NF; i > 0; --i) printf "%s", toupper($i)}')
insert() { "$gost" /К key /Т table /В plain /Х out /Ф Г /И "$@" | iconv -f CP866 -t UTF-8 2>/dev/null | grep -o '[0-9A-F]\{16\}' || true; }
shown=$(insert)
shown_mesh=$(insert /П)
engine_mac=$(openssl dgst -engine gost -mac gost-mac -macopt "hexkey:$hexkey" -macopt size:8 plain 2>/dev/null |
  sed 's/.*= //; s/../& /g' | awk '{for (i = NF; i > 0; --i) printf "%s", toupper($i)}')

echo "gost89: $gost (kernel $kernel)"
echo "file: $size_mib MiB page-cached, $runs runs each, medians; MB/s = 10^6 bytes/s, file to file"
echo "checks: ECB = libgcrypt: $(same p.ecb o.ecb); CFB encrypt = libgcrypt: $(same p.cfb cfb.enc);" \
  "CFB decrypt = libgcrypt: $(same p.cfbd o.cfbd); gamma /П = openssl -gost89-cnt: $(same p.cnt o.cnt);" \
  "CFB /П = openssl -gost89: $(same p.cfbm cfb-mesh.enc);" \
  "insert = libgcrypt MAC: $([[ $imit == "$mac" ]] && echo same || echo DIFFERENT)," \
  "/И prints it: $([[ $shown == "$mac" ]] && echo same || echo DIFFERENT)," \
  "/И /П = openssl gost-mac: $([[ $shown_mesh == "$engine_mac" ]] && echo same || echo DIFFERENT)"
echo
echo "| mode | gost89, 1 core | gost89, threads | libgcrypt | openssl enc | 1 core / best peer | threads / best peer | threads / cp |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|"
for i in "${!cols[@]}"; do
  c=${cols[$i]}
  one=${mbs[g1:$c]:-—}
  ours=${mbs[g:$c]:-—}
  lg=${mbs[libgcrypt:$c]:-—}
  os=${mbs[openssl:$c]:-—}
  best=0
  for p in "$lg" "$os"; do [[ $p != — && $p -gt $best ]] && best=$p; done
  if [[ $c == gamma+imit ]]; then best=${mbs[g1:imit]:-0}; fi # against the insert alone
  ratio() {
    if [[ $1 == — || $best == 0 ]]; then echo —; else awk -v a="$1" -v b="$best" 'BEGIN {printf "%.1f×", a / b}'; fi
  }
  of_cp=—
  [[ $ours != — ]] && of_cp=$(awk -v a="$ours" -v b="${mbs[cp]}" 'BEGIN {printf "%.0f%%", 100 * a / b}')
  echo "| ${names[$i]} | $one | $ours | $lg | $os | $(ratio "$one") | $(ratio "$ours") | $of_cp |"
done
echo "| cp | | ${mbs[cp]} | | | | | 100% |"
echo "(imitation insert of gost89: the chain alone, bench/gost89_peer.cpp, one thread;"
echo " gamma with /И: the ratios are to that insert alone)"
echo
ratios

if ((rss_mib > 0)); then
  rm -f plain out ecb.enc cfb.enc p.* o.*
  head -c $((rss_mib * 1048576)) /dev/urandom >big
  for args in "/Ф Г /И" "/Ф О" "/Ф П /Ш Р"; do
    # shellcheck disable=SC2086
    kib=$(/usr/bin/time -f %M "$gost" /К key /Т table /В big /Х out $args 2>&1 >/dev/null | tail -1)
    echo "peak resident memory, $rss_mib MiB file, $args: $((kib / 1024)) MiB ($kib KiB)"
  done
fi
