# Sourced by the README test before a vrx block: a private Xvfb on a
# display number of its own, as a desktop session would have. It is no job
# of the block's shell, so that the block's %1 is the block's own first
# background command; and only the block's own shell stops it (a
# background command killed before its program starts is a copy of this
# shell, with this trap).
readme_display=$(mktemp)
(Xvfb -displayfd 3 -nolisten tcp 3>"$readme_display" 2>/dev/null & echo $! >"$readme_display.pid")
readme_xvfb=$(cat "$readme_display.pid")
trap '[ "$BASHPID" = "$$" ] || exit 0; kill "$readme_xvfb"; rm -f "$readme_display" "$readme_display.pid"' EXIT
until [ -s "$readme_display" ]; do sleep 0.05; done
export DISPLAY=:$(cat "$readme_display")
