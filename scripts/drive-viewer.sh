# Sourced helper: drives a running viewer on an X display the way a person
# does, with the mouse and keyboard through xdotool. Needs DISPLAY, and Wine's
# virtual desktop of 1024x768 (see wine-env.sh).
#
#   viewer_find_window                 prints the main window's X id once it shows
#   viewer_pick MENU ITEM              clicks MENU (Main, Load, Save) in the menu
#                                      bar, then chooses its ITEMth entry (1 = top)
#   viewer_answer_dialog TITLE PATH    types PATH into the dialog TITLE and confirms
#   viewer_dismiss_box CAPTION         waits for the message box CAPTION, presses OK
#   viewer_wait_caption WINDOW TEXT    waits until WINDOW's caption is TEXT
# Each wait gives up after ZEV_DRIVE_TIMEOUT seconds (default 20) and fails.
# xdotool's own errors go to ZEV_DRIVE_LOG (default: standard error), so a
# failed run keeps them beside its screenshot.

ZEV_DRIVE_TIMEOUT="${ZEV_DRIVE_TIMEOUT:-20}"
ZEV_DRIVE_LOG="${ZEV_DRIVE_LOG:-/dev/stderr}"

# Where the menu bar's titles sit, relative to the window's outer corner.
VIEWER_MENU_Y=32
declare -A VIEWER_MENU_X=([Main]=22 [Load]=63 [Save]=104)

# Escapes a literal text for xdotool's regular expression match.
viewer_regex() {
  printf '^%s$' "$(printf '%s' "$1" | sed 's/[][\.*^$(){}+?|\\]/\\&/g')"
}

# Prints the id of the visible window whose caption is exactly $1. Asks
# again and again rather than once with --sync: a search walks every window
# of the display and gives up with BadWindow when one of them goes away under
# it (a dialog closing as the message box after it opens), which on a busy
# machine is exactly when the box is looked for.
viewer_wait_named() {
  local pattern found deadline
  pattern="$(viewer_regex "$1")"
  deadline=$((SECONDS + ZEV_DRIVE_TIMEOUT))
  while [ $SECONDS -le $deadline ]; do
    found="$(xdotool search --onlyvisible --name "$pattern" 2>>"$ZEV_DRIVE_LOG" | head -1)"
    if [ -n "$found" ]; then
      echo "$found"
      return 0
    fi
    sleep 0.1
  done
  echo "drive: no visible window \"$1\" after ${ZEV_DRIVE_TIMEOUT} s" >>"$ZEV_DRIVE_LOG"
}

viewer_find_window() {
  local id
  id="$(viewer_wait_named 'ZEV and TGA Viewer')"
  [ -n "$id" ] || { echo "drive: the viewer's window did not appear" >&2; return 1; }
  echo "$id"
}

# Prints the ids of the visible windows that have no caption, sorted: the
# drop-down menus among them.
viewer_unnamed_windows() {
  xdotool search --onlyvisible --name '^$' 2>>"$ZEV_DRIVE_LOG" | sort
}

viewer_pick() {
  local window="$1" menu="$2" item="$3" i before deadline
  before="$(viewer_unnamed_windows)"
  xdotool mousemove --window "$window" "${VIEWER_MENU_X[$menu]}" "$VIEWER_MENU_Y" click 1 2>>"$ZEV_DRIVE_LOG"
  # The drop-down is a window of its own with no caption: wait until one
  # shows that was not there before the click.
  deadline=$((SECONDS + ZEV_DRIVE_TIMEOUT))
  until [ -n "$(comm -13 <(echo "$before") <(viewer_unnamed_windows))" ]; do
    if [ $SECONDS -gt $deadline ]; then
      echo "drive: the $menu menu did not open" >>"$ZEV_DRIVE_LOG"
      echo "drive: the $menu menu did not open" >&2
      return 1
    fi
    sleep 0.1
  done
  for ((i = 0; i < item; i++)); do
    xdotool key Down 2>>"$ZEV_DRIVE_LOG"
  done
  xdotool key Return 2>>"$ZEV_DRIVE_LOG"
}

viewer_answer_dialog() {
  local title="$1" path="$2" dialog
  dialog="$(viewer_wait_named "$title")"
  [ -n "$dialog" ] || { echo "drive: no dialog \"$title\"" >&2; return 1; }
  sleep 0.8  # the dialog fills its controls after it shows
  xdotool type --delay 5 "$path" 2>>"$ZEV_DRIVE_LOG"
  xdotool key Return 2>>"$ZEV_DRIVE_LOG"
}

viewer_dismiss_box() {
  local caption="$1" box
  box="$(viewer_wait_named "$caption")"
  [ -n "$box" ] || { echo "drive: no message \"$caption\"" >&2; return 1; }
  sleep 0.3
  xdotool key Return 2>>"$ZEV_DRIVE_LOG"
}

viewer_wait_caption() {
  local window="$1" text="$2" waited=0
  until [ "$(xdotool getwindowname "$window" 2>>"$ZEV_DRIVE_LOG")" = "$text" ]; do
    waited=$((waited + 1))
    if [ $waited -gt $((ZEV_DRIVE_TIMEOUT * 5)) ]; then
      echo "drive: caption is \"$(xdotool getwindowname "$window")\", not \"$text\"" >&2
      return 1
    fi
    sleep 0.2
  done
}
