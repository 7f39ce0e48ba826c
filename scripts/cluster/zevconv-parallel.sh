#!/bin/bash
# GNU parallel handing blocks of a list of images to zevconv: on this machine,
# or on many over ssh with parallel's --sshlogin (then OUT and MANIFEST on a
# disk they all share, and zevconv on each one's PATH).
#
#   find textures -name '*.tga' -print0 | zevconv-parallel.sh OUT MANIFEST [parallel options...]
#
# The list on standard input has one path a record, each ended by NUL (as
# find -print0 writes it; ZEVCONV_NEWLINES=1 for one a line). parallel cuts
# it into blocks of whole records (--block, 1 MB unless given) and starts
# one zevconv batch per block, as many at once as --jobs says; each batch
# converts into OUT with its workers (-j 1 each here: parallel runs the
# batches side by side) and appends to MANIFEST, skipping what an earlier
# run converted and has not changed since. The output format by ZEVCONV_TO
# (png unless set), the program by ZEVCONV.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: ... | zevconv-parallel.sh OUT MANIFEST [parallel options...]" >&2
  exit 2
fi
out=$1 manifest=$2
shift 2
zevconv=${ZEVCONV:-zevconv}
if [ "${ZEVCONV_NEWLINES:-}" = 1 ]; then
  records=(--recend '\n') separator=()
else
  records=(--recend '\0') separator=(-0)
fi
exec parallel --pipe --block 1M "${records[@]}" "$@" \
  "$zevconv" -q -j 1 "${separator[@]}" --to "${ZEVCONV_TO:-png}" -d "$out" \
  --manifest "$manifest" --skip-unchanged --files-from -
