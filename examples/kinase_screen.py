#!/usr/bin/env python3
"""Screens the Aurora A kinase ATP site against the example sites from Python, ranks the hits in pandas and
writes a PyMOL script of the best three.

Run it from the repository root, after the build (scripts/run-example.sh or scripts/test.sh):

    PYTHONPATH=build/python python3 examples/kinase_screen.py [OUTPUT_FOLDER]
    pymol OUTPUT_FOLDER/kinase_best3.pml            # from the repository root, where the paths are valid

It writes kinase_hits.tsv (every target, ranked) and kinase_best3.pml into OUTPUT_FOLDER (default: the
current folder).
"""
import sys
from pathlib import Path

import pandas as pd

import kavolta

output = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
output.mkdir(parents=True, exist_ok=True)

# The input list of the executable's example: the reference first, then the targets.
sites = kavolta.read_input_list("examples/kinase_screen.txt")
reference = kavolta.Site.from_files(*sites[0])
print(f"reference: {reference.structure}, {len(reference)} residues, centre {reference.center.round(3)}")

# Every core scores targets; the results come in input order, failed targets included (keep_going).
results = list(kavolta.screen(reference, sites[1:]))

# Rank in pandas: scored targets by d1 (then d2), similar sites first.
hits = pd.DataFrame([r.to_dict() for r in results])
hits = hits[hits.status == "ok"].sort_values(["d1", "d2"], kind="stable")
hits["similar"] = (hits.d1 < 0.6) & (hits.d2 < 0.2)
columns = ["index", "target", "residues", "d1", "d2", "d3", "d4", "n", "similar"]
print(hits[columns].to_string(index=False, float_format="%.4f"))
hits[columns].to_csv(output / "kinase_hits.tsv", sep="\t", index=False)

# The best three, each moved onto the reference, as a PyMOL script.
best = [results[index - 1] for index in hits["index"].head(3)]
script = output / "kinase_best3.pml"
script.write_text(kavolta.pymol_script(reference, best))
print(f"wrote {script} with", ", ".join(Path(r.target).name for r in best))
