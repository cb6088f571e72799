# Sourced by the whole-process comparisons. best_time RUNS COMMAND...: the shortest wall time,
# in seconds, of RUNS runs of COMMAND (its output discarded); the best run is the one least
# disturbed by the rest of the machine.
best_time() {
  local runs=$1 best=
  shift
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    best=$(echo "$start $end ${best:-999}" | awk '{t = $2 - $1; print (t < $3 ? t : $3)}')
  done
  echo "$best"
}
