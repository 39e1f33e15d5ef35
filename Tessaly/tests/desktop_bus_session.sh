#!/usr/bin/env bash
# Runs a program on a private session bus of its own that starts no
# service, so that the D-Bus tests bring their own notification service,
# launcher listener and logind, and touch neither this machine's session
# bus nor its system bus. Without dbus-run-session the program runs as it
# is, and those tests skip, saying so.
set -euo pipefail
if ! command -v dbus-run-session >/dev/null; then
  echo "desktop_bus_session: no dbus-run-session; the D-Bus tests skip"
  exec "$@"
fi
config=$(mktemp)
trap 'rm -f "$config"' EXIT
cat > "$config" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
unset DBUS_SYSTEM_BUS_ADDRESS
dbus-run-session --config-file="$config" -- env TESSALY_TEST_DESKTOP_BUS=1 "$@"
