#!/usr/bin/env python3
"""Measures ligand transfer on a labelled collection of real entries (COLLECTION/sites.tsv: file, pdb_id,
ligand, chain, number, heavy_atoms, family, ...; COLLECTION/structures/ the entries).

For every entry that has a related site in another entry (the same `family`), its first such labelled ligand is
the removed ligand. Its pockets are found from the protein's atoms alone (kavolta-site --pockets reads ATOM records
only, so the entry's ligands play no part: the same as removing them), and three queries are screened against a
site library of the whole collection (kavolta-db build) restricted to the other entries (--library-entry):

  pocket (DCA)  the best-ranked pocket whose centre lies within 4 A of a heavy atom of the removed ligand
  pocket (top1) pocket 1, whatever it is
  ligand        the site of the removed ligand itself (ligand:NAME:CHAIN:NUMBER), the yardstick

Each query is a default search (--sort), with --transfer-ligands: the best-ranked related hit's ligand, moved into
the entry's own coordinates, is compared with the removed ligand: the distance of their centres (mean of heavy
atoms). The top-1 hit is reported too (related or not, and its centre distance when it has a ligand).

    scripts/ligand-transfer.py COLLECTION [--threads N] [--bundled] [--precise]
                                                  (default 4 threads; writes build/ligand-transfer/)

--bundled adds the NAD sites of the four lactate and malate dehydrogenases of tests/data/structures (1LDN, 1EMD,
1O6Z, 5MDH), labelled nad_rossmann as the collection labels the NAD site of 1GPD, to the entries and the library.
--precise screens with the precise search instead of the default one.

Prints one row per entry and the summary (share of entries whose transferred ligand lies within 3 A).
"""
import argparse
import csv
import gzip
import math
import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BUILD = ROOT / "build"
OUT = BUILD / "ligand-transfer"


def opened(path):
    return gzip.open(path, "rt", encoding="latin-1") if str(path).endswith(".gz") else open(path, encoding="latin-1")


def atoms_of(path):
    """(residue name, chain, number, element, x, y, z) of the first model's heavy atoms, first alternate location."""
    atoms = []
    text = opened(path).read()
    if re.search(r"(?m)^_atom_site\.", text):
        lines = text.splitlines()
        i = 0
        while i < len(lines):
            if lines[i].strip() == "loop_" and i + 1 < len(lines) and lines[i + 1].startswith("_atom_site."):
                tags = []
                i += 1
                while i < len(lines) and lines[i].startswith("_atom_site."):
                    tags.append(lines[i].split()[0][len("_atom_site."):])
                    i += 1
                col = {t: k for k, t in enumerate(tags)}
                tokens = []
                while i < len(lines) and not lines[i].startswith(("loop_", "_", "#", "data_")):
                    tokens += re.findall(r"'[^']*'|\"[^\"]*\"|\S+", lines[i])
                    i += 1
                model = None
                for k in range(0, len(tokens) - len(tags) + 1, len(tags)):
                    row = [t.strip("'\"") for t in tokens[k:k + len(tags)]]
                    m = row[col["pdbx_PDB_model_num"]] if "pdbx_PDB_model_num" in col else "1"
                    model = model or m
                    alt = row[col["label_alt_id"]] if "label_alt_id" in col else "."
                    element = row[col["type_symbol"]].upper()
                    if m != model or alt not in (".", "?", "A", "1") or element in ("H", "D"):
                        continue
                    chain = row[col["auth_asym_id"]] if "auth_asym_id" in col else row[col["label_asym_id"]]
                    number = row[col["auth_seq_id"]] if "auth_seq_id" in col else row[col["label_seq_id"]]
                    name = row[col["auth_comp_id"]] if "auth_comp_id" in col else row[col["label_comp_id"]]
                    atoms.append((name, chain, number, element, float(row[col["Cartn_x"]]),
                                  float(row[col["Cartn_y"]]), float(row[col["Cartn_z"]])))
                break
            i += 1
        return atoms
    for line in text.splitlines():
        if line.startswith("ENDMDL"):
            break
        if not line.startswith(("ATOM", "HETATM")) or line[16] not in " A1":
            continue
        element = line[76:78].strip().upper() or line[12:14].strip().upper()
        if element in ("H", "D"):
            continue
        atoms.append((line[17:20].strip(), line[21], line[22:26].strip(), element, float(line[30:38]),
                      float(line[38:46]), float(line[46:54])))
    return atoms


def center(points):
    n = len(points)
    return tuple(sum(p[k] for p in points) / n for k in range(3))


def run(command, tolerate=False):
    """The command's standard output; None for a failed command when `tolerate` (its error is printed)."""
    process = subprocess.run([str(c) for c in command], capture_output=True, text=True)
    if process.returncode not in (0, 3, 4):
        if tolerate:
            print("failed (status %d): %s" % (process.returncode, process.stderr.strip().splitlines()[-1]),
                  file=sys.stderr)
            return None
        sys.exit("failed: %s\n%s" % (" ".join(map(str, command)), process.stderr))
    return process.stdout


def block_name(index, site):
    """transfer_block_name of the executable."""
    word = "".join(c if c.isascii() and c.isalnum() or c == "_" else "_" for c in site.rsplit("/", 1)[-1])[:64]
    return "t%d" % index + ("_" + word if word else "")


def sdf_centers(path):
    centers = {}
    for record in Path(path).read_text().split("$$$$\n")[:-1]:
        lines = record.split("\n")
        count = int(lines[3][:3])
        centers[lines[0]] = center([[float(l[k:k + 10]) for k in (0, 10, 20)] for l in lines[4:4 + count]])
    return centers


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("collection")
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--bundled", action="store_true")
    parser.add_argument("--precise", action="store_true", help="screen with kavolta --precise")
    args = parser.parse_args()
    collection = Path(args.collection).resolve()
    OUT.mkdir(parents=True, exist_ok=True)
    rows = list(csv.DictReader(open(collection / "sites.tsv"), delimiter="\t"))
    for r in rows:
        r["path"] = str(collection / r["file"])
    sources = [collection / "structures"]
    if args.bundled:
        for name, number in (("1ldn_A", 352), ("1emd_A", 314), ("1o6z_A", 3001), ("5mdh_A", 334)):
            path = ROOT / "tests" / "data" / "structures" / (name + ".pdb")
            rows.append({"file": path.name, "path": str(path), "ligand": "NAD", "chain": "A", "number": str(number),
                         "family": "nad_rossmann"})
            sources.append(path)

    library = OUT / "collection.db"
    for suffix in ("", "-wal", "-shm"):
        Path(str(library) + suffix).unlink(missing_ok=True)
    run([BUILD / "kavolta-db", "build", library, *sources, "--threads", args.threads, "--quiet"])
    # The family of each library site: its labelled row (a group of a labelled ligand of several groups counts).
    family_of = {}
    library_entries = set()
    for line in run([BUILD / "kavolta-db", "list", library]).splitlines():
        if line.startswith("#"):
            continue
        fields = line.split("\t")
        site, entry = fields[0], fields[-1]
        library_entries.add(entry)
        _, name, chain, number = site.rsplit(":", 3)
        for r in rows:
            groups = zip(r["ligand"].split("+"), r["number"].split(","))
            if r["path"] == entry and chain == r["chain"] and any(g == name and n == number for g, n in groups):
                family_of[site] = r["family"]

    results = []
    files = list(dict.fromkeys(r["path"] for r in rows))
    for path in files:
        others = [r for r in rows if r["path"] != path]
        labelled = [r for r in rows if r["path"] == path and any(o["family"] == r["family"] for o in others)]
        if not labelled:
            continue
        removed = labelled[0]
        related_in_library = [s for s, f in family_of.items() if f == removed["family"]
                              and not s.startswith(Path(path).name.split(".")[0] + ":")]
        atoms = atoms_of(path)
        groups = set(zip(removed["ligand"].split("+"), removed["number"].split(",")))
        chain = " " if removed["chain"] == "_" else removed["chain"]
        ligand = [a[4:] for a in atoms if (a[0], a[2]) in groups and a[1] == chain]
        if not ligand:
            sys.exit("no atoms for %s %s" % (path, removed["ligand"]))
        truth = center(ligand)
        pockets = []
        for line in run([BUILD / "kavolta-site", path, "--pockets"]).splitlines():
            if line.startswith("#") or line.startswith("rank"):
                continue
            f = line.split("\t")
            c = (float(f[2]), float(f[3]), float(f[4]))
            pockets.append((int(f[0]), min(math.dist(c, a) for a in ligand)))
        dca = next((rank for rank, d in pockets if d <= 4.0), None)
        name, number = removed["ligand"].split("+")[0], removed["number"].split(",")[0]
        queries = {"pocket (DCA)": "pocket:%d" % dca if dca else None,
                   "pocket (top1)": "pocket:1" if pockets else None,
                   "ligand": "ligand:%s:%s:%s" % (name, removed["chain"], number)}
        entry_result = {"entry": Path(path).name, "family": removed["family"], "removed": removed["ligand"],
                        "related_in_library": len(related_in_library), "pockets": len(pockets), "dca_rank": dca}
        for label, word in queries.items():
            # No pocket within 4 A of the ligand, or no related site in the library: not screened.
            if word is None or not related_in_library:
                entry_result[label] = None
                continue
            stem = OUT / ("%s_%s" % (Path(path).name.split(".")[0], label.split()[0] + ("_top1" if "top1" in label else "")))
            query = Path(str(stem) + ".txt")
            query.write_text("%s %s\n" % (path, word))
            table, sdf = Path(str(stem) + ".tsv"), Path(str(stem) + ".sdf")
            if run([BUILD / "kavolta", "-i", query, "-o", str(stem) + ".out", "--ligand-cutoff", "6.5", "--library",
                    library, "--library-entry", ",".join(sorted(library_entries - {path})), "--sort", "--quiet",
                    "--threads", args.threads, "--table", table, "--transfer-ligands", sdf]
                   + (["--precise"] if args.precise else []), tolerate=True) is None:
                entry_result[label] = {"failed": True}
                continue
            centers = sdf_centers(sdf)
            header, *lines = table.read_text().splitlines()
            hits = [dict(zip(header.split("\t"), l.split("\t"))) for l in lines]
            hits = [h for h in hits if h["status"] == "ok"]  # best first (--sort)
            best = next(((rank, h) for rank, h in enumerate(hits, 1) if family_of.get(h["site"]) == removed["family"]),
                        None)
            top = hits[0] if hits else None

            def off(h):
                c = centers.get(block_name(int(h["index"]), h["site"]))
                return math.dist(c, truth) if c else None

            entry_result[label] = {
                "failed": False, "related_rank": best[0] if best else None, "related_site": best[1]["site"] if best else None,
                "related_offset": off(best[1]) if best else None, "top_site": top["site"] if top else None,
                "top_related": bool(top and family_of.get(top["site"]) == removed["family"]),
                "top_offset": off(top) if top else None}
        results.append(entry_result)

    labels = ["pocket (DCA)", "pocket (top1)", "ligand"]
    report = []
    report.append("entry\tfamily\tligand\trelated_sites\tdca_pocket\t" + "\t".join(
        "%s: related_rank\t%s: related_site\t%s: offset_A\t%s: top1_offset_A" % (l, l, l, l) for l in labels))
    fmt = lambda v: "" if v is None else ("%.2f" % v if isinstance(v, float) else str(v))
    for e in results:
        cells = [e["entry"], e["family"], e["removed"], str(e["related_in_library"]), fmt(e["dca_rank"])]
        for l in labels:
            q = e[l] or {}
            if q.get("failed"):
                cells += ["failed", "", "", ""]
                continue
            cells += [fmt(q.get("related_rank")), fmt(q.get("related_site")), fmt(q.get("related_offset")),
                      fmt(q.get("top_offset"))]
        report.append("\t".join(cells))
    name = "results" + ("_bundled" if args.bundled else "") + ("_precise" if args.precise else "") + ".tsv"
    (OUT / name).write_text("\n".join(report) + "\n")
    print("\n".join(report))
    measured = [e for e in results if e["related_in_library"]]
    print("\n%d entries with a related site in another entry; %d with one in the library" % (len(results),
                                                                                               len(measured)))
    for l in labels:
        n = len(measured)
        within = sum(1 for e in measured if e[l] and e[l].get("related_offset") is not None
                     and e[l]["related_offset"] <= 3.0)
        first = sum(1 for e in measured if e[l] and e[l].get("top_related"))
        top_within = sum(1 for e in measured if e[l] and e[l].get("top_offset") is not None
                         and e[l]["top_offset"] <= 3.0)
        screened = sum(1 for e in measured if e[l] and not e[l].get("failed"))
        print("%-14s best related hit's ligand within 3 A: %d of %d (%.0f %%; %d of the %d screened); top-1 hit "
              "related: %d of %d; top-1 hit's ligand within 3 A: %d of %d" % (
                  l, within, n, 100.0 * within / n if n else 0, within, screened, first, n, top_within, n))


if __name__ == "__main__":
    main()
