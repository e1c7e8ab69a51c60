# Sourced by the README test before the "Macros on Wayland" block: a
# headless sway for the block's commands, as a desktop session would have.
# sway refuses root, so as root the block runs again, from here on, as an
# unprivileged user of the test's choosing, in the checkout (the test's
# own directories are root's). At the end vr and sway are stopped.
if [ -z "${README_SWAY_PID:-}" ]; then
  readme_user=$(id -u)
  readme_as=()
  if [ "$readme_user" = 0 ]; then
    readme_user=$((40000 + $$ % 20000))
    readme_as=(setpriv --reuid="$readme_user" --regid="$readme_user" --clear-groups)
  fi
  README_SWAY_DIR=$(mktemp -d --tmpdir=/var/tmp readme-sway.XXXXXX)
  chmod 700 "$README_SWAY_DIR"
  [ "$(id -u)" != 0 ] || chown "$readme_user:$readme_user" "$README_SWAY_DIR"
  export XDG_RUNTIME_DIR=$README_SWAY_DIR HOME=$README_SWAY_DIR VR_SOCKET=$README_SWAY_DIR/vr.sock
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    "${readme_as[@]}" sway -c /dev/null >/dev/null 2>&1 &
  export README_SWAY_PID=$! README_SWAY_DIR
  for _ in $(seq 200); do
    SWAYSOCK=$(ls "$README_SWAY_DIR"/sway-ipc.*.sock 2>/dev/null || true)
    WAYLAND_DISPLAY=$(cd "$README_SWAY_DIR" && ls -d wayland-? 2>/dev/null || true)
    [ -z "$SWAYSOCK" ] || [ -z "$WAYLAND_DISPLAY" ] || break
    sleep 0.05
  done
  export SWAYSOCK WAYLAND_DISPLAY
  cd "$(readlink -f build)/.."
  if [ ${#readme_as[@]} -gt 0 ]; then
    exec "${readme_as[@]}" bash -euo pipefail -c "$BASH_EXECUTION_STRING"
  fi
fi
# Only the block's own shell stops them: a background command killed
# before it has started its program is a copy of this shell, with this
# trap, and must not end the session under the block.
trap '[ "$BASHPID" = "$$" ] || exit 0; build/vr -u >/dev/null 2>&1 || true; kill "$README_SWAY_PID"; sleep 0.2; rm -rf "$README_SWAY_DIR"' EXIT
