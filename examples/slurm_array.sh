#!/bin/bash
# One share of a screen per task of a Slurm job array: task I of N runs
#   kavolta --shard I/N --json share_I.jsonl
# on the same input list with the same options. Submit with
#   sbatch --array=0-99 examples/slurm_array.sh list.txt
# (here N = 100), then join the shares once every task has finished:
#   sbatch --dependency=afterok:<array job id> examples/slurm_merge.sh 100
# A task that hit its time limit is continued by submitting it again: --resume keeps the targets its
# JSON file already holds. Kavolta is installed once for the cluster (cmake --install build --prefix DIR)
# and DIR/bin is on the PATH.
#SBATCH --job-name=kavolta-share
#SBATCH --cpus-per-task=4
#SBATCH --time=08:00:00
#SBATCH --output=share_%a.log
set -euo pipefail
list=${1:?usage: sbatch --array=0-(N-1) slurm_array.sh LIST}
shares=${SLURM_ARRAY_TASK_COUNT:?run as a Slurm job array}
share=${SLURM_ARRAY_TASK_ID}
exec kavolta --infile "$list" --threads "${SLURM_CPUS_PER_TASK:-1}" --keep-going \
  --shard "$share/$shares" --json "share_$share.jsonl" --resume --outfile /dev/null
