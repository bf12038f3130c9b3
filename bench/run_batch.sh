#!/usr/bin/env bash
# Throughput and peak memory of pelorix-batch on generated input files.
#
# usage: bench/run_batch.sh [PELORIX_BATCH]
#
# PELORIX_BATCH defaults to build-bench/pelorix-batch under the repository.
# SIZES (environment) lists the analysis counts to run, default
# "100000 1000000". Each size is generated with scripts/gen_analyses.py
# (seed 1) into a temporary directory, run under /usr/bin/time -v, and
# reported as analyses per second (of wall time and of CPU time), wall and CPU
# time and peak resident memory.
# The first size is run twice and the two reports (and warning outputs) are
# compared byte for byte. Everything generated is removed at the end.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
batch="${1:-$root/build-bench/pelorix-batch}"
sizes="${SIZES:-100000 1000000}"
gen="$root/scripts/gen_analyses.py"

if [ ! -x "$batch" ]; then
  echo "run_batch.sh: no pelorix-batch at $batch (build it first)" >&2
  exit 2
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/pelorix-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

have_time=0
if [ -x /usr/bin/time ]; then have_time=1; fi

# Runs pelorix-batch on $1 writing the report to $2 and warnings to $3; sets
# wall_s, user_s, sys_s and rss_kib.
measure() {
  local input="$1" report="$2" warnings="$3" timings="$work/time.txt"
  local t0 t1
  t0=$(date +%s%N)
  if [ "$have_time" -eq 1 ]; then
    /usr/bin/time -v -o "$timings" "$batch" -o "$report" "$input" > "$warnings"
  else
    # Without GNU time: bash's own timer for the CPU times, and the kernel's
    # high-water mark of the process (VmHWM), polled until it exits.
    local pid hwm=0 key value rest TIMEFORMAT='%U %S'
    {
      time {
        "$batch" -o "$report" "$input" > "$warnings" &
        pid=$!
        while kill -0 "$pid" 2> /dev/null; do
          while read -r key value rest; do
            if [ "$key" = "VmHWM:" ]; then hwm=$value; fi
          done < "/proc/$pid/status" 2> /dev/null || true
          read -r -t 0.02 <> <(:) || true
        done
        wait "$pid"
        echo "Maximum resident set size (kbytes): $hwm" > "$timings"
      }
    } 2> "$work/cpu.txt"
    read -r user_s sys_s < <(tail -n 1 "$work/cpu.txt")
    echo "User time (seconds): $user_s" >> "$timings"
    echo "System time (seconds): $sys_s" >> "$timings"
  fi
  t1=$(date +%s%N)
  wall_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
  user_s=$(awk -F': ' '/User time/ { print $2 }' "$timings")
  sys_s=$(awk -F': ' '/System time/ { print $2 }' "$timings")
  rss_kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$timings")
}

echo "pelorix-batch: $batch"
echo "machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-10s %12s %12s %9s %8s %8s %10s %12s %10s\n' \
  analyses "analyses/s" "per CPU s" "wall s" "user s" "sys s" "peak MiB" "report MiB" "warn MiB"

first=1
for n in $sizes; do
  input="$work/analyses_$n.txt"
  python3 "$gen" "$n" 1 > "$input"
  report="$work/analyses_${n}_o.txt"
  warnings="$work/warnings_$n.txt"
  measure "$input" "$report" "$warnings"
  rate=$(awk -v n="$n" -v w="$wall_s" 'BEGIN { printf "%.0f", n / w }')
  # Per CPU second: the figure to compare on a machine shared with other work.
  cpu_rate=$(awk -v n="$n" -v u="$user_s" -v s="$sys_s" 'BEGIN { printf "%.0f", n / (u + s) }')
  rss_mib=$(awk -v k="$rss_kib" 'BEGIN { printf "%.1f", k / 1024 }')
  report_mib=$(awk -v b="$(stat -c %s "$report")" 'BEGIN { printf "%.1f", b / 1048576 }')
  warn_mib=$(awk -v b="$(stat -c %s "$warnings")" 'BEGIN { printf "%.1f", b / 1048576 }')
  printf '%-10s %12s %12s %9s %8s %8s %10s %12s %10s\n' \
    "$n" "$rate" "$cpu_rate" "$wall_s" "$user_s" "$sys_s" "$rss_mib" "$report_mib" "$warn_mib"

  if [ "$first" -eq 1 ]; then
    first=0
    # A second run of the same input must give the same bytes.
    measure "$input" "$work/again_o.txt" "$work/again_warnings.txt"
    if cmp -s "$report" "$work/again_o.txt" && cmp -s "$warnings" "$work/again_warnings.txt"; then
      echo "           second run: report and warnings identical ($(sha256sum < "$report" | cut -c1-16))"
    else
      echo "           second run: OUTPUT DIFFERS" >&2
      exit 1
    fi
    rm -f "$work/again_o.txt" "$work/again_warnings.txt"
  fi
  rm -f "$input" "$report" "$warnings"
done
