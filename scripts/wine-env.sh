# Sourced helper: a headless Wine session for running and testing the viewer.
#
#   . scripts/wine-env.sh
#   wine_env_start     # X display, fresh 32-bit prefix (64-bit with
#                      # ZEV_WINEARCH=win64), 1024x768 virtual desktop
#   wine ...           # programs run inside the virtual desktop
#   wine_env_stop      # stops only what wine_env_start started
#
# Settings (environment, all optional):
#   ZEV_DISPLAY    X display to use, e.g. :91. Xvfb is started there unless a
#                  server already answers. Default: the first free display
#                  from :91 on, or the current DISPLAY when ZEV_USE_DISPLAY=1
#                  and it answers.
#   ZEV_WINEPREFIX prefix directory to create (must not exist yet).
#                  Default: a new directory under ${TMPDIR:-/tmp}.
#   ZEV_WINEARCH   win32 (the default) or win64: a 64-bit prefix, which runs
#                  64-bit programs (wine64) and 32-bit ones alike.
#   ZEV_DESKTOP_SIZE the virtual desktop's (and a started Xvfb's) size.
#                  Default: 1024x768, the size the viewer's tests expect.
# Only our own Xvfb and our own prefix's wineserver are ever stopped.
# Safe under set -e.

wine_env_log() { echo "wine-env: $*" >&2; }

wine_env_display_answers() {
  DISPLAY="$1" timeout 5 xdpyinfo >/dev/null 2>&1
}

wine_env_free_display() {
  local n=91
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do
    n=$((n + 1))
  done
  echo ":$n"
}

wine_env_start_display() {
  WINE_ENV_XVFB_PID=""
  if [ -z "${ZEV_DISPLAY:-}" ] && [ "${ZEV_USE_DISPLAY:-0}" = 1 ] &&
     [ -n "${DISPLAY:-}" ] && wine_env_display_answers "$DISPLAY"; then
    wine_env_log "using the display $DISPLAY"
    return 0
  fi
  local display="${ZEV_DISPLAY:-$(wine_env_free_display)}"
  if wine_env_display_answers "$display"; then
    wine_env_log "using the running X server on $display"
    export DISPLAY="$display"
    return 0
  fi
  Xvfb "$display" -screen 0 "${ZEV_DESKTOP_SIZE:-1024x768}x24" -nolisten tcp >/dev/null 2>&1 &
  WINE_ENV_XVFB_PID=$!
  local tries=0
  until wine_env_display_answers "$display"; do
    tries=$((tries + 1))
    if [ $tries -ge 50 ] || ! kill -0 "$WINE_ENV_XVFB_PID" 2>/dev/null; then
      wine_env_log "Xvfb did not start on $display"
      return 1
    fi
    sleep 0.2
  done
  export DISPLAY="$display"
  wine_env_log "started Xvfb on $DISPLAY (pid $WINE_ENV_XVFB_PID)"
}

wine_env_make_prefix() {
  if [ -n "${ZEV_WINEPREFIX:-}" ]; then
    WINE_ENV_PREFIX="$ZEV_WINEPREFIX"
    mkdir -p "$(dirname "$WINE_ENV_PREFIX")"
  else
    WINE_ENV_PREFIX="$(mktemp -d "${TMPDIR:-/tmp}/zev-wine.XXXXXX")"
    rmdir "$WINE_ENV_PREFIX"  # wineboot creates it, owned by us
  fi
  export WINEPREFIX="$WINE_ENV_PREFIX"
  export WINEARCH="${ZEV_WINEARCH:-win32}"
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEDEBUG="${WINEDEBUG:--all}"
  wine_env_log "making the $WINEARCH prefix $WINEPREFIX"
  timeout 180 wineboot -i </dev/null >/dev/null 2>&1 || { wine_env_log "wineboot failed"; return 1; }
  timeout 60 wineserver -w || true
  local reg=(timeout 60 wine reg add)
  "${reg[@]}" 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f </dev/null >/dev/null 2>&1 &&
  "${reg[@]}" 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "${ZEV_DESKTOP_SIZE:-1024x768}" /f </dev/null >/dev/null 2>&1 &&
  "${reg[@]}" 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1 ||
    { wine_env_log "setting the registry failed"; return 1; }
  timeout 30 wineserver -k 2>/dev/null || true
  timeout 30 wineserver -w 2>/dev/null || true
  return 0
}

wine_env_start() {
  wine_env_start_display || return 1
  wine_env_make_prefix || return 1
  # A persistent server for this prefix: each program then starts faster and
  # no background service outlives it holding our pipes.
  wineserver -p || true
  timeout 120 wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  wine_env_log "Wine ready: WINEPREFIX=$WINEPREFIX DISPLAY=$DISPLAY"
}

wine_env_stop() {
  if [ -n "${WINE_ENV_PREFIX:-}" ] && [ -d "$WINE_ENV_PREFIX" ]; then
    WINEPREFIX="$WINE_ENV_PREFIX" timeout 30 wineserver -k 2>/dev/null || true
    WINEPREFIX="$WINE_ENV_PREFIX" timeout 30 wineserver -w 2>/dev/null || true
    if [ -z "${ZEV_KEEP_PREFIX:-}" ] && [ -z "${ZEV_WINEPREFIX:-}" ]; then
      rm -rf "$WINE_ENV_PREFIX"
    fi
  fi
  if [ -n "${WINE_ENV_XVFB_PID:-}" ]; then
    kill "$WINE_ENV_XVFB_PID" 2>/dev/null || true
    wait "$WINE_ENV_XVFB_PID" 2>/dev/null || true
    WINE_ENV_XVFB_PID=""
  fi
  WINE_ENV_PREFIX=""
  return 0
}
