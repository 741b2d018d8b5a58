# Run inside PyMOL after a Kavolta --pymol script: the ligand each site was made
# from is one residue drawn as ball and stick (spheres and sticks on every atom),
# its carbons green for the reference and magenta for the targets, and nothing
# else of the object is a sphere, so that one sees whether the superposed
# ligands overlap. Writes its findings as JSON to $KAVOLTA_LIGANDS_OUT.
import json
import os
import re

from pymol import cmd, stored

findings = {'ligands': [], 'problems': []}
selections = set(cmd.get_names('selections'))
# The reference (a screen's), and the targets: r<rank>_... of a screen, p<pocket>_r<rank>_... of an annotation.
objects = [n for n in cmd.get_names('objects') if n.startswith('reference_') or re.match(r'(p\d+_)?r\d{3}_', n)]
for name in objects:
    ligand = name + '_ligand'
    if ligand not in selections:
        continue
    stored.groups, stored.carbons = set(), set()
    cmd.iterate(ligand, 'stored.groups.add((chain, resi, resn))')
    cmd.iterate(ligand + ' and elem C', 'stored.carbons.add(color)')
    atoms = cmd.count_atoms(ligand)
    found = {
        'name': name,
        'groups': sorted(' '.join(g) for g in stored.groups),
        'atoms': atoms,
        'balls': cmd.count_atoms(ligand + ' and rep spheres'),
        'sticks': cmd.count_atoms(ligand + ' and rep sticks'),
        'other_balls': cmd.count_atoms(name + ' and rep spheres and not ' + ligand),
    }
    carbon = cmd.get_color_index('green' if name.startswith('reference_') else 'magenta')
    findings['ligands'].append(found)
    if len(stored.groups) != 1 or atoms < 5:
        findings['problems'].append('%s: the ligand is not one group of atoms: %s' % (name, found))
    if found['balls'] != atoms or found['sticks'] != atoms or found['other_balls']:
        findings['problems'].append('%s: the ligand, and only it, is not ball and stick: %s' % (name, found))
    if stored.carbons != {carbon}:
        findings['problems'].append('%s: ligand carbons coloured %s, not %d' % (name, sorted(stored.carbons), carbon))
with open(os.environ['KAVOLTA_LIGANDS_OUT'], 'w') as f:
    json.dump(findings, f)
