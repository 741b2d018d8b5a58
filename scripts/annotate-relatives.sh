#!/usr/bin/env bash
# Measures kavolta-annotate on a labelled collection (COLLECTION/sites.tsv: file, pdb_id, ligand, chain,
# number, heavy_atoms, family, ...): every labelled entry that has a relative (a site of the same family in
# another entry file) is annotated against a library of the whole collection with its own entry left out
# (--exclude-entry), and compared with kavolta's screen of its labelled ligand's site (ligand:NAME:CHAIN:NUMBER)
# against the same library. Per entry: whether the best hit of the ligand's site is a relative; whether the best
# hit of the pocket at the ligand (the first of the top three pockets whose centre lies within 4 A of a heavy atom
# of the labelled ligand) is; whether the top-ranked pocket's best hit is; and the distance from the centre of
# the pocket's best related hit's transferred ligand to the labelled ligand's centre.
#
#   scripts/annotate-relatives.sh COLLECTION [THREADS]   (writes build/annotate-relatives/results.tsv)
set -euo pipefail
cd "$(dirname "$0")/.."
collection=$(cd "$1" && pwd)
threads=${2:-2}
out=build/annotate-relatives
rm -rf "$out"
mkdir -p "$out"
build/kavolta-db build "$out/sites.db" "$collection/structures" --threads "$threads" >/dev/null
build/kavolta-db list "$out/sites.db" >"$out/sites.txt"
/usr/bin/python3 - "$collection" "$out" "$threads" <<'PY'
import gzip, json, math, os, subprocess, sys, time

collection, out, threads = sys.argv[1], sys.argv[2], sys.argv[3]
rows = [l.rstrip("\n").split("\t") for l in open(os.path.join(collection, "sites.tsv"))]
header, rows = rows[0], [dict(zip(rows[0], r)) for r in rows[1:]]

def chain_word(c):
    return "_" if c in ("", " ", "-") else c

# The family of a library site: its entry file's labelled ligand of the same name, chain and number.
family_of_key = {(os.path.basename(r["file"]), r["ligand"], chain_word(r["chain"]), r["number"]): r["family"] for r in rows}
site_family = {}
for line in open(os.path.join(out, "sites.txt")):
    if line.startswith("#"):
        continue
    f = line.rstrip("\n").split("\t")
    entry, name, chain, number = f[0].rsplit(":", 3)
    site_family[f[0]] = family_of_key.get((os.path.basename(f[-1]), name, chain, number))

def text(path):
    return (gzip.open(path, "rt") if path.endswith(".gz") else open(path)).read()

# The heavy atoms of a hetero group, from a PDB or mmCIF file (its first model, first alternate location).
def ligand_atoms(path, name, chain, number):
    t, atoms = text(path), []
    if ".cif" in path:
        cols, in_loop = [], False
        for line in t.splitlines():
            if line.startswith("_atom_site."):
                cols.append(line.split()[0][11:]); in_loop = True; continue
            if in_loop and cols and (line.startswith("ATOM") or line.startswith("HETATM")):
                v = dict(zip(cols, line.split()))
                if v.get("pdbx_PDB_model_num", "1") != "1" or v.get("label_alt_id", ".") not in (".", "A"):
                    continue
                if v.get("auth_comp_id") == name and v.get("auth_asym_id") == chain and v.get("auth_seq_id") == number \
                        and v.get("type_symbol") not in ("H", "D"):
                    atoms.append((float(v["Cartn_x"]), float(v["Cartn_y"]), float(v["Cartn_z"])))
            elif in_loop and cols and not line.startswith("_"):
                if atoms: break
    else:
        for line in t.splitlines():
            if line.startswith("ENDMDL"):
                break
            if line[:6] in ("HETATM", "ATOM  ") and line[17:20].strip() == name and line[21] == (chain if chain != "_" else " ") \
                    and line[22:26].strip() == number and line[16] in " A" and line[76:78].strip() not in ("H", "D"):
                atoms.append((float(line[30:38]), float(line[38:46]), float(line[46:54])))
    return atoms

def centre(points):
    return [sum(p[i] for p in points) / len(points) for i in range(3)]

def sdf_centres(path):
    found, lines, i = {}, open(path).read().split("\n"), 0
    while i + 3 < len(lines) and lines[i]:
        n = int(lines[i + 3][:3])
        found[lines[i]] = centre([tuple(float(lines[i + 4 + k][c:c + 10]) for c in (0, 10, 20)) for k in range(n)])
        i = lines.index("$$$$", i) + 1
    return found

families_by_file = {}
for r in rows:
    families_by_file.setdefault(r["family"], set()).add(r["file"])
done, results = set(), []
for r in rows:
    fam, path = r["family"], os.path.join(collection, r["file"])
    if r["file"] in done or fam == "unknown" or len(families_by_file[fam]) < 2:
        continue
    done.add(r["file"])
    word = "ligand:%s:%s:%s" % (r["ligand"], chain_word(r["chain"]), r["number"])
    with open(os.path.join(out, "list.txt"), "w") as f:
        f.write(path + " " + word + "\n")
    k = subprocess.run(["build/kavolta", "-i", os.path.join(out, "list.txt"), "-o", "/dev/null", "--library",
                        os.path.join(out, "sites.db"), "--exclude-entry", "--sort", "--top", "1", "--threads", threads,
                        "--quiet", "--json", os.path.join(out, "ligand.jsonl")], capture_output=True, text=True)
    hit = [json.loads(l) for l in open(os.path.join(out, "ligand.jsonl")) if '"record":"target"' in l] if k.returncode == 0 else []
    ligand_first = bool(hit) and site_family.get(hit[0]["site"]) == fam
    started = time.time()
    a = subprocess.run(["build/kavolta-annotate", path, "--library", os.path.join(out, "sites.db"), "--exclude-entry",
                        "--pockets", "3", "--top", "1", "--threads", threads, "--quiet",
                        "--json", os.path.join(out, "pockets.jsonl"), "--transfer-ligands", os.path.join(out, "moved.sdf")],
                       capture_output=True, text=True)
    seconds = time.time() - started
    lig = ligand_atoms(path, r["ligand"], chain_word(r["chain"]), r["number"])
    pockets, best = [], {}
    if a.returncode == 0:
        for l in open(os.path.join(out, "pockets.jsonl")):
            j = json.loads(l)
            if j["record"] == "pocket":
                pockets.append(j)
            elif j["record"] == "target":
                best.setdefault(j["pocket"], j)
    at_ligand = next((p["pocket"] for p in pockets if lig and min(math.dist(p["center"], q) for q in lig) <= 4.0), None)
    related = lambda n: n in best and site_family.get(best[n]["site"]) == fam
    moved = sdf_centres(os.path.join(out, "moved.sdf")) if a.returncode == 0 else {}
    distance = ""
    if at_ligand and related(at_ligand):
        block = next((b for b in moved if b.startswith("p%d_t%d_" % (at_ligand, best[at_ligand]["index"]))), None)
        if block and lig:
            distance = "%.2f" % math.dist(moved[block], centre(lig))
    results.append([r["file"], fam, word, "yes" if ligand_first else "no", str(at_ligand or "-"),
                    "yes" if at_ligand and related(at_ligand) else "no", "yes" if related(1) else "no", distance,
                    "%.2f" % seconds, a.stderr.strip().replace("\n", " ")[:120]])
with open(os.path.join(out, "results.tsv"), "w") as f:
    f.write("file\tfamily\tligand\tligand_site_first_related\tpocket_at_ligand\tpocket_first_related\t"
            "top_pocket_first_related\ttransferred_centre_A\tannotate_s\terror\n")
    for x in results:
        f.write("\t".join(x) + "\n")
n = len(results)
count = lambda k: sum(1 for x in results if x[k] == "yes")
at = sum(1 for x in results if x[4] != "-")
moved_ok = [float(x[7]) for x in results if x[7]]
print("entries with a relative in the library: %d" % n)
print("ligand's site: best hit a relative: %d" % count(3))
print("pocket at the ligand found among the top 3: %d" % at)
print("pocket at the ligand: best hit a relative: %d" % count(5))
print("top-ranked pocket: best hit a relative: %d" % count(6))
print("transferred ligand of the pocket's best related hit within 3 A of the ligand's centre: %d of %d" %
      (sum(1 for d in moved_ok if d <= 3.0), len(moved_ok)))
PY
