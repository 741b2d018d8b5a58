#!/usr/bin/env python3
"""Chooses the real deposited entries among structure files extracted from Debian packages.

For every .pdb/.ent/.cif (also .gz) under FOLDER/PACKAGE/..., as `dpkg-deb -x` leaves them, reads the first
model's standard amino-acid residues and C-alpha atoms (plain Python: PDB columns, mmCIF atom_site loop) and
keeps a file when it has at least 50 protein residues, a C-alpha for at least 90 % of them (no coarse or partial
models; not a file a program prepared or moved), and an archive id (from the header, the mmCIF entry, or a file name of the archive's form) that no
earlier file and no file of EXCLUDE (a list of ids already in the test bed) has. Prints the provenance TSV:
package, path inside the package, archive id, protein residues, HETATM groups of >= 6 heavy atoms (not water).

  python3 scripts/prefilter-testbed-survey.py FOLDER [EXCLUDE-IDS] > provenance.tsv
"""
import gzip
import os
import re
import shlex
import sys

AMINO = set("ALA ARG ASN ASP CYS GLN GLU GLY HIS ILE LEU LYS MET PHE PRO SER THR TRP TYR VAL MSE".split())
EXT = re.compile(r"\.(pdb|ent|cif)(\.gz)?$", re.I)
ID = re.compile(r"^(?:pdb)?([1-9][a-z0-9]{3})(?:[._-]|$)", re.I)


def lines_of(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt", errors="replace") as f:
        return f.read().splitlines()


def read_pdb(lines):
    """(archive id or '', residues {key: [name, het, heavy atoms, has CA]})"""
    header_id, residues = "", {}
    for line in lines:
        rec = line[:6]
        if rec == "HEADER" and len(line) >= 66:
            header_id = line[62:66].strip()
        elif rec in ("ENDMDL",):
            break
        elif rec in ("ATOM  ", "HETATM") and len(line) >= 54:
            name, chain, num = line[17:20].strip(), line[21], line[22:27]
            element = line[76:78].strip() if len(line) >= 78 else line[12:14].strip()
            r = residues.setdefault((chain, num, name), [name, rec == "HETATM", 0, False])
            if element not in ("H", "D"):
                r[2] += 1
            if line[12:16].strip() == "CA":
                r[3] = True
    return header_id, residues


def read_cif(lines):
    entry_id, residues, columns, model = "", {}, [], None
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("_entry.id"):
            entry_id = line.split()[1] if len(line.split()) > 1 else ""
        if line.startswith("_atom_site."):
            columns = []
            while i < len(lines) and lines[i].startswith("_atom_site."):
                columns.append(lines[i].split()[0][len("_atom_site."):])
                i += 1
            col = {c: k for k, c in enumerate(columns)}
            while i < len(lines) and not lines[i].startswith(("_", "loop_", "#")):
                f = shlex.split(lines[i]) if '"' in lines[i] or "'" in lines[i] else lines[i].split()
                i += 1
                if len(f) != len(columns):
                    continue
                m = f[col["pdbx_PDB_model_num"]] if "pdbx_PDB_model_num" in col else "1"
                model = model or m
                if m != model:
                    break
                name = f[col["label_comp_id"]]
                chain = f[col.get("auth_asym_id", col["label_asym_id"])]
                num = f[col.get("auth_seq_id", col["label_seq_id"])]
                r = residues.setdefault((chain, num, name), [name, f[col["group_PDB"]] == "HETATM", 0, False])
                if f[col["type_symbol"]] not in ("H", "D"):
                    r[2] += 1
                if f[col["label_atom_id"]].strip('"') == "CA":
                    r[3] = True
            continue
        i += 1
    return entry_id, residues


def main():
    root = sys.argv[1]
    seen = set()
    if len(sys.argv) > 2:
        seen = {l.strip().upper() for l in open(sys.argv[2]) if l.strip()}
    print("package\tpath\tpdb_id\tresidues\tligands")
    for dirpath, dirs, files in os.walk(root):
        dirs.sort()
        for f in sorted(files):
            full = os.path.join(dirpath, f)
            if not EXT.search(f) or os.path.islink(full):
                continue
            package, inside = os.path.relpath(full, root).split(os.sep, 1)
            try:
                lines = lines_of(full)
                own_id, residues = (read_cif if re.search(r"\.cif", f, re.I) else read_pdb)(lines)
            except Exception:
                continue
            protein = [r for r in residues.values() if r[0] in AMINO and not (r[1] and r[0] != "MSE")]
            with_ca = sum(1 for r in protein if r[3])
            heavy = sum(r[2] for r in protein)
            if len(protein) < 50 or with_ca < 0.9 * len(protein) or heavy < 4 * len(protein):
                continue  # a peptide, or a coarse (C-alpha only) or partial model
            if re.search(r"charmm|namd|opm|_ca\.|aligned|model|fixed|min", f, re.I):
                continue  # prepared, moved or modelled by a program, not as deposited
            m = ID.match(f)
            pdb_id = (own_id if re.fullmatch(r"[1-9][A-Za-z0-9]{3}", own_id or "") else m.group(1) if m else "").upper()
            if not pdb_id or pdb_id in seen:
                continue  # no archive id: not known to be a deposited entry; or a copy
            seen.add(pdb_id)
            ligands = sorted({r[0] for r in residues.values() if r[1] and r[0] not in AMINO | {"HOH", "WAT", "DOD"} and r[2] >= 6})
            print("\t".join([package, "/" + inside, pdb_id, str(len(protein)), ",".join(ligands) or "-"]))


if __name__ == "__main__":
    main()
