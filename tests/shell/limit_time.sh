# Sourced by a test script before it starts anything:
#
#   . "$(dirname "$0")/limit_time.sh" SECONDS "$@"
#
# ctest ends a test that outlives its TIMEOUT with SIGKILL, which no trap
# sees: what the script started (a viewer, Xvfb, a Wine server, mounts)
# would outlive it and meet the tests after it. So the script runs itself
# again under a limit of its own, SECONDS, shorter than ctest's: when that is
# reached, the script and everything it started in its process group get
# TERM, the script leaves through its EXIT trap, which ends the rest, and
# KILL follows 20 s later for whatever is still there. The script's exit
# status is then 124.
if [ "${ZEV_LIMITED_SCRIPT:-}" != "$0" ]; then
  export ZEV_LIMITED_SCRIPT="$0"
  exec timeout --kill-after=20 "$1" bash "$0" "${@:2}"
fi
trap 'exit 143' TERM INT HUP
