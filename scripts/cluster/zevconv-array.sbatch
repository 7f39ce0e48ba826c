#!/bin/bash
# A Slurm job array converting one list of images, each task its own share.
#
#   sbatch --array=0-3 zevconv-array.sbatch LIST OUT MANIFEST [zevconv options...]
#
# LIST names the inputs, one a line; every task reads the whole list and
# converts the share --shard auto/N gives it (K from SLURM_ARRAY_TASK_ID less
# SLURM_ARRAY_TASK_MIN, N the array's task count), into the folder OUT, and
# appends its lines to MANIFEST (on a disk every node shares), skipping what
# an earlier run converted and has not changed since. The array's range must
# be contiguous (0-3, 5-8; not 0-7:2). Options: the output format by
# ZEVCONV_TO (png unless set), more zevconv options after MANIFEST; the
# program by ZEVCONV (zevconv on the PATH unless set).
#
# A task stopped by a signal (scancel, a time limit) ends by it once its
# summary and manifest are complete: run the array again and only what was
# not finished is converted.
#SBATCH --job-name=zevconv
#SBATCH --output=zevconv-%A_%a.log
set -euo pipefail
if [ $# -lt 3 ]; then
  echo "usage: sbatch --array=0-N zevconv-array.sbatch LIST OUT MANIFEST [zevconv options...]" >&2
  exit 2
fi
list=$1 out=$2 manifest=$3
shift 3
: "${SLURM_ARRAY_TASK_COUNT:?not a job array: give sbatch --array}"
exec "${ZEVCONV:-zevconv}" -q --to "${ZEVCONV_TO:-png}" -d "$out" \
  --shard "auto/$SLURM_ARRAY_TASK_COUNT" --manifest "$manifest" --skip-unchanged "$@" \
  --files-from "$list"
