// The matrix page: the heat map of every ordered pair in the tree's order, the dendrogram, and the 3D superposition
// of the pair clicked.
(function () {
  'use strict';

  const byId = (id) => document.getElementById(id);
  const json = (element) => (element ? JSON.parse(element.textContent) : null);
  const esc = (s) => String(s).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
  const fixed = (v, n) => (v === null || v === undefined ? '' : Number(v).toFixed(n));

  const run = json(byId('kavolta-matrix-run'));
  const tree = json(byId('kavolta-matrix-tree')) || { stopped: true };
  const sites = run.sites.map(([index, label, structure, site, residues, status]) =>
    ({ index, label, structure, site, residues, status }));
  const siteOf = new Map(sites.map((s) => [s.index, s]));
  const n = sites.length;

  // Every searched pair, by reference and target.
  const pairs = new Map();
  const key = (reference, target) => reference * (n + 1) + target;
  document.querySelectorAll('script.kavolta-pairs').forEach((element) => json(element).forEach((p) => {
    const pair = { reference: p[0], target: p[1] };
    if (p.length === 3) {
      pair.status = p[2];
    } else {
      pair.status = 'ok';
      pair.d = p.slice(2, 6);
      pair.n = p.slice(6, 10);
      pair.rotation = p[10];
      pair.translation = p[11];
      // A run with significance: the P-value and E-value of this direction.
      if (p.length >= 14) { pair.p = p[12]; pair.e = p[13]; }
    }
    pairs.set(key(pair.reference, pair.target), pair);
  }));
  const pairOf = (reference, target) => pairs.get(key(reference, target)) || null;
  // With significance: the E-value at or under which a pair is marked significant, and a pair's E-value.
  const significant = tree.significant_evalue === undefined ? null : tree.significant_evalue;
  const eOf = (reference, target) => {
    const p = pairOf(reference, target);
    return p && p.status === 'ok' && p.e !== undefined && p.e !== null ? p.e : null;
  };
  // The symmetric E-value: the smaller of both directions.
  const pairE = (a, b) => {
    const forward = eOf(a, b), backward = eOf(b, a);
    if (forward === null) return backward;
    return backward === null ? forward : Math.min(forward, backward);
  };
  const sci = (v) => (v === null || v === undefined ? 'none' : Number(v).toExponential(2));
  const d1Of = (reference, target) => {
    const p = pairOf(reference, target);
    return p && p.status === 'ok' && p.d[0] !== null ? p.d[0] : null;
  };

  // The sites in the tree's order (in index order for a page cut short).
  const order = tree.order && tree.order.length ? tree.order : sites.filter((s) => s.status === 'ok').map((s) => s.index);
  const position = new Map(order.map((index, k) => [index, k]));

  // A cell's value: d1 of the column's site searched against the row's, or
  // the symmetric distance (the smaller d1 of both directions).
  let mode = 'd1';
  function value(reference, target, how) {
    if (reference === target) return how === 'distance' ? 0 : null;
    const forward = d1Of(reference, target);
    if (how === 'd1') return forward;
    const backward = d1Of(target, reference);
    if (forward === null) return backward;
    return backward === null ? forward : Math.min(forward, backward);
  }

  // Colours: low distances (similar sites) dark, high ones light; pairs not searched grey.
  const STOPS = [[68, 1, 84], [59, 82, 139], [33, 145, 140], [94, 201, 98], [253, 231, 37]];
  const ABSENT = [217, 217, 217];
  const DIAGONAL = [255, 255, 255];
  function colour(v) {
    if (v === null || v === undefined || Number.isNaN(v)) return ABSENT;
    const t = Math.min(1, Math.max(0, v)) * (STOPS.length - 1);
    const k = Math.min(STOPS.length - 2, Math.floor(t));
    const f = t - k;
    return STOPS[k].map((c, i) => Math.round(c + f * (STOPS[k + 1][i] - c)));
  }
  function cellColour(reference, target) {
    if (reference === target && mode === 'd1') return DIAGONAL;
    return colour(value(reference, target, mode));
  }

  // The run header.
  const failedSites = sites.filter((s) => s.status !== 'ok');
  // The options as a small table in the units users think in (degrees, angstrom), each with the option that sets
  // it; options left unset (an empty filter, no prefilter) are left out.
  function optionRows(o) {
    const rows = [];
    const known = new Set(['nb_passes', 'nrot', 'ntrans', 'irot', 'itrans', 'precise', 'verbose', 'significance_sites']);
    const num = (v) => String(Number(Number(v).toPrecision(6)));
    const unset = (v) => v === null || v === undefined || v === false || v === '' || (Array.isArray(v) && !v.length);
    if (!run.search) {
      rows.push(['Search', 'none: each pair scored where the sites stand (-p 0 -q 0)']);
    } else {
      rows.push(['Search', o.precise ? 'precise (--precise), from the grid below' : 'default grid']);
      rows.push(['Rotations', num(o.nrot) + ' steps over ' + num(o.irot * 180 / Math.PI) + '\u00b0 (-p, -r ' + num(o.irot) + ' rad)']);
      rows.push(['Translations', num(o.ntrans) + ' steps over ' + num(o.itrans) + ' \u00c5 (-q, -t)']);
      rows.push(['Refined', 'the best ' + num(o.nb_passes) + ' positions (-n)']);
    }
    const described = {
      ligand_cutoff: (v) => ['Sites named by a ligand', 'its residues within ' + num(v) + ' \u00c5 (--ligand-cutoff)'],
      ligands: (v) => ['Ligands', v.join(', ') + ' only (--ligand)'],
      entries: (v) => ['Entries', v.join(', ') + ' only (--entry)'],
      prefilter: (v) => ['Prefilter', 'each site searched against its ' + v + ' nearest by descriptor (--prefilter)'],
      keep_going: () => ['Failures', 'sites and pairs that fail are left out (--keep-going)'],
      significance: () => ['Significance', 'a P-value and an E-value for every pair (--significance), the E-value counting the ' +
        o.significance_sites + ' other sites each site is searched against'],
    };
    Object.entries(o).forEach(([k, v]) => {
      if (known.has(k) || unset(v)) return;
      if (described[k]) rows.push(described[k](v));
      else rows.push([k.replace(/_/g, ' '), v === true ? 'yes' : (typeof v === 'string' ? v : JSON.stringify(v))]);
    });
    return rows;
  }
  const options = '<table id="options">' + optionRows(run.options || {}).map(([k, v]) =>
    '<tr><th>' + esc(k) + '</th><td>' + esc(v) + '</td></tr>').join('') + '</table>';
  const header = [
    ['Sites', n + (run.library ? ' from the site library ' + run.library : ' from the input list') +
      (failedSites.length ? '; not loaded: ' + failedSites.map((s) => s.label + ' (' + s.status + ')').join(', ') : '')],
    ['Pairs', (tree.stopped ? pairs.size + ' (the run stopped early on an error)' : tree.pairs + ' searched, ' + tree.failed + ' failed')],
    ['Clusters', tree.stopped ? '' : tree.distance === 'evalue'
      ? tree.clusters + ' below E-value ' + tree.threshold_evalue + ' (average linkage of ln(1 + E), E the smaller E-value of both directions)'
      : tree.clusters + ' below distance ' + tree.threshold + ' (average linkage of the distance)'],
    ['Options', options],
    ['Kavolta', 'version ' + run.version + ', run ' + run.date],
  ];
  // The options' table is markup already; every other value is text.
  byId('run').innerHTML = header.map(([k, v]) => '<dt>' + esc(k) + '</dt><dd>' + (k === 'Options' ? v : esc(v)) + '</dd>')
    .join('');

  // The heat map: one cell per ordered pair, rows and columns in the tree's order.
  const m = order.length;
  const canvas = byId('heatmap');
  const TREE_W = 150;
  const LABEL_FONT = '11px system-ui, sans-serif';
  const LABEL_MAX = 360;  // a longer label is cut short (its tooltip holds it whole)
  // The width of the longest label in the label font: the room the row labels (right of the map) and the column
  // labels (below it, read downwards) take.
  const labelRoom = (function () {
    const ctx = document.createElement('canvas').getContext('2d');
    ctx.font = LABEL_FONT;
    return Math.min(LABEL_MAX, Math.ceil(Math.max(0, ...order.map((index) => ctx.measureText(siteOf.get(index).label).width))) + 10);
  })();
  // Cells as large as the map's box allows (at most 36 pixels), with the tree and the row labels beside them, so
  // that nothing hides behind a scrollbar. When the cells would be too small for their labels beside the pair's
  // detail, the map takes the page's whole width.
  const MIN_LABELLED_CELL = 10;
  const mapBox = byId('map-box');
  function fittingCell() {
    const room = mapBox.clientWidth - 14 - TREE_W - labelRoom;
    return Math.max(1, Math.min(36, Math.floor(Math.min(room, 900) / Math.max(1, m))));
  }
  let cell = fittingCell();
  if (cell < MIN_LABELLED_CELL) {
    document.querySelector('main').classList.add('wide-map');
    cell = fittingCell();
  }
  canvas.width = m * cell;
  canvas.height = m * cell;
  canvas.style.width = canvas.width + 'px';
  canvas.style.height = canvas.height + 'px';
  const clusterOf = (index) => (tree.cluster ? tree.cluster[index - 1] : 0);
  function drawMap() {
    const ctx = canvas.getContext('2d');
    const image = ctx.createImageData(canvas.width, canvas.height);
    for (let row = 0; row < m; row++) {
      for (let column = 0; column < m; column++) {
        const [r, g, b] = cellColour(order[row], order[column]);
        for (let y = row * cell; y < (row + 1) * cell; y++) {
          let at = (y * canvas.width + column * cell) * 4;
          for (let x = 0; x < cell; x++, at += 4) {
            image.data[at] = r; image.data[at + 1] = g; image.data[at + 2] = b; image.data[at + 3] = 255;
          }
        }
      }
    }
    ctx.putImageData(image, 0, 0);
    // Significant pairs (E-value of the cell's direction at most the threshold): a white dot ringed in black.
    if (significant !== null && cell >= 4) {
      const radius = Math.max(1.5, cell / 6);
      ctx.fillStyle = '#fff';
      ctx.strokeStyle = '#000';
      ctx.lineWidth = 1;
      for (let row = 0; row < m; row++) {
        for (let column = 0; column < m; column++) {
          const e = eOf(order[row], order[column]);
          if (e === null || !(e <= significant)) continue;
          ctx.beginPath();
          ctx.arc((column + 0.5) * cell, (row + 0.5) * cell, radius, 0, 2 * Math.PI);
          ctx.fill();
          ctx.stroke();
        }
      }
    }
    // The clusters of more than one site as boxes on the diagonal.
    if (cell >= 3) {
      ctx.strokeStyle = '#d6336c';
      ctx.lineWidth = 1;
      let start = 0;
      for (let k = 1; k <= m; k++) {
        if (k === m || clusterOf(order[k]) !== clusterOf(order[start])) {
          if (k - start > 1) ctx.strokeRect(start * cell + 0.5, start * cell + 0.5, (k - start) * cell - 1, (k - start) * cell - 1);
          start = k;
        }
      }
    }
  }

  // The legend: the colour ramp from 0 to 1.
  (function legend() {
    const ramp = document.createElement('canvas');
    ramp.width = 160; ramp.height = 12;
    const ctx = ramp.getContext('2d');
    for (let x = 0; x < ramp.width; x++) {
      const [r, g, b] = colour(x / (ramp.width - 1));
      ctx.fillStyle = 'rgb(' + r + ',' + g + ',' + b + ')';
      ctx.fillRect(x, 0, 1, ramp.height);
    }
    const box = byId('legend');
    box.innerHTML = '<span>0</span>';
    box.appendChild(ramp);
    box.insertAdjacentHTML('beforeend', '<span>1</span><span style="background:rgb(' + ABSENT.join(',') + ')">&nbsp;&nbsp;&nbsp;</span><span>not searched</span>');
    if (significant !== null) box.insertAdjacentHTML('beforeend', '<span class="significant-mark">\u25cf</span><span>E-value \u2264 ' + significant + '</span>');
  })();

  // The dendrogram, leaves on the right, beside the rows they stand for.
  const svg = byId('tree');
  function drawTree() {
    svg.setAttribute('width', TREE_W);
    svg.setAttribute('height', m * cell);
    if (!tree.merges || !tree.merges.length) { svg.innerHTML = ''; return; }
    const leaves = tree.sites.length;
    const top = Math.max(tree.merges[tree.merges.length - 1][2], tree.threshold || 0) * 1.05 || 1;
    const thresholdText = tree.distance === 'evalue' ? 'E-value ' + tree.threshold_evalue : String(tree.threshold);
    const px = (h) => TREE_W - 2 - (h / top) * (TREE_W - 12);
    const node = [];  // [x, y] of each group of the tree
    tree.sites.forEach((index, k) => { node[k] = [px(0), position.get(index) * cell + cell / 2]; });
    let paths = '';
    tree.merges.forEach(([a, b, height], k) => {
      const [xa, ya] = node[a], [xb, yb] = node[b];
      const x = px(height);
      paths += 'M' + xa.toFixed(1) + ' ' + ya.toFixed(1) + 'H' + x.toFixed(1) + 'V' + yb.toFixed(1) + 'H' + xb.toFixed(1);
      node[leaves + k] = [x, (ya + yb) / 2];
    });
    let text = '<path d="' + paths + '"/>';
    if (tree.threshold <= top) {
      const x = px(tree.threshold).toFixed(1);
      text += '<line class="threshold" x1="' + x + '" y1="0" x2="' + x + '" y2="' + m * cell + '"><title>cluster threshold ' + thresholdText + '</title></line>';
    }
    svg.innerHTML = text;
  }

  // Row labels right of the map and column labels below it, when the cells are tall enough to read them; each
  // label's tooltip names the site's files.
  function drawLabels() {
    const rows = byId('labels'), columns = byId('column-labels');
    rows.style.height = m * cell + 'px';
    columns.style.width = m * cell + 'px';
    if (cell < MIN_LABELLED_CELL) {
      rows.innerHTML = columns.innerHTML = '';
      rows.style.width = columns.style.height = '0';
      return;
    }
    // A line a little taller than the letters: an underscore below the baseline is not cut off.
    const font = Math.min(11, cell - 1), line = font + 3;
    const label = (index, style) => '<div style="' + style + 'font-size:' + font + 'px;line-height:' + line + 'px" title="' +
      esc(siteOf.get(index).structure + ' ' + siteOf.get(index).site) + '">' + esc(siteOf.get(index).label) + '</div>';
    rows.innerHTML = order.map((index, k) => label(index, 'top:' + (k * cell + (cell - line) / 2) + 'px;max-width:' +
      (labelRoom - 6) + 'px;')).join('');
    columns.innerHTML = order.map((index, k) => label(index, 'left:' + (k * cell + (cell - line) / 2) + 'px;max-height:' +
      (labelRoom - 6) + 'px;')).join('');
    rows.style.width = labelRoom + 'px';
    columns.style.height = labelRoom + 'px';
  }

  // The cell under a point of the canvas.
  function cellAt(event) {
    const rect = canvas.getBoundingClientRect();
    const column = Math.floor((event.clientX - rect.left) / cell), row = Math.floor((event.clientY - rect.top) / cell);
    if (row < 0 || column < 0 || row >= m || column >= m) return null;
    return { reference: order[row], target: order[column] };
  }
  function scoreLine(p) {
    if (!p) return 'not searched';
    if (p.status !== 'ok') return 'failed (' + p.status + ')';
    return 'd1 ' + fixed(p.d[0], 4) + '  d2 ' + fixed(p.d[1], 4) + '  d3 ' + fixed(p.d[2], 4) + '  d4 ' + fixed(p.d[3], 4) +
      '  N ' + p.n.join('/') + (p.e === undefined ? '' : '  P ' + sci(p.p) + '  E ' + sci(p.e) +
      (p.e !== null && p.e <= significant ? ' (significant)' : ''));
  }
  function tooltipText(reference, target) {
    const a = siteOf.get(reference).label, b = siteOf.get(target).label;
    if (reference === target) return a;
    const distance = value(reference, target, 'distance');
    return 'reference ' + a + '\ntarget    ' + b + '\n' + scoreLine(pairOf(reference, target)) +
      '\nreverse:  ' + scoreLine(pairOf(target, reference)) + '\ndistance ' + (distance === null ? 'none' : fixed(distance, 4)) +
      (significant === null ? '' : '\nE-value  ' + sci(pairE(reference, target)) + ' (the smaller of both directions)');
  }
  const tooltip = byId('tooltip');
  canvas.addEventListener('mousemove', (e) => {
    const c = cellAt(e);
    if (!c) { tooltip.hidden = true; return; }
    tooltip.textContent = tooltipText(c.reference, c.target);
    tooltip.style.left = e.clientX + 14 + 'px';
    tooltip.style.top = e.clientY + 14 + 'px';
    tooltip.hidden = false;
  });
  canvas.addEventListener('mouseleave', () => { tooltip.hidden = true; });
  canvas.addEventListener('click', (e) => {
    const c = cellAt(e);
    if (c && c.reference !== c.target) select(c.reference, c.target);
  });
  byId('colour-by').addEventListener('change', (e) => { mode = e.target.value; drawMap(); });

  // The clusters, in the tree's order.
  (function listClusters() {
    const groups = [];
    order.forEach((index) => {
      const c = clusterOf(index);
      if (!groups[c]) groups[c] = [];
      groups[c].push(siteOf.get(index).label);
    });
    byId('clusters').innerHTML = groups.filter(Boolean).map((labels) => '<li>' + esc(labels.join(', ')) + '</li>').join('');
  })();

  // A site's atoms (file coordinates, thousandths of an angstrom), parsed when first shown.
  const atomCache = new Map();
  function atomsOf(index) {
    if (!atomCache.has(index)) atomCache.set(index, json(byId('kavolta-site-' + index)));
    return atomCache.get(index);
  }
  // The atoms moved by x' = R x + t (R by rows).
  function moved(atoms, rotation, translation) {
    const move = (g) => {
      const xyz = g[5], out = new Array(xyz.length);
      for (let k = 0; k < xyz.length; k += 3) {
        const x = xyz[k] / 1000, y = xyz[k + 1] / 1000, z = xyz[k + 2] / 1000;
        for (let i = 0; i < 3; i++)
          out[k + i] = 1000 * (rotation[3 * i] * x + rotation[3 * i + 1] * y + rotation[3 * i + 2] * z + translation[i]);
      }
      return g.slice(0, 5).concat([out]);
    };
    return { residues: atoms.residues.map(move), ligands: atoms.ligands.map(move) };
  }
  // Atoms as PDB text: residues as ATOM records, ligands as HETATM.
  function pdbText(atoms) {
    const lines = [];
    let serial = 1;
    [['ATOM  ', atoms.residues], ['HETATM', atoms.ligands]].forEach(([record, groups]) => groups.forEach((g) => {
      const [chain, number, name, names, elements, xyz] = g;
      names.forEach((atom, k) => {
        const field = atom.length < 4 && elements[k].length === 1 ? (' ' + atom).padEnd(4) : atom.padEnd(4).slice(0, 4);
        const c = [0, 1, 2].map((i) => (xyz[3 * k + i] / 1000).toFixed(3).padStart(8)).join('');
        lines.push(record + String(serial++ % 100000).padStart(5) + ' ' + field + ' ' + String(name).padStart(3).slice(-3) +
          ' ' + (String(chain) || ' ').slice(0, 1) + String(number).padStart(4) + '    ' + c + '  1.00  0.00          ' +
          String(elements[k]).toUpperCase().padStart(2));
      });
    }));
    return lines.concat(['END', '']).join('\n');
  }

  const REF_COLOR = '#1f77b4', TGT_COLOR = '#ff7f0e', REF_LIGAND = '#0b3d6b', TGT_LIGAND = '#a14a00';
  let viewer = null, selected = null;
  function show3d(p) {
    const ref = atomsOf(p.reference), tgt = atomsOf(p.target);
    if (p.status !== 'ok' || !ref || !tgt) { if (viewer) { viewer.clear(); viewer.render(); } return; }
    // The library is compiled after the map is up: a very early click waits for it.
    if (typeof $3Dmol === 'undefined') { window.addEventListener('load', () => show3d(p), { once: true }); return; }
    if (!viewer) viewer = $3Dmol.createViewer(byId('viewer'), { backgroundColor: 'white', antialias: true });
    viewer.clear();
    const a = viewer.addModel(pdbText(ref), 'pdb');
    const b = viewer.addModel(pdbText(moved(tgt, p.rotation, p.translation)), 'pdb');
    a.setStyle({}, { stick: { radius: 0.2, color: REF_COLOR } });
    a.setStyle({ hetflag: true }, { stick: { radius: 0.12, color: REF_LIGAND }, sphere: { scale: 0.2, color: REF_LIGAND } });
    b.setStyle({}, { stick: { radius: 0.2, color: TGT_COLOR } });
    b.setStyle({ hetflag: true }, { stick: { radius: 0.12, color: TGT_LIGAND }, sphere: { scale: 0.2, color: TGT_LIGAND } });
    viewer.zoomTo();
    viewer.render();
  }

  function scoreRow(title, p) {
    if (!p || p.status !== 'ok') return '<tr><th>' + esc(title) + '</th><td colspan="' + (significant === null ? 8 : 10) + '">' + esc(scoreLine(p)) + '</td></tr>';
    const hit = (v, t) => (v !== null && v < t ? ' class="hit"' : '');
    return '<tr><th>' + esc(title) + '</th><td' + hit(p.d[0], 0.6) + '>' + fixed(p.d[0], 4) + '</td><td' + hit(p.d[1], 0.2) + '>' +
      fixed(p.d[1], 4) + '</td><td>' + fixed(p.d[2], 4) + '</td><td>' + fixed(p.d[3], 4) + '</td>' +
      p.n.map((v) => '<td>' + v + '</td>').join('') +
      (significant === null ? '' : '<td class="sci">' + sci(p.p) + '</td><td class="sci' + (p.e !== null && p.e <= significant ? ' hit' : '') + '">' + sci(p.e) + '</td>') +
      '</tr>';
  }

  function select(reference, target) {
    const p = pairOf(reference, target) || { reference, target, status: 'not searched' };
    selected = p;
    const a = siteOf.get(reference), b = siteOf.get(target);
    byId('selected-title').textContent = b.label + ' onto ' + a.label;
    byId('scores').querySelector('tbody').innerHTML = scoreRow('this way', p) + scoreRow('reverse', pairOf(target, reference));
    byId('matrix').textContent = p.status === 'ok'
      ? 'x_' + a.label + ' = R x_' + b.label + ' + t\n' + [0, 1, 2].map((i) =>
        p.rotation.slice(3 * i, 3 * i + 3).map((e) => e.toFixed(6).padStart(10)).join(' ') + '   ' + p.translation[i].toFixed(3).padStart(9)).join('\n')
      : scoreLine(pairOf(reference, target));
    byId('swap').disabled = false;
    show3d(p);
  }
  byId('swap').addEventListener('click', () => { if (selected) select(selected.target, selected.reference); });

  if (significant !== null) byId('scores').querySelector('thead tr').insertAdjacentHTML('beforeend', '<th>P</th><th>E</th>');
  drawMap();
  drawTree();
  drawLabels();
  // Exposed for the browser test and for the console.
  window.kavoltaMatrix = {
    order: order, cell: cell, pairs: pairs, labelled: cell >= MIN_LABELLED_CELL, value: value, colour: colour, diagonal: DIAGONAL,
    mode: () => mode, select: select, significant: significant, evalue: eOf, selected: () => selected, viewer: () => viewer, tooltipText: tooltipText,
  };
  document.body.dataset.ready = 'true';
})();
