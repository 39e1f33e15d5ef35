#!/usr/bin/env bash
# Runs a program with Qt's bridge to the desktop's accessibility bus
# switched on, as under a screen reader: on a private session bus of its
# own, with the desktop's accessibility bus launcher on it. Without
# dbus-run-session or the launcher the program runs as it is, and the tests
# that need the bridge skip, saying so.
set -euo pipefail
launcher=
for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
  if [[ -x $candidate ]]; then
    launcher=$candidate
    break
  fi
done
if ! command -v dbus-run-session >/dev/null || ! command -v dbus-send >/dev/null || [[ -z $launcher ]]; then
  echo "accessibility_bus_session: no dbus-run-session or no at-spi-bus-launcher; the accessibility tests skip"
  exec "$@"
fi
unset DBUS_SYSTEM_BUS_ADDRESS
# shellcheck disable=SC2016
exec dbus-run-session -- bash -c '
  set -euo pipefail
  launcher=$1
  shift
  "$launcher" >/dev/null 2>&1 &
  held=$!
  trap "kill $held 2>/dev/null || true" EXIT
  # The launcher takes its name on the bus at once; five seconds at most.
  for _ in $(seq 1 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
        string:org.a11y.Bus 2>/dev/null | grep -q "boolean true"; then
      break
    fi
    sleep 0.05
  done
  # No screen reader runs: the bridge is told to work all the same.
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@"
' accessibility_bus_session "$launcher" "$@"
