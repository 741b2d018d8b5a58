"""How often a pocket found without its ligand, searched against a library of a labelled collection's ligand
sites, ranks a related site first, against the same search from the ligand-defined site.

For each labelled entry of COLLECTION (sites.tsv: file, pdb_id, ligand, chain, number, heavy_atoms, family,
...) whose family has a site of another entry in the library: its HETATM records are removed, its pockets are
found, and three references are searched against the library, the entry's own sites left out:
  ligand   the library's site of the entry's first labelled ligand of that family (--reference-site)
  matched  the best-ranked pocket whose centre lies within 4 A of a heavy atom of that ligand (DCA)
  top1     the best-ranked pocket, whatever it is
A search counts as a success when its best hit (lowest d1, the entry's own sites left out) is a site of the
same family in another entry. Run by scripts/pocket-search.sh, which builds the programs and says where the
files go.

    python3 scripts/pocket_search.py OUT_FOLDER BUILD_FOLDER THREADS LABELS=BASE [LABELS=BASE...]

Each LABELS file is of sites.tsv's form, its files relative to BASE; the library holds every structure file of
each BASE/structures. POCKET_CUTOFF (angstrom, in the environment) makes the pockets' sites at that cutoff
instead of the library's (--ligand-cutoff), to try smaller pocket sites.
"""
import csv
import gzip
import os
import subprocess
import sys
from pathlib import Path


def entry_name(path):
    """kavolta-db's entry name: the file name without .gz and its structure suffix."""
    name = Path(path).name
    if name.lower().endswith(".gz"):
        name = name[:-3]
    for suffix in (".pdb", ".ent", ".cif", ".mmcif", ".mol2"):
        if name.lower().endswith(suffix):
            return name[: -len(suffix)]
    return name


def run(command, allowed=(0, 3), **options):
    process = subprocess.run([str(c) for c in command], capture_output=True, text=True, **options)
    if process.returncode not in allowed:
        sys.exit(f"{' '.join(map(str, command))} failed ({process.returncode}):\n{process.stderr}")
    return process


def labels(table, base):
    """The labelled sites: entry, file, the groups (ligand, chain, number) of each label, its family."""
    out = []
    with open(table, newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            chain = "_" if row["chain"] in ("", " ", "-") else row["chain"]
            names, numbers = row["ligand"].split("+"), row["number"].split(",")
            groups = [(n, chain, numbers[min(i, len(numbers) - 1)]) for i, n in enumerate(names)]
            out.append({"entry": entry_name(row["file"]), "file": base / row["file"], "groups": groups,
                        "word": f"{row['ligand']}:{chain}:{row['number']}", "family": row["family"]})
    return out


def stripped(source, folder):
    """The entry's file without its HETATM records (PDB or mmCIF, written unzipped)."""
    name = Path(source).name
    if name.endswith(".gz"):
        name = name[:-3]
    target = folder / name
    opener = gzip.open if str(source).endswith(".gz") else open
    with opener(source, "rt", errors="surrogateescape") as f, open(target, "w", errors="surrogateescape") as out:
        for line in f:
            if not line.startswith("HETATM"):
                out.write(line)
    return target


def first_hit(table, entry, family_of):
    """The best hit of a sorted table whose entry is not `entry`: (site id, its family or "", the rank of the
    first related hit among the other entries' sites, or 0)."""
    best, related_rank, rank = None, 0, 0
    with open(table, newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            site = row["site"]
            if row["status"] != "ok" or site.rsplit(":", 3)[0] == entry or site.rsplit(":", 2)[0] == entry:
                continue
            rank += 1
            if best is None:
                best = site
            if not related_rank and family_of(site) == family_of.query:
                related_rank = rank
    return best or "", related_rank


def main():
    out, build, threads = Path(sys.argv[1]), Path(sys.argv[2]), sys.argv[3]
    sources = [(Path(t), Path(b)) for t, b in (pair.split("=", 1) for pair in sys.argv[4:])]
    out.mkdir(parents=True, exist_ok=True)
    (out / "stripped").mkdir(exist_ok=True)
    (out / "tables").mkdir(exist_ok=True)
    kavolta, kavolta_db = build / "kavolta", build / "kavolta-db"
    library = out / "collection.db"
    for f in out.glob("collection.db*"):
        f.unlink()
    run([kavolta_db, "build", library, *(base / "structures" for _, base in sources), "--threads", threads, "--quiet"])
    listed = [line.split("\t")[0] for line in run([kavolta_db, "list", library]).stdout.splitlines()
              if not line.startswith("#")]

    sites = [s for table, base in sources for s in labels(table, base)]
    # A library site's family: that of the label naming its group.
    by_group = {}
    for s in sites:
        for name, chain, number in s["groups"]:
            by_group[f"{s['entry']}:{name}:{chain}:{number}"] = s["family"]

    class FamilyOf:
        query = ""

        def __call__(self, site):
            return by_group.get(site, "")

    family_of = FamilyOf()
    family_entries = {}
    for site in listed:
        if by_group.get(site):
            family_entries.setdefault(by_group[site], set()).add(site.rsplit(":", 3)[0])

    rows, skipped, seen = [], [], set()
    for s in sites:
        if s["entry"] in seen:
            continue
        others = family_entries.get(s["family"], set()) - {s["entry"]}
        if not others:
            continue
        seen.add(s["entry"])
        own = [f"{s['entry']}:{n}:{c}:{k}" for n, c, k in s["groups"] if f"{s['entry']}:{n}:{c}:{k}" in listed]
        if not own:
            skipped.append(f"{s['entry']} ({s['family']}): its labelled ligand makes no library site")
            continue
        # The rank of the first pocket within 4 A of the ligand, from the protein's atoms (HETATM removed).
        dca_list = out / "dca.txt"
        dca_list.write_text(f"{s['file']}\t{s['word']}\n")
        dca = run([build / "bench" / "kavolta_pocket_dca", dca_list]).stdout.splitlines()
        fields = dca[1].split("\t") if len(dca) > 1 else []
        pockets, matched = (int(fields[2]), int(fields[3])) if fields else (0, 0)
        plain = stripped(s["file"], out / "stripped")
        family_of.query = s["family"]
        result = {"entry": s["entry"], "family": s["family"], "ligand_site": own[0], "pockets": pockets,
                  "matched_rank": matched, "related_in_library": ",".join(sorted(others))}
        pocket_options = ["--ligand-cutoff", os.environ["POCKET_CUTOFF"]] if os.environ.get("POCKET_CUTOFF") else []
        references = [("ligand", ["--reference-site", own[0]], None)]
        if matched:
            references.append(("matched", pocket_options, f"{plain} pocket:{matched}\n"))
        if pockets:
            references.append(("top1", pocket_options, f"{plain} pocket:1\n"))
        for kind, options, line in references:
            table = out / "tables" / f"{s['entry']}_{kind}.tsv"
            # A reference line on the standard input (the pocket: word takes the library's cutoff).
            searched = run([kavolta, "--library", library, *options, "--threads", threads, "--sort", "--table",
                            table, "-o", os.devnull], allowed=(0, 1, 3), input=line or "")
            if searched.returncode == 1:  # the reference could not be made: a failed search, said why
                result[f"{kind}_hit"] = "failed: " + searched.stderr.strip().splitlines()[-1].replace("\t", " ")
                result[f"{kind}_related"] = 0
                result[f"{kind}_related_rank"] = 0
                continue
            hit, related_rank = first_hit(table, s["entry"], family_of)
            result[f"{kind}_hit"] = hit
            result[f"{kind}_related"] = int(family_of(hit) == s["family"])
            result[f"{kind}_related_rank"] = related_rank
        rows.append(result)

    columns = ["entry", "family", "ligand_site", "related_in_library", "pockets", "matched_rank"]
    for kind in ("ligand", "matched", "top1"):
        columns += [f"{kind}_hit", f"{kind}_related", f"{kind}_related_rank"]
    with open(out / "results.tsv", "w", newline="") as f:
        writer = csv.DictWriter(f, columns, delimiter="\t", restval="", lineterminator="\n")
        writer.writeheader()
        writer.writerows(rows)
    lines = [f"entries with a related site of another entry in the library: {len(rows)}"]
    for kind, what in (("ligand", "ligand-defined site"), ("matched", "pocket within 4 A of the ligand"),
                       ("top1", "top-1 pocket")):
        searched = [r for r in rows if f"{kind}_hit" in r]
        first = sum(r[f"{kind}_related"] for r in searched)
        lines.append(f"{what}: {len(searched)} searched, best hit related {first}"
                     f" ({100.0 * first / max(len(searched), 1):.0f} %)")
    lines += [f"skipped: {s}" for s in skipped]
    (out / "summary.txt").write_text("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
