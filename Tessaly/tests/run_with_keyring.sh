#!/usr/bin/env bash
# Runs a program on a private session bus with gnome-keyring-daemon serving
# an unlocked, unencrypted "login" keyring in a temporary home, so that the
# keyring tests touch no one's own keyring and need no prompt. Without
# dbus-run-session or gnome-keyring-daemon the program runs as it is, and its
# keyring tests skip, saying so.
set -euo pipefail
if ! command -v dbus-run-session >/dev/null || ! command -v gnome-keyring-daemon >/dev/null; then
  echo "run_with_keyring: no dbus-run-session or gnome-keyring-daemon; the keyring tests skip"
  exec "$@"
fi
home=$(mktemp -d)
runtime=$(mktemp -d)
trap 'rm -rf "$home" "$runtime"' EXIT
chmod 700 "$runtime"
keyrings=$home/.local/share/keyrings
mkdir -p "$keyrings"
printf '[keyring]\ndisplay-name=login\nctime=0\nmtime=0\nlock-on-idle=false\nlock-after=false\n' \
  > "$keyrings/login.keyring"
printf 'login' > "$keyrings/default"
chmod 600 "$keyrings"/*
HOME=$home XDG_RUNTIME_DIR=$runtime XDG_DATA_HOME=$home/.local/share \
  dbus-run-session -- bash -c '
    gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1
    TESSALY_TEST_KEYRING=1 "$@"' keyring "$@"
