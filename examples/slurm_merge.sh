#!/bin/bash
# Joins the N shares of examples/slurm_array.sh into the results of the whole screen: the same bytes as one
# run over the whole list (results text, table and JSON). It refuses a share that is missing, given twice,
# unfinished, or from another reference, option set or input list.
#   sbatch --dependency=afterok:<array job id> examples/slurm_merge.sh N
#SBATCH --job-name=kavolta-merge
#SBATCH --time=01:00:00
set -euo pipefail
shares=${1:?usage: slurm_merge.sh N}
files=()
for ((i = 0; i < shares; i++)); do files+=("share_$i.jsonl"); done
exec kavolta-merge --outfile results.txt --table results.tsv --json results.jsonl "${files[@]}"
