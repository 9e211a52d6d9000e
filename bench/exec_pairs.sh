#!/usr/bin/env bash
# Commands timed by the kernel, in turn: each run from the exec of its
# process to its parent's wait4 returning it, as `perf` records them, so
# that the shell's own fork, bookkeeping and clock reads (which move by
# tenths of a millisecond on this VM) are left out of every figure.
#
#   bench/exec_pairs.sh ROUNDS 'label|command' 'label|command' ...
#
# Each round runs every command once, in the order given, in the current
# directory, with BEFORE (a command, untimed: e.g. "rm -f out") ahead of
# each. A command is one process, which may exec others (taskset, env):
# no pipes, no redirections but its standard output's, which goes to
# /dev/null. Prints each label's median time and its median ratio to the
# first label's, paired round by round, with a 90 % bootstrap interval of
# that median. KEEP=1 keeps the recorded events (the folder is printed).
# Needs perf and the rights to record the scheduler's and wait4's
# tracepoints (root).
set -euo pipefail
rounds=$1
shift
dir=$(mktemp -d)
trap '[[ -n ${KEEP:-} ]] && echo "events kept in $dir" || rm -rf "$dir"' EXIT
printf '%s\n' "$@" >"$dir/commands"
cat >"$dir/run" <<'EOF'
mapfile -t commands <"$1/commands"
for ((r = 0; r < $2; ++r)); do
  for c in "${commands[@]}"; do
    [[ -n ${BEFORE:-} ]] && (eval "exec $BEFORE")
    (eval "exec ${c#*|}" >/dev/null)
  done
done
EOF
perf record -q -o "$dir/perf.data" -e sched:sched_process_exec -e sched:sched_process_fork \
  -e syscalls:sys_exit_wait4 -a -- bash "$dir/run" "$dir" "$rounds" 2>/dev/null
perf script -i "$dir/perf.data" -F pid,time,event,trace 2>/dev/null >"$dir/events"
python3 - "$dir" "$rounds" "${BEFORE:+1}" <<'EOF'
import random, re, statistics, sys

folder, rounds, before = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1"
labels = [l.split("|", 1)[0] for l in open(folder + "/commands").read().splitlines()]
runner = None  # the pid of the shell that runs the rounds: the parent of them all
children, start, took = [], {}, {}
for line in open(folder + "/events"):
    fields = line.split()
    pid, when = fields[0], float(fields[1].rstrip(":"))
    if "sched_process_fork" in line:
        m = re.search(r" pid=(\d+) child_comm=\S* child_pid=(\d+)", line)
        if m and m.group(1) == runner:
            children.append(m.group(2))
    elif "sched_process_exec" in line:
        if runner is None and re.search(r"filename=\S*/bash ", line):
            runner = pid
        start[pid] = when  # the last exec of the process: its command's own
    elif "sys_exit_wait4" in line and pid == runner:
        m = re.search(r"0x([0-9a-f]+)$", line.strip())
        child = m and str(int(m.group(1), 16))
        if child in start:
            took[child] = (when - start[child]) * 1e6
runs = [c for c in children if c in took]
if before:
    runs = runs[1::2]
n = len(labels)
table = [[took[c] for c in runs[i : i + n]] for i in range(0, len(runs) - n + 1, n)]
print(f"{len(table)} rounds of {rounds}")
random.seed(1)
for i, label in enumerate(labels):
    times = [row[i] for row in table]
    ratios = [row[i] / row[0] for row in table]
    boot = sorted(statistics.median(random.choices(ratios, k=len(ratios))) for _ in range(400))
    print(
        f"{label:12s} {statistics.median(times) / 1000:8.3f} ms   /{labels[0]} "
        f"{statistics.median(ratios):.3f} [{boot[20]:.3f}-{boot[379]:.3f}]"
    )
EOF
