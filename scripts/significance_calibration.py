#!/usr/bin/env python3
"""Fits and checks the significance model from cached library screens (scripts/significance-calibration.sh).

    significance_calibration.py SITES_TSV BUNDLED_README OUT MODE...

Labels: a library site takes the family of its row in SITES_TSV (matched by entry file name or archive id,
ligand, chain, number), or of the bundled sites' table in BUNDLED_README; a site without a row takes the family
of a labelled site of the same ligand in its entry, else a family of its own. Two sites are related when they
share a family and come from different entries (different archive ids); pairs within one entry, and sites
labelled 'unknown', are left out of every measure.

Writes OUT/fit.txt and OUT/calibration.svg (the calibration curves): per mode, the null model fitted on every reference with its figures at the default E-value
threshold, ROC AUC and calibration, then the same figures held out (cross_validate: by entries and by family,
without and with the copies of a site within its entry); written with the standard library only.
"""
import json
import math
import os
import random
import sys

DEFAULT_MAX_EVALUE = 0.1
TAIL = 0.2  # the share of unrelated pairs, best first, that the null model is fitted to
# The bundled sites' family names, as the collection names the same families.
BUNDLED_FAMILY = {"globin_heme": "heme", "hiv_protease": "hiv_protease_inhibitor"}
# Bundled ligands that are not in the bundled sites' table: what they bind.
EXTRA = {("1LDN", "OXM"): "ldh_mdh_substrate", ("5MDH", "MAK"): "ldh_mdh_substrate",
         ("1LDN", "FBP"): "ldh_allosteric_fbp"}


def read_labels(sites_tsv, readme):
    """(archive id, ligand, chain, number) -> family, and entry file name -> archive id."""
    labels, ids = {}, {}
    with open(sites_tsv) as f:
        header = f.readline().rstrip("\n").split("\t")
        for line in f:
            row = dict(zip(header, line.rstrip("\n").split("\t")))
            name = os.path.basename(row["file"])
            pdb = row["pdb_id"] if row["pdb_id"] != "NA" else name.split(".")[0]
            ids[name.split(".")[0].lower()] = pdb.upper()
            for lig, num in zip(row["ligand"].split("+"), row["number"].split(",")):
                labels[(pdb.upper(), lig, row["chain"], num)] = row["family"]
    with open(readme) as f:
        for line in f:
            cells = [c.strip() for c in line.split("|")[1:-1]]
            if len(cells) != 10 or cells[0] in ("site id", "---"):
                continue
            family, structure, pdb, ligand = cells[1], cells[2], cells[7], cells[8].split()
            if len(ligand) < 3 or cells[0].endswith("docked"):
                continue
            name = os.path.basename(structure).split(".")[0].lower()
            ids[name] = pdb.upper()
            chain = "_" if ligand[1] == "(blank)" else ligand[1]
            labels[(pdb.upper(), ligand[0], chain, ligand[2])] = BUNDLED_FAMILY.get(family, family)
    return labels, ids


def archive_id(entry, ids):
    name = os.path.basename(entry).split(".")[0].lower()
    if name.startswith("pdb") and len(name) == 7:
        name = name[3:]
    return ids.get(name, name.split("_")[0].upper())


def library_sites(out, labels, ids):
    """site id -> (archive id, family, residues)."""
    sites = {}
    with open(os.path.join(out, "sites.txt")) as f:
        for line in f:
            if line.startswith("#"):
                continue
            site, residues, _, _, entry = line.rstrip("\n").split("\t")
            _, lig, chain, num = site.split(":")
            pdb = archive_id(entry, ids)
            family = labels.get((pdb, lig, chain, num)) or EXTRA.get((pdb, lig))
            if family is None:
                same = [v for (p, l, _, _), v in labels.items() if p == pdb and l == lig]
                family = same[0] if same else "own:" + site
            sites[site] = (pdb, family, int(residues))
    return sites


def read_pairs(out, mode, sites, copies=False):
    """Every labelled pair of different entries: (reference, target, d1, d2, ref residues, target residues,
    related). With `copies`, also the pairs of two sites of one family in one entry (another chain's copy of
    the site), related, as an eighth field True (False for the others)."""
    pairs = []
    folder = os.path.join(out, mode)
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".jsonl"):
            continue
        with open(os.path.join(folder, name)) as f:
            run = json.loads(f.readline())
            ref = run["reference"]["site"].split(":", 1)[1]
            ref_id = next(s for s in sites if s.split(":", 1)[1] == ref and
                          sites[s][0] == archive_id(run["reference"]["structure"], IDS))
            for line in f:
                t = json.loads(line)
                if t["record"] != "target" or t["status"] != "ok":
                    continue
                rp, rf, rn = sites[ref_id]
                tp, tf, tn = sites[t["site"]]
                if "unknown" in (rf, tf) or t["site"] == ref_id:
                    continue
                if rp == tp:
                    if copies and rf == tf:
                        pairs.append((ref_id, t["site"], t["d1"], t["d2"], rn, tn, True, True))
                    continue
                pairs.append((ref_id, t["site"], t["d1"], t["d2"], rn, tn, rf == tf) + ((False,) if copies else ()))
    return pairs


def size_x(rn, tn):
    return 0.5 * math.log(max(rn, 1) * max(tn, 1))


def gumbel_p(s, x, c):
    mu = c[0] + c[1] * x
    beta = math.exp(c[2] + c[3] * x)
    z = (s - mu) / beta
    return 1.0 if z < -700 else -math.expm1(-math.exp(-z))  # exp(-z) overflows: P is 1, as in kavolta


def neg_log_likelihood(c, data):
    total = 0.0
    for s, x in data:
        beta = math.exp(c[2] + c[3] * x)
        z = (s - c[0] - c[1] * x) / beta
        total += math.log(beta) + z + math.exp(-z)
    return total


def nelder_mead(f, start, step=0.05, iterations=4000):
    n = len(start)
    simplex = [list(start)] + [[start[j] + (step if j == i else 0) for j in range(n)] for i in range(n)]
    values = [f(p) for p in simplex]
    for _ in range(iterations):
        order = sorted(range(n + 1), key=lambda i: values[i])
        simplex = [simplex[i] for i in order]
        values = [values[i] for i in order]
        centroid = [sum(p[j] for p in simplex[:-1]) / n for j in range(n)]
        reflected = [centroid[j] + (centroid[j] - simplex[-1][j]) for j in range(n)]
        fr = f(reflected)
        if fr < values[0]:
            expanded = [centroid[j] + 2 * (centroid[j] - simplex[-1][j]) for j in range(n)]
            fe = f(expanded)
            simplex[-1], values[-1] = (expanded, fe) if fe < fr else (reflected, fr)
        elif fr < values[-2]:
            simplex[-1], values[-1] = reflected, fr
        else:
            contracted = [centroid[j] + 0.5 * (simplex[-1][j] - centroid[j]) for j in range(n)]
            fc = f(contracted)
            if fc < values[-1]:
                simplex[-1], values[-1] = contracted, fc
            else:
                for i in range(1, n + 1):
                    simplex[i] = [simplex[0][j] + 0.5 * (simplex[i][j] - simplex[0][j]) for j in range(n)]
                    values[i] = f(simplex[i])
        if max(values) - min(values) < 1e-10:
            break
    best = min(range(n + 1), key=lambda i: values[i])
    return simplex[best]


def score(p):
    """The significance score of a pair, 1 - (2 d1 + d2) / 3, as kavolta computes it."""
    return 1.0 - (2.0 * p[2] + p[3]) / 3.0


def fit(pairs, tail=TAIL):
    """The null model: a Gumbel law fitted to all unrelated pairs, then refitted to the `tail` share of them that
    score best under it (maximum likelihood, the others censored at their threshold)."""
    data = [(score(p), size_x(p[4], p[5])) for p in pairs if not p[6]]
    mean = sum(s for s, _ in data) / len(data)
    sd = math.sqrt(sum((s - mean) ** 2 for s, _ in data) / len(data))
    beta = sd * math.sqrt(6) / math.pi
    start = [mean - 0.5772 * beta, 0.0, math.log(beta), 0.0]
    bulk = nelder_mead(lambda c: neg_log_likelihood(c, data), start, step=0.02)
    q = -math.log(-math.log(1 - tail))
    thresholds = [bulk[0] + bulk[1] * x + math.exp(bulk[2] + bulk[3] * x) * q for _, x in data]

    def censored(c):
        total = 0.0
        for (s, x), u in zip(data, thresholds):
            mu, beta = c[0] + c[1] * x, math.exp(c[2] + c[3] * x)
            if s < u:
                total += math.exp(-(u - mu) / beta)  # -log F(u)
            else:
                z = (s - mu) / beta
                total += math.log(beta) + z + math.exp(-z)
        return total
    return nelder_mead(censored, bulk, step=0.02)


def auc(scored):
    """ROC AUC of (score, related) with higher score = more likely related; ties count half."""
    pos = [s for s, r in scored if r]
    neg = [s for s, r in scored if not r]
    ranked = sorted(scored, key=lambda t: t[0])
    rank_sum, i = 0.0, 0
    while i < len(ranked):
        j = i
        while j < len(ranked) and ranked[j][0] == ranked[i][0]:
            j += 1
        mid = (i + j + 1) / 2.0
        rank_sum += mid * sum(1 for k in range(i, j) if ranked[k][1])
        i = j
    return (rank_sum - len(pos) * (len(pos) + 1) / 2.0) / (len(pos) * len(neg))


CALIBRATION_X = [0.01, 0.03, 0.1, 0.3, 1, 3, 10]


def measure(mode, pairs, coefficients, library_size, out, evalue=None):
    """The figures of a screen's hits under a model (`coefficients`), or under E-values given per pair
    (`evalue`). Returns the calibration: (x, unrelated hits per screen at E <= x, expected) for each x."""
    if evalue is None:
        evalue = lambda p, c=coefficients: gumbel_p(score(p), size_x(p[4], p[5]), c) * library_size
    references = sorted({p[0] for p in pairs})
    related_refs = sorted({p[0] for p in pairs if p[6]})
    out.append(f"## {mode}: {len(pairs)} pairs of {len(references)} references "
               f"({sum(p[6] for p in pairs)} related), library of {library_size} sites")
    if coefficients is not None:
        out.append("null model (location a + b x, scale exp(c + d x), x = ln sqrt(residues r * t)): "
                   + ", ".join(f"{v:.6g}" for v in coefficients))
    # The hits of the references that have a related site, as a user screening with them sees them.
    scope = [p for p in pairs if p[0] in set(related_refs)]
    for name, keep in [(f"E <= {DEFAULT_MAX_EVALUE:g}", lambda p: evalue(p) <= DEFAULT_MAX_EVALUE),
                       ("E <= 0.3", lambda p: evalue(p) <= 0.3),
                       ("E <= 1", lambda p: evalue(p) <= 1),
                       ("E <= 10", lambda p: evalue(p) <= 10),
                       ("d1 < 0.6 and d2 < 0.2", lambda p: p[2] < 0.6 and p[3] < 0.2),
                       ("d1 < 0.55 and d2 < 0.2", lambda p: p[2] < 0.55 and p[3] < 0.2),
                       ("d1 < 0.6", lambda p: p[2] < 0.6)]:
        hits = [p for p in scope if keep(p)]
        related = sum(p[6] for p in hits)
        total_related = sum(p[6] for p in scope)
        share = 100.0 * related / len(hits) if hits else float("nan")
        out.append(f"  {name:24s}: {len(hits):4d} hits of {len(scope)} pairs of {len(related_refs)} references, "
                   f"{related} related ({share:.0f} %), {related}/{total_related} related found")
    out.append(f"  pooled ROC AUC, all references: E-value {auc([(-evalue(p), p[6]) for p in pairs]):.3f}, "
               f"d1 {auc([(-p[2], p[6]) for p in pairs]):.3f}")
    # Calibration: unrelated hits per screen at E <= x against x times the screen's unrelated share.
    unrelated = [p for p in pairs if not p[6]]
    share = len(unrelated) / (len(references) * library_size)
    out.append(f"  calibration on {len(unrelated)} unrelated pairs ({len(references)} screens; expected = x * "
               f"{share:.2f}, the unrelated share of a screen):")
    curve = []
    for x in CALIBRATION_X:
        seen = sum(1 for p in unrelated if evalue(p) <= x) / len(references)
        out.append(f"    x = {x:5g}: {seen:.3f} unrelated hits per screen, expected {x * share:.3f}")
        curve.append((x, seen, x * share))
    return curve


REPEATS = 10  # random halvings of the entries in the cross-validation by entries


def cross_validate(mode, pairs, sites, library_size, out, fitter=None):
    """Held-out figures: every reference's screen measured under a model fitted without it.

    By entries: the entries (archive ids) are split at random into two halves, REPEATS times; a model is
    fitted on the unrelated pairs between two sites of the training half only and measured on the screens of
    the other half's references (against the whole library). By family: for each family, a model fitted on
    the pairs with no site of that family, measured on that family's references. Each is measured without and
    with the copies of a site within its entry (the easy related hits). Returns each scheme's calibration (the
    copies, all related, do not change it) by a short name."""
    fitter = fitter or fit
    entries = sorted({sites[p[0]][0] for p in pairs} | {sites[p[1]][0] for p in pairs})
    training = [p for p in pairs if not p[7]]
    schemes = []
    tested = []
    for r in range(REPEATS):
        shuffled = list(entries)
        random.Random(100 + r).shuffle(shuffled)
        halves = [set(shuffled[: len(shuffled) // 2]), set(shuffled[len(shuffled) // 2:])]
        for k in range(2):
            train, test = halves[1 - k], halves[k]
            c = fitter([p for p in training if sites[p[0]][0] in train and sites[p[1]][0] in train])
            tested += [((r, p[0]),) + p[1:] + (gumbel_p(score(p), size_x(p[4], p[5]), c) * library_size,)
                       for p in pairs if sites[p[0]][0] in test]
    schemes.append((f"held out by entries ({REPEATS} random halvings, each reference tested {REPEATS} times)", tested,
                    "held out by entries"))
    tested = []
    for family in sorted({sites[p[0]][1] for p in pairs}):
        c = fitter([p for p in training if family not in (sites[p[0]][1], sites[p[1]][1])])
        tested += [p + (gumbel_p(score(p), size_x(p[4], p[5]), c) * library_size,)
                   for p in pairs if sites[p[0]][1] == family]
    schemes.append(("held out by family (each family's references under a model fitted without the family)", tested,
                    "held out by family"))
    curves = {}
    for name, tested, short in schemes:
        for copies in (False, True):
            chosen = [p for p in tested if copies or not p[7]]
            sub = []
            curves[short] = measure(mode, chosen, None, library_size, sub, evalue=lambda p: p[-1])
            out.append(f"  {name}, {'with' if copies else 'without'} the copies within an entry:")
            out.extend("  " + line for line in sub[1:])
    return curves


def calibration_svg(curves):
    """A log-log plot of each mode's calibration curves ({mode: {name: [(x, seen, expected)]}}): unrelated hits
    per screen at E <= x against x, with the expected count as a dashed line; a count of 0 is drawn hollow on
    the lowest line."""
    colours = {"fitted on every reference": "#555555", "held out by entries": "#1f77b4", "held out by family": "#e07b00"}
    width, height, left, top, size = 300 * len(curves) + 20, 380, 50, 30, 240
    lo, hi = math.log10(0.003), math.log10(30)
    pos = lambda v: (math.log10(max(v, 0.003)) - lo) / (hi - lo) * size
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" font-family="sans-serif" '
             f'font-size="11"><rect width="100%" height="100%" fill="white"/>']
    for k, (mode, named) in enumerate(curves.items()):
        ox = left + k * 300
        X = lambda v: ox + pos(v)
        Y = lambda v: top + size - pos(v)
        parts.append(f'<text x="{ox + size / 2}" y="{top - 12}" text-anchor="middle" font-weight="bold">{mode} mode</text>')
        parts.append(f'<rect x="{ox}" y="{top}" width="{size}" height="{size}" fill="none" stroke="#333"/>')
        for v in (0.01, 0.1, 1, 10):
            parts.append(f'<line x1="{X(v):.1f}" y1="{top}" x2="{X(v):.1f}" y2="{top + size}" stroke="#ddd"/>'
                         f'<text x="{X(v):.1f}" y="{top + size + 14}" text-anchor="middle">{v:g}</text>'
                         f'<line x1="{ox}" y1="{Y(v):.1f}" x2="{ox + size}" y2="{Y(v):.1f}" stroke="#ddd"/>'
                         f'<text x="{ox - 4}" y="{Y(v) + 4:.1f}" text-anchor="end">{v:g}</text>')
        parts.append(f'<text x="{ox + size / 2}" y="{top + size + 30}" text-anchor="middle">E-value threshold x</text>')
        if k == 0:
            parts.append(f'<text transform="translate(14 {top + size / 2}) rotate(-90)" text-anchor="middle">'
                         'unrelated hits per screen at E ≤ x</text>')
        first = next(iter(named.values()))
        parts.append('<polyline fill="none" stroke="#2b8a3e" stroke-dasharray="5 3" points="' +
                     " ".join(f"{X(x):.1f},{Y(e):.1f}" for x, _, e in first) + '"/>')
        for name, curve in named.items():
            colour = colours.get(name, "#000")
            parts.append(f'<polyline fill="none" stroke="{colour}" stroke-width="1.5" points="' +
                         " ".join(f"{X(x):.1f},{Y(s):.1f}" for x, s, _ in curve) + '"/>')
            parts.extend(f'<circle cx="{X(x):.1f}" cy="{Y(s):.1f}" r="3" stroke="{colour}" '
                         f'fill="{colour if s > 0 else "white"}"/>' for x, s, _ in curve)
    legend = [("expected (x times the unrelated share of a screen)", "#2b8a3e")] + list(colours.items())
    for i, (name, colour) in enumerate(legend):
        y = top + size + 54 + 14 * i
        parts.append(f'<line x1="{left}" y1="{y - 4}" x2="{left + 20}" y2="{y - 4}" stroke="{colour}" stroke-width="2"'
                     + (' stroke-dasharray="5 3"' if i == 0 else '') + f'/><text x="{left + 26}" y="{y}">{name}</text>')
    parts.append("</svg>\n")
    return "\n".join(parts)


def main(argv):
    global IDS
    sites_tsv, readme, out = argv[1], argv[2], argv[3]
    modes = [a for a in argv[4:] if not a.startswith("--")]
    labels, IDS = read_labels(sites_tsv, readme)
    sites = library_sites(out, labels, IDS)
    report = [f"library: {len(sites)} sites; families (entries): " + ", ".join(
        f"{f} ({len({p for p, g, _ in sites.values() if g == f})})"
        for f in sorted({g for _, g, _ in sites.values()}) if not f.startswith("own:"))]
    curves = {}
    for mode in modes:
        with_copies = read_pairs(out, mode, sites, copies=True)
        pairs = [p[:7] for p in with_copies if not p[7]]
        coefficients = fit(pairs)
        curves[mode] = {"fitted on every reference": measure(mode, pairs, coefficients, len(sites), report)}
        report.append(f"  ROC AUC of the score 1 - (2 d1 + d2) / 3 alone: {auc([(score(p), p[6]) for p in pairs]):.3f}")
        curves[mode].update(cross_validate(mode, with_copies, sites, len(sites), report))
    with open(os.path.join(out, "calibration.svg"), "w") as f:
        f.write(calibration_svg(curves))
    text = "\n".join(report) + "\n"
    with open(os.path.join(out, "fit.txt"), "w") as f:
        f.write(text)
    sys.stdout.write(text)


if __name__ == "__main__":
    main(sys.argv)
