# Timing helpers shared by the benchmark scripts.

# now: seconds since the epoch, with nanoseconds.
now() { date +%s.%N; }
# elapsed A B: B - A in seconds, three decimals.
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
# stats N...: "median M worst W" of the numbers given (worst: the largest).
stats() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
  m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
  printf "median %.3f worst %.3f", m, v[NR] }'; }
# ratio A B: A / B, three decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
