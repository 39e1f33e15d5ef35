#!/usr/bin/env bash
# Runs a program on a virtual display of its own (Xvfb), with no window
# manager; without Xvfb it says so and fails.
set -euo pipefail
if ! command -v Xvfb >/dev/null; then
  echo "run_on_display: Xvfb is not installed (scripts/setup installs it)" >&2
  exit 1
fi
for n in $(seq 90 140); do
  [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] || break
done
Xvfb ":$n" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  [[ -e /tmp/.X11-unix/X$n ]] && break
  sleep 0.1
done
DISPLAY=":$n" QT_QPA_PLATFORM=xcb "$@"
