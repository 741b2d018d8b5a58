#!/usr/bin/env python3
"""How well the flat clusters of kavolta-matrix match protein families (scripts/matrix-significance.sh).

    matrix_significance.py SITES_TSV BUNDLED_README OUT

Reads every OUT/SET_MODE.CLUSTERING.tsv that the shell script wrote (kavolta-matrix --clusters of the matrix
OUT/SET_MODE.jsonl): SET is "collection" (the site library of the bundled real entries and the labelled
collection, its sites labelled as scripts/significance_calibration.py labels them) or "bundled"
(examples/matrix_sites.txt, labelled by the ligand of each line's label); CLUSTERING is d1_0.6, d1_0.45,
evalue_0.1 or evalue_1. Sites labelled 'unknown' are left out. Over every pair of the other sites, "same
cluster" is compared with "same family": pairwise precision (pairs in one cluster that are of one family),
recall (pairs of one family that are in one cluster) and the adjusted Rand index. Writes OUT/clusters.txt (and
prints it); standard library only.
"""
import glob
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from significance_calibration import library_sites, read_labels  # noqa: E402

# The bundled matrix's labels are LIGAND_entry: the family of each ligand.
BUNDLED = {"NAD": "ldh_mdh_nad", "HEM": "heme", "SKE": "kinase_atp", "ACP": "kinase_atp", "478": "hiv_protease"}
CLUSTERINGS = ["d1_0.6", "d1_0.45", "evalue_0.1", "evalue_1"]


def read_clusters(path):
    """label -> cluster."""
    with open(path) as f:
        f.readline()
        return {cells[2]: cells[0] for cells in (line.rstrip("\n").split("\t") for line in f)}


def comb2(n):
    return n * (n - 1) // 2


def compare(clusters, families):
    """Pairwise precision, recall and adjusted Rand index of `clusters` against `families` (both label -> name)."""
    labels = sorted(set(clusters) & set(families))
    both = same_cluster = same_family = 0
    for i, a in enumerate(labels):
        for b in labels[i + 1:]:
            c, f = clusters[a] == clusters[b], families[a] == families[b]
            both += c and f
            same_cluster += c
            same_family += f
    pairs = comb2(len(labels))
    expected = same_cluster * same_family / pairs if pairs else 0
    top = (same_cluster + same_family) / 2 - expected
    ari = (both - expected) / top if top else 1.0
    precision = both / same_cluster if same_cluster else 1.0
    recall = both / same_family if same_family else 1.0
    return {"sites": len(labels), "clusters": len(set(clusters[x] for x in labels)),
            "families": len(set(families[x] for x in labels)), "precision": precision, "recall": recall,
            "ari": ari, "same_family": same_family, "same_cluster": same_cluster}


def main():
    sites_tsv, readme, out = sys.argv[1:4]
    labels, ids = read_labels(sites_tsv, readme)
    collection = {site: family for site, (_, family, _) in library_sites(out, labels, ids).items()
                  if family != "unknown"}
    lines = ["set\tmode\tclustering\tsites\tfamilies\tclusters\tprecision\trecall\tARI"]
    for path in sorted(glob.glob(os.path.join(out, "*_*.*_*.tsv"))):
        name = os.path.basename(path)[:-len(".tsv")]
        stem, clustering = name.split(".", 1)
        if clustering not in CLUSTERINGS:
            continue
        where, mode = stem.split("_", 1)
        clusters = read_clusters(path)
        families = collection if where == "collection" else {
            label: BUNDLED[label.split("_")[0]] for label in clusters}
        r = compare(clusters, families)
        lines.append(f"{where}\t{mode}\t{clustering}\t{r['sites']}\t{r['families']}\t{r['clusters']}\t"
                     f"{r['precision']:.3f}\t{r['recall']:.3f}\t{r['ari']:.3f}")
    text = "\n".join(lines) + "\n"
    with open(os.path.join(out, "clusters.txt"), "w") as f:
        f.write(text)
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
