# Sourced by the scripts that run Wine: a virtual display of Xvfb's own choosing (-displayfd, so
# that parallel runs never race for a number), and its end.

xvfb_pid=

# xvfb_start DIR SCREEN: starts Xvfb with the screen geometry SCREEN (e.g. 1280x1024x24),
# writing DIR/xvfb.display and DIR/xvfb.log, and waits up to 10 s for it. Runs in the caller's
# shell: sets xvfb_pid and exports DISPLAY. Returns 1 when the server did not come up.
xvfb_start() {
  local fdfile=$1/xvfb.display
  : >"$fdfile"
  Xvfb -displayfd 3 -screen 0 "$2" -nolisten tcp 3>"$fdfile" >"$1/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [[ -s $fdfile ]] && break
    sleep 0.1
  done
  [[ -s $fdfile ]] || return 1
  export DISPLAY=:$(tr -d '[:space:]' <"$fdfile")
}

# Ends the server xvfb_start started, if it did.
xvfb_stop() {
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
