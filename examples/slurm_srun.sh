#!/bin/bash
# A screen over MPI ranks on several nodes: rank 0 reads the list and writes every output, the other ranks
# score the targets as they come. The outputs are the bytes of a one-process run.
#   sbatch --nodes=4 --ntasks-per-node=32 examples/slurm_srun.sh list.txt
# Kavolta is installed once for the cluster (cmake --install build --prefix DIR), DIR/bin on the PATH.
#SBATCH --job-name=kavolta-mpi
#SBATCH --time=12:00:00
set -euo pipefail
list=${1:?usage: sbatch slurm_srun.sh LIST}
# A run cut by the time limit is continued by submitting the same script again (--resume).
exec srun kavolta-mpi --infile "$list" --keep-going --outfile results.txt --table results.tsv \
  --json results.jsonl --resume
