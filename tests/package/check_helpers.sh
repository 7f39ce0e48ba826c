# The two checks the package scripts share; sourced, not run.
fail() { echo "FAIL: $*" >&2; exit 1; }
same() {  # same NAME EXPECTED ACTUAL
  [ "$2" = "$3" ] || fail "$1: expected
$2
got
$3"
  echo "ok: $1"
}
