# Run inside PyMOL after a Kavolta --pymol script of a run with --transfer-ligands
# ($KAVOLTA_TRANSFER, run from the folder of the run) that loads every target:
# each block of the file is an object "transferred_<target object>", its atoms
# where the file puts them (to the file's precision) and on the target's own
# ligand as the script moved it (within 0.002 A). Writes its findings as
# JSON to $KAVOLTA_TRANSFERRED_OUT.
import json
import math
import os
import re
import shlex

from pymol import cmd

path = os.environ['KAVOLTA_TRANSFER']
text = open(path, encoding='latin-1').read()
blocks = {}
if path.lower().endswith(('.sdf', '.mol')):
    for record in text.split('$$$$\n')[:-1]:
        lines = record.split('\n')
        count = int(lines[3][:3])
        blocks[lines[0]] = [tuple(float(l[k:k + 10]) for k in (0, 10, 20)) for l in lines[4:4 + count]]
else:
    for block in re.split(r'(?m)^data_', text)[1:]:
        name = block.split('\n', 1)[0].strip()
        blocks[name] = [tuple(float(v) for v in shlex.split(l)[10:13]) for l in block.split('\n') if l.startswith('HETATM')]

findings = {'objects': [], 'problems': []}
objects = cmd.get_names('objects')
targets = [n for n in objects if re.match(r'(p\d+_)?r\d{3}_', n)]  # a screen's r<rank>_..., an annotation's p<N>_r...
for target in targets:
    name = 'transferred_' + target
    if name not in objects:
        continue
    placed = [tuple(a.coord) for a in cmd.get_model(name).atom]

    def off(points, others):
        return max(min(math.dist(p, q) for q in others) for p in points) if points and others else float('inf')

    # PyMOL may keep a block's atoms in another order: matched as sets.
    block = [b for b, atoms in blocks.items() if len(atoms) == len(placed) and off(placed, atoms) < 0.0011]
    ligand = [tuple(a.coord) for a in cmd.get_model(target + '_ligand and not hydro').atom]
    farthest = off(placed, ligand)
    findings['objects'].append({'name': name, 'atoms': len(placed), 'block': block, 'on_ligand': farthest})
    if len(block) != 1:
        findings['problems'].append('%s: its %d atoms are not one block of %s' % (name, len(placed), path))
    if not farthest < 0.002:
        findings['problems'].append('%s: %.4f A off the moved target ligand' % (name, farthest))
if len(findings['objects']) != len(blocks):
    findings['problems'].append('%d transferred objects for the %d blocks of %s' % (len(findings['objects']),
                                                                                 len(blocks), path))
with open(os.environ['KAVOLTA_TRANSFERRED_OUT'], 'w') as f:
    json.dump(findings, f)
