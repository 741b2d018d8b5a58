# Run inside PyMOL after a Kavolta --pymol script: every target atom must lie
# where the table's matrix puts the atom of the structure file (within 0.002 A).
# Atoms are matched by their serial number (PDB), atom id (MOL2) or _atom_site.id
# (mmCIF), since PyMOL orders atoms within residues its own way. Files may be
# gzipped. Writes its findings as JSON to $KAVOLTA_CHECK_OUT. The table is
# $KAVOLTA_TABLE: a screen's (targets ranked by d1, objects r<rank>_...) or an
# annotation's (a first column pocket, each pocket's hits best first, objects
# p<pocket>_r<rank>_...).
import gzip
import json
import math
import os
import re
import shlex

from pymol import cmd, stored

TOLERANCE = 0.002


def mmcif_atoms(lines):
    """_atom_site.id -> (x, y, z) of the first model of an mmCIF file (one row per line)."""
    atoms = {}
    tags, first_model, i = [], None, 0
    while i < len(lines):
        if lines[i].strip() == 'loop_' and i + 1 < len(lines) and lines[i + 1].startswith('_atom_site.'):
            i += 1
            while i < len(lines) and lines[i].startswith('_atom_site.'):
                tags.append(lines[i].split()[0][len('_atom_site.'):])
                i += 1
            while i < len(lines) and lines[i].strip() and not lines[i].startswith(('loop_', '_', '#')):
                row = dict(zip(tags, shlex.split(lines[i])))
                model = row.get('pdbx_PDB_model_num', '1')
                first_model = first_model or model
                if model == first_model:
                    atoms[int(row['id'])] = (float(row['Cartn_x']), float(row['Cartn_y']), float(row['Cartn_z']))
                i += 1
            break
        i += 1
    return atoms


def file_atoms(path):
    """Serial -> (x, y, z) of the first model of a PDB or mmCIF file, or of a MOL2 file's atoms."""
    atoms = {}
    opener = gzip.open if path.endswith('.gz') else open
    with opener(path, 'rt', encoding='latin-1') as f:
        lines = f.read().splitlines()
    kind = path[:-3] if path.endswith('.gz') else path
    if kind.endswith(('.cif', '.mmcif')):
        return mmcif_atoms(lines)
    if kind.endswith('.mol2'):
        inside = False
        for line in lines:
            if line.startswith('@<TRIPOS>'):
                inside = line.startswith('@<TRIPOS>ATOM')
                continue
            words = line.split()
            if inside and len(words) >= 5:
                atoms[int(words[0])] = tuple(float(v) for v in words[2:5])
    else:
        for line in lines:
            if line.startswith('ENDMDL'):
                break
            if line.startswith(('ATOM', 'HETATM')):
                atoms[int(line[6:11])] = (float(line[30:38]), float(line[38:46]), float(line[46:54]))
    return atoms


def table_rows(path):
    with open(path) as f:
        header = f.readline().rstrip('\n').split('\t')
        rows = [dict(zip(header, line.rstrip('\n').split('\t'))) for line in f]
    return [r for r in rows if r['status'] == 'ok']


def ranked(rows):
    """(object name prefix, row) of each scored target, as the script names them."""
    if rows and 'pocket' in rows[0]:
        out, ranks = [], {}
        for row in rows:
            ranks[row['pocket']] = ranks.get(row['pocket'], 0) + 1
            out.append(('p%s_r%03d_' % (row['pocket'], ranks[row['pocket']]), row))
        return out
    rows = sorted(rows, key=lambda r: (float(r['d1']), int(r['index'])))
    return [('r%03d_' % rank, row) for rank, row in enumerate(rows, 1)]


findings = {'objects': [], 'worst': 0.0, 'problems': []}
rows = ranked(table_rows(os.environ['KAVOLTA_TABLE']))
names = [n for n in cmd.get_names('objects') if re.match(r'(p\d+_)?r\d{3}_', n)]
if len(names) != len(rows):
    findings['problems'].append('%d target objects for %d scored targets' % (len(names), len(rows)))
for prefix, row in rows:
    matching = [n for n in names if n.startswith(prefix)]
    if len(matching) != 1:
        findings['problems'].append('no single object %s*' % prefix)
        continue
    name = matching[0]
    r = [[float(row['r%d%d' % (i, j)]) for j in (1, 2, 3)] for i in (1, 2, 3)]
    t = [float(row['t%d' % i]) for i in (1, 2, 3)]
    source = file_atoms(row['target'])
    stored.atoms = []
    cmd.iterate_state(1, name, 'stored.atoms.append((ID, x, y, z))')
    worst = 0.0
    for serial, x, y, z in stored.atoms:
        if serial not in source:
            findings['problems'].append('%s: atom %d is not in %s' % (name, serial, row['target']))
            continue
        p = source[serial]
        expected = [r[i][0] * p[0] + r[i][1] * p[1] + r[i][2] * p[2] + t[i] for i in range(3)]
        worst = max(worst, math.dist(expected, (x, y, z)))
    if len(stored.atoms) != len(source):
        findings['problems'].append('%s: %d atoms in PyMOL, %d in the file' % (name, len(stored.atoms), len(source)))
    findings['objects'].append({'name': name, 'atoms': len(stored.atoms), 'worst': worst})
    findings['worst'] = max(findings['worst'], worst)
    if worst > TOLERANCE:
        findings['problems'].append('%s: an atom lies %.4f A from where the matrix puts it' % (name, worst))
with open(os.environ['KAVOLTA_CHECK_OUT'], 'w') as f:
    json.dump(findings, f, indent=1)
