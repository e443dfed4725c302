# shellcheck shell=bash disable=SC2154  # sourced by bench/run, which sets the variables used
# Parts past one machine, on this one: the README's Slurm job array (8 tasks, on a one-node cluster
# started by tests/slurm-cluster in the scratch directory) against a single run with all threads,
# on a medium dataset of --slurm-gb GB. The array is timed from sbatch to the moment that squeue has
# no task left; the first counted round checks that the parts joined are the single run's bytes.

slurm_gb=8
register_option slurm --slurm-gb slurm_gb one 1 1000 "$slurm_gb" "GB of the dataset of the slurm section"
register_packages slurm slurm-wlm munge

slurm_cpus=()

slurm_round() {  # REP BYTES
  local rep=$1 i c
  for i in $(round_order "$rep" $((${#slurm_cpus[@]} + 1))); do
    if [ "$i" -eq 0 ]; then
      timed slurm "$rep" "single run, $threads threads" "$threads" --new "$scratch/slurm/single.csv" \
        --expect "$2" -- "${gen[@]}" --quiet --outputfile "$scratch/slurm/single.csv"
    else
      c=${slurm_cpus[$((i - 1))]}
      rm -rf "$scratch/slurm/parts"
      mkdir "$scratch/slurm/parts"
      timed slurm "$rep" "Slurm, 8 tasks x $c CPU" "$((8 * c))" --pipe --expect "$2" -- \
        bash -c "$slurm_env cd '$scratch/slurm' &&
          sbatch --quiet --array=1-8 --cpus-per-task=$c --export=ALL,PARTS=8,RECORDS=$records,NAME=parts/part%05d.csv parts.sh &&
          while [ -n \"\$(squeue -h)\" ]; do sleep 0.05; done"
      local got
      got=$(cat "$scratch/slurm/parts"/part*.csv | wc -c)
      [ "$got" -eq "$2" ] || { echo "bench/run: the Slurm parts hold $got bytes, not $2 (see $scratch/slurm/*.log)" >&2; exit 1; }
      if [ "$rep" -eq 0 ]; then
        cat "$scratch/slurm/parts"/part*.csv | cmp -s - "$scratch/slurm/single.csv" ||
          { echo "bench/run: the Slurm parts joined are not the single run" >&2; exit 1; }
      fi
    fi
  done
}

section_slurm() {
  local out
  records=$(set_records medium $((slurm_gb * 1000000000)))
  dataset_bytes medium "$records"
  generator medium "$records"
  mkdir -p "$scratch/slurm"
  if ! out=$(bash "$repo/tests/slurm-cluster" start "$scratch/slurm/cluster" 2>&1); then
    note "skipped: no Slurm cluster could start here ($out)"
    return 0
  fi
  # The daemons are stopped however the run ends.
  trap 'bash "$repo/tests/slurm-cluster" stop "$scratch/slurm/cluster"; cleanup' EXIT
  slurm_env="export $out PATH='$(dirname "$bin")':\"\$PATH\";"
  # The README's script as it stands, and its domain file.
  awk '/^<!-- parts: slurm -->$/ { on = 1; next } on && /^    / { sub(/^    /, ""); print; seen = 1; next }
       on && seen && !/^$/ { exit }' "$repo/README.md" > "$scratch/slurm/parts.sh"
  cp "$(set_domain medium)" "$scratch/slurm/d.txt"
  describe_set medium "$records" "$bytes"
  note "the README's job array, PARTS=8, one part per task; --cpus-per-task C gives each task C threads (CR_CPU on $(nproc) CPUs); x ref = the single run's time / this time"
  slurm_cpus=(1 2)
  ref slurm "single run, $threads threads"
  for_rounds slurm_round "$bytes"
  bash "$repo/tests/slurm-cluster" stop "$scratch/slurm/cluster"
  trap cleanup EXIT
}

register_section slurm "Parts on Slurm: the README's job array of 8 tasks against a single run" section_slurm 16 sbatch squeue
