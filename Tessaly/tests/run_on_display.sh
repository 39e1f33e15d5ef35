#!/usr/bin/env bash
# Runs a program on a virtual display of its own (Xvfb), with no window
# manager; without Xvfb it says so and fails. Xvfb picks a free display
# itself, so that many runs can start side by side. TESSALY_SCREEN gives the
# screen's size in pixels (1280x900 unless it says otherwise).
# A run still going after TESSALY_HANG_SECONDS (400 unless it says
# otherwise), well past any test's own time and before CTest's limit ends it
# without a word, prints where each of its threads stands and is aborted.
set -euo pipefail
if ! command -v Xvfb >/dev/null; then
  echo "run_on_display: Xvfb is not installed (scripts/setup installs it)" >&2
  exit 1
fi
ready=$(mktemp)
trap 'rm -f "$ready"' EXIT
Xvfb -displayfd 3 -screen 0 "${TESSALY_SCREEN:-1280x900}x24" -nolisten tcp 3>"$ready" >/dev/null 2>&1 &
xvfb=$!
# Xvfb is asked to end, and made to when it has not within five seconds.
stop_display() {
  kill $xvfb 2>/dev/null || true
  for _ in $(seq 1 50); do
    kill -0 $xvfb 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL $xvfb 2>/dev/null || true
  wait $xvfb 2>/dev/null || true
  rm -f "$ready"
}
trap stop_display EXIT
display=
for _ in $(seq 1 100); do
  display=$(tr -dc 0-9 <"$ready")
  [[ -n $display ]] && grep -q $'\n' "$ready" && break
  kill -0 $xvfb 2>/dev/null || break
  sleep 0.05
done
if [[ -z $display ]]; then
  echo "run_on_display: Xvfb did not start" >&2
  exit 1
fi
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@" &
run=$!
hang=${TESSALY_HANG_SECONDS:-400}
(
  for ((tenth = 0; tenth < hang * 10; ++tenth)); do
    kill -0 $run 2>/dev/null || exit 0
    sleep 0.1
  done
  echo "run_on_display: still running after $hang s; where its threads stand:" >&2
  if command -v gdb >/dev/null; then
    timeout 120 gdb -p $run -batch -nx -ex "set pagination off" -ex "thread apply all bt" >&2 2>&1 </dev/null || true
  else
    for task in /proc/$run/task/*; do echo "${task##*/} $(cat "$task/comm" "$task/wchan" 2>/dev/null | tr '\n' ' ')" >&2; done
  fi
  kill -ABRT $run 2>/dev/null || true
) &
watch=$!
status=0
wait $run || status=$?
wait $watch 2>/dev/null || true
exit $status
