// The annotation page: the structure's pockets, each with its ranked hits, and the 3D view of a pocket or of a hit
// superposed on it.
(function () {
  'use strict';

  const json = (element) => (element ? JSON.parse(element.textContent) : null);
  const head = json(document.getElementById('kavolta-annotation'));
  const pockets = Array.from(document.querySelectorAll('script.kavolta-pocket'), json);
  const byId = (id) => document.getElementById(id);
  const esc = (s) => String(s).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
  const fixed = (v, n) => (v === null || v === undefined ? '' : Number(v).toFixed(n));
  const baseName = (path) => String(path).replace(/^.*\//, '');
  const shortLigand = (text) => String(text).replace(/ chain (\S+) number (\S+)$/, ' $1 $2');
  // One colour per pocket, by rank.
  const POCKET_COLORS = ['#f08c00', '#2f9e44', '#7048e8', '#e03131', '#1098ad', '#d6336c', '#5c940d', '#364fc7'];
  const pocketColor = (number) => POCKET_COLORS[(number - 1) % POCKET_COLORS.length];
  const POCKET_RESIDUES = '#1f77b4';
  const HIT_RESIDUES = '#ff7f0e';
  const HIT_LIGAND = 'magentaCarbon';

  // A hit is similar by the thresholds of the mode that scored it or, with --significance, by its E-value.
  const THRESHOLDS = head.thresholds || { default: { d1: 0.6, d2: 0.2 } };
  const limitsOf = (mode) => THRESHOLDS[mode] || THRESHOLDS.default;
  const SIGNIFICANCE = !!head.significance;
  const MAX_EVALUE = typeof head.max_evalue === 'number' ? head.max_evalue : 0.1;
  function similar(h) {
    if (h.status !== 'ok') return false;
    if (SIGNIFICANCE) return typeof h.e === 'number' && h.e <= MAX_EVALUE;
    const l = limitsOf(h.mode);
    return h.d[0] !== null && h.d[1] !== null && h.d[0] < l.d1 && h.d[1] < l.d2;
  }
  byId('rule-text').textContent = SIGNIFICANCE ? 'E-value \u2264 ' + MAX_EVALUE :
    'd1 < ' + limitsOf('default').d1 + ' and d2 < ' + limitsOf('default').d2;

  // The header.
  const o = head.options || {};
  const optionText = [
    'the best ' + o.top + ' hits of each of the best ' + o.pockets + ' pockets',
    o.prefilter ? 'among the ' + o.prefilter + ' library sites most like the pocket by descriptor (--prefilter)' : 'among every library site (--no-prefilter)',
    'pocket residues within ' + o.cutoff + ' \u00c5 of a probe point',
  ];
  if (o.significance) optionText.push('P- and E-values' + (o.max_evalue !== null && o.max_evalue !== undefined ? ', hits of E-value at most ' + o.max_evalue : ''));
  const hitCount = pockets.reduce((n, p) => n + p.hits.length, 0);
  const header = [
    ['Structure', esc(head.structure) + ' (its ligands ignored for detection)'],
    ['Library', esc(head.library)],
    ['Pockets', esc(head.pockets_found + ' found, ' + pockets.length + ' screened, ' + hitCount + ' hits listed')],
    ['Options', esc(optionText.join('; '))],
    ['Kavolta', esc('version ' + head.version + ', run ' + head.date)],
  ];
  byId('run').innerHTML = header.map(([k, v]) => '<dt>' + esc(k) + '</dt><dd>' + v + '</dd>').join('');

  // A pocket's section: its heading, its numbers and its hit table.
  const list = byId('pockets');
  function hitRow(p, h, rank) {
    const ok = h.status === 'ok';
    const cls = [ok ? '' : 'failed', similar(h) ? 'similar' : ''].join(' ').trim();
    const own = h.self === 'site' ? 'own site' : h.self === 'entry' ? 'own entry' : '';
    return '<tr data-pocket="' + p.pocket + '" data-index="' + h.index + '"' + (cls ? ' class="' + cls + '"' : '') +
      (ok ? '' : ' title="' + esc(h.message || '') + '"') + '>' +
      '<td>' + rank + '</td>' +
      '<td class="name" title="' + esc(h.site) + '">' + (own ? '<span class="self">' + own + '</span> ' : '') + esc(h.site) + '</td>' +
      '<td class="name" title="' + esc(h.target) + '">' + esc(baseName(h.target)) + '</td>' +
      '<td class="name ligand" title="' + esc(h.ligand || '') + '">' + esc(shortLigand(h.ligand || '')) + '</td>' +
      '<td>' + (ok ? h.residues : '') + '</td>' +
      '<td>' + (ok ? fixed(h.d[0], 4) : '') + '</td><td>' + (ok ? fixed(h.d[1], 4) : '') + '</td>' +
      (SIGNIFICANCE ? '<td>' + (ok && typeof h.e === 'number' ? Number(h.e).toPrecision(3) : '') + '</td>' : '') +
      '<td class="status">' + esc(h.status) + '</td></tr>';
  }
  list.innerHTML = pockets.map((p) => {
    const c = p.center.map((v) => v.toFixed(1)).join(', ');
    const columns = ['#', 'site', 'entry', 'ligand', 'residues', 'd1', 'd2'].concat(SIGNIFICANCE ? ['E-value'] : [], ['status']);
    const rows = p.hits.length ? p.hits.map((h, k) => hitRow(p, h, k + 1)).join('') :
      '<tr><td class="none" colspan="' + columns.length + '">no library site screened</td></tr>';
    return '<section class="pocket" id="pocket-' + p.pocket + '">' +
      '<h2 data-pocket="' + p.pocket + '"><span class="pocket-swatch" style="background:' + pocketColor(p.pocket) + '"></span>Pocket ' + p.pocket + '</h2>' +
      '<p class="pocket-info">score ' + fixed(p.score, 2) + ', ' + p.points + ' probe points, buriedness ' + fixed(p.buriedness, 2) +
      ', centre (' + esc(c) + '); ' + p.residues.length + ' residues: ' + esc(p.residues.join(' ')) + '; ' + p.screened + ' library sites searched</p>' +
      '<table><thead><tr>' + columns.map((h) => '<th>' + esc(h) + '</th>').join('') + '</tr></thead><tbody>' + rows + '</tbody></table></section>';
  }).join('');

  // Sites as PDB text (residues as ATOM records, hetero groups as HETATM); `own` collects the serials of the
  // group that defines the site.
  function atomName(name, element) {
    return name.length < 4 && element.length === 1 ? (' ' + name).padEnd(4) : name.padEnd(4).slice(0, 4);
  }
  function pdbText(atoms, own) {
    const lines = [];
    let serial = 1;
    [['ATOM  ', atoms.residues || []], ['HETATM', atoms.ligands || []]].forEach(([record, groups]) => groups.forEach((g, k) => {
      const [chain, number, name, names, elements, xyz] = g;
      names.forEach((n, i) => {
        if (own && record === 'HETATM' && k === atoms.ligand_group) own.add(serial % 100000);
        const x = (v) => (v / 1000).toFixed(3).padStart(8);
        lines.push(record + String(serial++ % 100000).padStart(5) + ' ' + atomName(n, elements[i]) + ' ' +
          String(name).padStart(3).slice(-3) + ' ' + String(chain || ' ').slice(0, 1) + String(number).padStart(4) + '    ' +
          x(xyz[3 * i]) + x(xyz[3 * i + 1]) + x(xyz[3 * i + 2]) + '  1.00  0.00          ' + String(elements[i]).toUpperCase().padStart(2));
      });
    }));
    return lines.concat(['END', '']).join('\n');
  }

  const atomCache = new Map();
  function hitAtoms(p, h) {
    const key = p.pocket + '-' + h.index;
    if (!atomCache.has(key)) atomCache.set(key, json(byId('kavolta-atoms-' + key)));
    return atomCache.get(key);
  }

  // The 3D view: the backbone as a cartoon, each pocket's probe points as spheres; with a hit, the pocket's
  // residues and the hit's site superposed on them.
  let viewer = null, shown = { pocket: pockets.length ? pockets[0].pocket : null, hit: null };
  function draw() {
    if (typeof $3Dmol === 'undefined') { window.addEventListener('load', draw, { once: true }); return; }
    if (!viewer) viewer = $3Dmol.createViewer(byId('viewer'), { backgroundColor: 'white', antialias: true });
    viewer.clear();
    const backbone = viewer.addModel(pdbText({ residues: head.backbone || [] }), 'pdb');
    backbone.setStyle({}, { cartoon: { color: '#c8c8c8', opacity: shown.hit ? 0.45 : 0.9 } });
    const pocket = pockets.find((p) => p.pocket === shown.pocket);
    pockets.forEach((p) => {
      const mine = pocket && p.pocket === pocket.pocket;
      if (shown.hit && !mine) return;
      const q = p.probe_points;
      for (let i = 0; i < q.length; i += 3) {
        viewer.addSphere({ center: { x: q[i] / 1000, y: q[i + 1] / 1000, z: q[i + 2] / 1000 }, radius: shown.hit ? 0.25 : 0.45,
          color: pocketColor(p.pocket), opacity: mine ? 0.85 : 0.45 });
      }
    });
    let focus = null;
    if (pocket && pocket.atoms) {
      const model = viewer.addModel(pdbText(pocket.atoms), 'pdb');
      model.setStyle({}, shown.hit ? { stick: { radius: 0.18, color: POCKET_RESIDUES } } : { line: { color: POCKET_RESIDUES } });
      model.setStyle({ hetflag: true }, { stick: { radius: 0.1, color: '#0b3d6b' } });
      focus = model;
    }
    if (shown.hit) {
      const atoms = hitAtoms(pocket, shown.hit);
      if (atoms) {
        const own = new Set();
        const model = viewer.addModel(pdbText(atoms, own), 'pdb');
        model.setStyle({}, { stick: { radius: 0.14, color: HIT_RESIDUES } });
        model.setStyle({ hetflag: true }, { stick: { radius: 0.08, color: '#a14a00' } });
        // The hit's own ligand as transferred into the pocket (the same atoms, moved by the same matrix), as ball
        // and stick in a model of its own; its copy among the site's hetero groups is not drawn twice.
        if (atoms.transferred) {
          if (own.size) model.setStyle({ predicate: (a) => a.hetflag && own.has(a.serial) }, {});
          const ligand = viewer.addModel(pdbText({ ligands: [atoms.transferred] }), 'pdb');
          ligand.setStyle({}, { stick: { radius: 0.18, colorscheme: HIT_LIGAND }, sphere: { scale: 0.3, colorscheme: HIT_LIGAND } });
        }
      }
    }
    if (focus) viewer.zoomTo({ model: focus }); else viewer.zoomTo();
    viewer.render();
  }

  function mark() {
    document.querySelectorAll('#pockets h2').forEach((h) => h.classList.toggle('shown', Number(h.dataset.pocket) === shown.pocket));
    document.querySelectorAll('#pockets tbody tr').forEach((tr) => tr.classList.toggle('selected',
      !!shown.hit && Number(tr.dataset.pocket) === shown.pocket && Number(tr.dataset.index) === shown.hit.index));
  }

  function showPocket(number) {
    const p = pockets.find((q) => q.pocket === number);
    if (!p) return;
    shown = { pocket: number, hit: null };
    byId('selected-title').textContent = 'Pocket ' + number + ' of ' + baseName(head.structure);
    byId('selected-info').textContent = p.residues.length + ' residues, ' + p.points + ' probe points; ' + p.hits.length + ' hits listed';
    byId('matrix').textContent = '';
    byId('matrix-box').hidden = true;
    mark();
    draw();
  }

  function selectHit(number, index) {
    const p = pockets.find((q) => q.pocket === number);
    const h = p && p.hits.find((x) => x.index === index);
    if (!h) return;
    shown = { pocket: number, hit: h };
    const rank = p.hits.indexOf(h) + 1;
    byId('selected-title').textContent = 'Pocket ' + number + ', hit ' + rank + ': ' + h.site +
      (h.status === 'ok' ? ' (d1 ' + fixed(h.d[0], 4) + ', d2 ' + fixed(h.d[1], 4) + (similar(h) ? ', similar' : '') + ')' : ': ' + h.status);
    const atoms = h.status === 'ok' ? hitAtoms(p, h) : null;
    const info = atoms && atoms.transferred_ligand;
    const moved = info ? '; transferred into the pocket as ' + info.block + ', centre (' +
      info.center.map((v) => v.toFixed(2)).join(', ') + ')' : '; no ligand to transfer';
    byId('selected-info').textContent = 'Ligand of the hit: ' + (h.ligand || 'not known') + moved + '; entry ' + h.target;
    byId('matrix-box').hidden = false;
    if (h.status === 'ok') {
      byId('matrix').textContent = 'x_structure = R x_hit + t\n' + h.rotation.map((row, i) =>
        row.map((e) => e.toFixed(10).padStart(14)).join(' ') + '   ' + h.translation[i].toFixed(6).padStart(12)).join('\n');
    } else {
      byId('matrix').textContent = h.message || '';
    }
    mark();
    draw();
  }

  list.addEventListener('click', (e) => {
    const tr = e.target.closest('tbody tr[data-index]');
    if (tr) { selectHit(Number(tr.dataset.pocket), Number(tr.dataset.index)); return; }
    const h2 = e.target.closest('h2[data-pocket]');
    if (h2) showPocket(Number(h2.dataset.pocket));
  });

  // The best hit of the best pocket is shown at once.
  if (pockets.length && pockets[0].hits.length) selectHit(pockets[0].pocket, pockets[0].hits[0].index);
  else if (pockets.length) showPocket(pockets[0].pocket);
  // Exposed for the browser test and for the console.
  window.kavolta = { head: head, pockets: pockets, selectHit: selectHit, showPocket: showPocket, viewer: () => viewer,
    atoms: (pocket, index) => hitAtoms(pockets.find((p) => p.pocket === pocket), { index: index }),
    pdbText: pdbText, shown: () => ({ pocket: shown.pocket, hit: shown.hit ? shown.hit.index : null }) };
  document.body.dataset.ready = 'true';
})();
