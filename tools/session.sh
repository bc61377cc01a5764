# Sourced by the tools: a private D-Bus session with a keyring of its own and,
# where wanted, a private X display, so nothing touches the user's own.

# Runs the calling script again inside a private D-Bus session (once).
in_private_session() {
  if [ -z "${KITEPOST_PRIVATE_SESSION:-}" ]; then
    export KITEPOST_PRIVATE_SESSION=1
    exec dbus-run-session -- bash "$@"
  fi
}

# Starts an unlocked Secret Service whose keyring lives in folder $1 (an empty
# password would create no login keyring) and waits until it owns its name:
# the daemon returns before it does.
start_keyring() {
  printf %s kitepost-session | HOME=$1 XDG_DATA_HOME=$1 \
    gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 &
  local owner=
  for _ in $(seq 100); do
    owner=$(gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
      -m org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null || true)
    [ "$owner" = "(true,)" ] && return 0
    sleep 0.1
  done
  echo "the keyring did not start" >&2
  return 1
}

# Starts Xvfb on a display number it picks itself (runs never collide) and
# exports DISPLAY; $1 is a scratch folder.
start_display() {
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$1/display" >/dev/null 2>&1 &
  for _ in $(seq 100); do [ -s "$1/display" ] && break; sleep 0.1; done
  [ -s "$1/display" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=:$(head -n1 "$1/display")
}
