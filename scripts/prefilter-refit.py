#!/usr/bin/env python3
"""The prefilter's size-aware models measured and refitted from the recall bench's --dump table.

    python3 scripts/prefilter-refit.py DUMP.tsv

Prints the share of each query's ten best kept at 1 and 5 % of the library by the predicted d1
(search/predicted_d1.h), by the triplet ranking (search/triplet_ranking.h: minus 0.5 x the triplet fingerprints'
Tanimoto), and by least-squares refits of the predicted d1's terms with the Tanimoto added, fitted on the
ligand-site pairs (site ids without ":POCKET:") and measured on every pair; then refits on one half of the
queries (alternately taken), measured on the other. Ties go to library order, as in the bench.
"""
import sys

import numpy as np
import pandas as pd

PREDICTED_D1 = [0.0873, -0.5302, -0.0752, 0.0947, 0.1638, 0.0133, -0.0611, -0.0754, 0.1096, 0.4278]


def terms(d):
    lq = np.log(np.maximum(1, d.query_occupied))
    lt = np.log(np.maximum(1, d.site_occupied))
    small = np.minimum(d.query_occupied, d.site_occupied)
    big = np.maximum(d.query_occupied, d.site_occupied)
    ratio = np.where(big > 0, small / np.maximum(big, 1), 0)
    s, p = d.shells, d.pairs
    return [s, p, ratio, lt, lq, lt * lt, lt * lq, s * lt, p * lt, np.ones(len(d))], lt


def kept_of_ten_best(score, frame):
    others = frame.groupby("query").size().iloc[0]
    out = {}
    for percent in (1, 5):
        keep = int(np.ceil(percent * others / 100 - 1e-9))
        found = total = 0
        for _, g in frame.groupby("query", sort=False):
            best = g.sort_values(["d1", "order"], kind="stable").head(10).index
            kept = g.assign(s=score[g.index]).sort_values(["s", "order"], kind="stable").head(keep).index
            found += len(set(best) & set(kept))
            total += len(best)
        out[f"{percent}%"] = round(100 * found / total, 1)
    return out


def main():
    d = pd.read_csv(sys.argv[1], sep="\t")
    d["order"] = np.arange(len(d))
    base, lt = terms(d)
    t = d.triplets
    predicted = sum(w * x for w, x in zip(PREDICTED_D1, base))
    print("predicted d1", kept_of_ten_best(predicted, d))
    print("predicted d1 - 0.5 x triplets", kept_of_ten_best(predicted - 0.5 * t, d))

    def fit(columns, mask):
        x = np.column_stack([np.asarray(c, dtype=float) for c in columns])
        coef, *_ = np.linalg.lstsq(x[mask.values], d.d1.values[mask.values], rcond=None)
        return pd.Series(x @ coef, index=d.index)

    ligands = ~d.site.str.contains(":POCKET:")
    for name, columns in [("refit with triplets", base + [t]), ("refit with triplets, triplets x log size", base + [t, t * lt])]:
        print(name, "(fitted on ligand pairs)", kept_of_ten_best(fit(columns, ligands), d))
    queries = d["query"].unique()
    first = d["query"].isin(set(queries[0::2]))
    for name, columns in [("refit", base), ("refit with triplets", base + [t])]:
        print(name, "(fitted on half 1, measured on half 2)", kept_of_ten_best(fit(columns, first), d[~first]),
              "; predicted d1 - 0.5 x triplets there", kept_of_ten_best(predicted - 0.5 * t, d[~first]))


if __name__ == "__main__":
    main()
