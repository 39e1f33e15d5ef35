#!/usr/bin/env bash
# Runs a program on a virtual display of its own (Xvfb), with no window
# manager; without Xvfb it says so and fails. Xvfb picks a free display
# itself, so that many runs can start side by side. TESSALY_SCREEN gives the
# screen's size in pixels (1280x900 unless it says otherwise).
set -euo pipefail
if ! command -v Xvfb >/dev/null; then
  echo "run_on_display: Xvfb is not installed (scripts/setup installs it)" >&2
  exit 1
fi
ready=$(mktemp)
trap 'rm -f "$ready"' EXIT
Xvfb -displayfd 3 -screen 0 "${TESSALY_SCREEN:-1280x900}x24" -nolisten tcp 3>"$ready" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null || true; rm -f "$ready"' EXIT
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
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@"
