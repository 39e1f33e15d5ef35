#!/usr/bin/env bash
# Runs one journey as a user's desktop would hold the program: a virtual
# display of its own (Xvfb) with the openbox window manager, a private
# session bus with the accessibility bus and gnome-keyring serving an
# unlocked "login" keyring, and a fresh home with its own XDG folders.
#   run_journey.sh [--no-keyring] OUT JOURNEY.py [arguments]
# With --no-keyring the session bus has no Secret Service at all, neither
# running nor to be started when asked, as on a desktop without a keyring.
# OUT receives the journey's log, its screenshots and the program's standard
# error. Without Xvfb, openbox, dbus-run-session, gnome-keyring or pyatspi
# it says which is missing and fails.
set -euo pipefail
keyring=yes
if [[ ${1:-} == --no-keyring ]]; then
  keyring=no
  shift
fi
out=$1
shift
for tool in Xvfb openbox dbus-run-session gnome-keyring-daemon xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "run_journey: $tool is not installed (scripts/setup installs it)" >&2
    exit 1
  fi
done
# Debian's own Python, which holds the accessibility bindings.
python=/usr/bin/python3
if ! "$python" -c 'import pyatspi' 2>/dev/null; then
  echo "run_journey: pyatspi is not installed (scripts/setup installs python3-pyatspi)" >&2
  exit 1
fi
rm -rf "$out"
mkdir -p "$out"
home=$(mktemp -d)
runtime=$(mktemp -d)
ready=$(mktemp)
xvfb=
cleanup() {
  # Xvfb is asked to end, and made to when it has not within five seconds.
  if [[ -n $xvfb ]]; then
    kill "$xvfb" 2>/dev/null || true
    for _ in $(seq 1 50); do
      kill -0 "$xvfb" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$home" "$runtime" "$ready"
}
trap cleanup EXIT
chmod 700 "$runtime"
keyrings=$home/.local/share/keyrings
# A desktop user's home has its download folder.
mkdir -p "$keyrings" "$home/.config" "$home/.cache" "$home/Downloads"
printf '[keyring]\ndisplay-name=login\nctime=0\nmtime=0\nlock-on-idle=false\nlock-after=false\n' \
  > "$keyrings/login.keyring"
printf 'login' > "$keyrings/default"
chmod 600 "$keyrings"/*

Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$ready" >/dev/null 2>&1 &
xvfb=$!
display=
for _ in $(seq 1 100); do
  display=$(tr -dc 0-9 <"$ready")
  [[ -n $display ]] && grep -q $'\n' "$ready" && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.05
done
if [[ -z $display ]]; then
  echo "run_journey: Xvfb did not start" >&2
  exit 1
fi

# Without a keyring: a session bus of its own configuration, whose services
# are the desktop's (the accessibility bus among them) less every one that
# would answer for secrets.
bus=()
if [[ $keyring == no ]]; then
  services=$home/.journey-bus/services
  mkdir -p "$services"
  for dir in /usr/share/dbus-1/services /usr/local/share/dbus-1/services; do
    [[ -d $dir ]] || continue
    for file in "$dir"/*.service; do
      [[ -e $file ]] || continue
      grep -q -e 'org.freedesktop.secrets' -e 'gnome-keyring' -e 'Name=org.freedesktop.impl.portal.Secret' "$file" && continue
      ln -sf "$file" "$services/"
    done
  done
  cat >"$home/.journey-bus/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=$runtime</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  bus=(--config-file="$home/.journey-bus/session.conf")
fi

unset DBUS_SESSION_BUS_ADDRESS DBUS_SYSTEM_BUS_ADDRESS SESSION_MANAGER
export DISPLAY=":$display" HOME=$home XDG_RUNTIME_DIR=$runtime \
  XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache \
  JOURNEY_OUT=$out JOURNEY_KEYRING=$keyring
dbus-run-session "${bus[@]}" -- bash -c '
  [[ $JOURNEY_KEYRING == yes ]] && gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1
  # The window manager holds the screen once it says on the root that it
  # activates windows, as the journeys ask it to; on a busy machine that
  # may take seconds, and one that could not reach the display yet is
  # started again.
  wm_ready() { xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_ACTIVE_WINDOW; }
  wm=
  for _ in $(seq 1 600); do
    wm_ready && break
    if [[ -z $wm ]] || ! kill -0 "$wm" 2>/dev/null; then
      openbox --sm-disable >>"$JOURNEY_OUT/openbox.log" 2>&1 &
      wm=$!
    fi
    sleep 0.05
  done
  if ! wm_ready; then
    echo "run_journey: the window manager did not start within 30 s" >&2
    kill "$wm" 2>/dev/null
    exit 1
  fi
  status=0
  "$@" || status=$?
  kill "$wm" 2>/dev/null || true
  exit $status' journey "$python" "$@" 2>&1 | tee "$out/journey.log"
