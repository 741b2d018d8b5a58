# Run inside PyMOL after a kavolta-annotate --pymol script: each pocket of the
# annotation's JSON ($KAVOLTA_ANNOTATION) is a selection "pocket<N>" of the
# structure's object holding exactly its lining residues, drawn as sticks; of
# its hits (objects p<N>_r<rank>_...) the best is shown and the others are
# disabled. Writes its findings as JSON to $KAVOLTA_POCKETS_OUT.
import json
import os
import re

from pymol import cmd, stored

records = [json.loads(line) for line in open(os.environ['KAVOLTA_ANNOTATION'])]
findings = {'pockets': [], 'problems': []}
structures = [n for n in cmd.get_names('objects') if n.startswith('structure_')]
if len(structures) != 1:
    findings['problems'].append('structure objects: %s' % structures)
enabled = set(cmd.get_names('objects', enabled_only=1))
for pocket in (r for r in records if r['record'] == 'pocket'):
    name = 'pocket%d' % pocket['pocket']
    stored.residues = set()
    cmd.iterate(name, 'stored.residues.add("%s:%s" % (chain, resi))')
    hits = sorted(n for n in cmd.get_names('objects') if re.match(r'p%d_r\d{3}_' % pocket['pocket'], n))
    found = {'name': name, 'residues': len(stored.residues), 'hits': hits,
             'shown': [n for n in hits if n in enabled],
             'sticks': cmd.count_atoms(name + ' and rep sticks'), 'atoms': cmd.count_atoms(name)}
    findings['pockets'].append(found)
    if stored.residues != set(pocket['residues']):
        findings['problems'].append('%s: residues %s, not %s' % (name, sorted(stored.residues), pocket['residues']))
    if not found['atoms'] or found['sticks'] != found['atoms']:
        findings['problems'].append('%s: not every atom drawn as sticks: %s' % (name, found))
    if not hits or found['shown'] != hits[:1]:
        findings['problems'].append('%s: shown %s of the hits %s, the best alone expected' % (name, found['shown'], hits))
with open(os.environ['KAVOLTA_POCKETS_OUT'], 'w') as f:
    json.dump(findings, f)
