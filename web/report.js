// The report page: run header, ranked table, d1-d2 plot, the null model with the hits (--significance) and the 3D
// view of the selected target.
(function () {
  'use strict';

  const json = (element) => (element ? JSON.parse(element.textContent) : null);
  const data = {
    run: json(document.getElementById('kavolta-run')),
    targets: Array.from(document.querySelectorAll('script.kavolta-target'), json),
    summary: json(document.getElementById('kavolta-summary')),
  };
  const run = data.run;
  const targets = data.targets;
  // A target's site atoms are parsed when it is first shown.
  const atomCache = new Map();
  function atomsOf(t) {
    if (!atomCache.has(t.index)) atomCache.set(t.index, json(document.getElementById('kavolta-atoms-' + t.index)));
    return atomCache.get(t.index);
  }
  const REF_COLOR = '#1f77b4';
  const TGT_COLOR = '#ff7f0e';
  const REF_LIGAND = '#0b3d6b';
  const TGT_LIGAND = '#a14a00';
  // The ligand each site was made from, as ball and stick: carbons green (reference) and magenta (target).
  const REF_OWN_LIGAND = 'greenCarbon';
  const TGT_OWN_LIGAND = 'magentaCarbon';

  // The thresholds of similar sites, by search mode: each row is judged by the mode that scored it.
  const THRESHOLDS = run.thresholds || { default: { d1: 0.6, d2: 0.2 } };
  const thresholdsOf = (mode) => THRESHOLDS[mode] || THRESHOLDS.default;
  const MODE_NAMES = { default: 'default search', precise: 'precise search', none: 'scored where they stand' };

  const SIGNIFICANCE = !!(run.options && run.options.significance);
  const MAX_EVALUE = typeof run.max_evalue === 'number' ? run.max_evalue : 0.1;
  const byId = (id) => document.getElementById(id);
  const esc = (s) => String(s).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
  const fixed = (v, n) => (v === null || v === undefined ? '' : Number(v).toFixed(n));
  // An E-value in three digits: 3.23e-6, 0.0623, 2.11.
  const eText = (e) => (e !== 0 && Math.abs(e) < 1e-3 ? Number(e).toExponential(2) : String(Number(Number(e).toPrecision(3))));
  const baseName = (path) => path.replace(/^.*\//, '');
  // "NAD chain A number 352" as the table shows it: "NAD A 352".
  const shortLigand = (text) => text.replace(/ chain (\S+) number (\S+)$/, ' $1 $2');

  // Rank: best d1 first; failed targets after every scored one.
  const rows = targets.map((t) => {
    const r = {
      t: t,
      ok: t.status === 'ok',
      rank: 0,
      target: t.target,
      site: t.site,
      ligand: t.ligand || '',
      residues: t.residues,
      d1: t.d ? t.d[0] : null, d2: t.d ? t.d[1] : null, d3: t.d ? t.d[2] : null, d4: t.d ? t.d[3] : null,
      n: t.n ? t.n[0] : null, n2: t.n ? t.n[1] : null, n3: t.n ? t.n[2] : null, n4: t.n ? t.n[3] : null,
      status: t.status,
      limits: thresholdsOf(t.mode),
    };
    r.pass1 = r.ok && r.d1 !== null && r.d1 < r.limits.d1;
    r.pass2 = r.ok && r.d2 !== null && r.d2 < r.limits.d2;
    r.similar = r.pass1 && r.pass2;
    // With --significance a hit is a target whose E-value is at most the threshold (--max-evalue, else 1).
    if (SIGNIFICANCE) r.similar = r.ok && typeof t.e === 'number' && t.e <= MAX_EVALUE;
    return r;
  });
  // The modes of the scored rows, each once (a merged run may mix them).
  const modes = Array.from(new Set(rows.filter((r) => r.ok).map((r) => r.t.mode || 'default')));
  if (modes.length === 0) modes.push(run.options && run.options.precise ? 'precise' : 'default');
  const ruleText = (mode) => 'd1 < ' + thresholdsOf(mode).d1 + ' and d2 < ' + thresholdsOf(mode).d2;
  const rules = modes.map((m) => ruleText(m) + (modes.length > 1 ? ' (' + MODE_NAMES[m] + ')' : '')).join('; ');
  const missing = (v) => v === null || v === undefined || Number.isNaN(v);
  function compare(key, dir) {
    return (a, b) => {
      const x = a[key], y = b[key];
      if (missing(x) || missing(y)) {
        if (missing(x) && missing(y)) return a.t.index - b.t.index;
        return missing(x) ? 1 : -1;  // blanks last in either direction
      }
      const c = typeof x === 'string' ? x.localeCompare(y) : x - y;
      return c !== 0 ? dir * c : a.t.index - b.t.index;
    };
  }
  rows.slice().sort(compare('d1', 1)).forEach((r, i) => { r.rank = i + 1; });

  // The run header, the options as sentences.
  const summary = data.summary || {};
  const failed = summary.failed === null || summary.failed === undefined ? '?' : summary.failed;
  function optionItems(o) {
    const items = [];
    const known = new Set();
    const take = (key) => { known.add(key); return o[key]; };
    const num = (v) => (typeof v === 'number' ? String(Number(v.toPrecision(6))) : String(v));
    const grid = num(take('nrot')) + ' rotation steps over ' + num(take('irot') * 180 / Math.PI) + '\u00b0, ' +
      num(take('ntrans')) + ' translation steps over ' + num(take('itrans')) + ' \u00c5, the best ' + num(take('nb_passes')) +
      ' refined';
    if (!run.search) items.push('Search: none, each target scored where it stands (-p 0 -q 0)');
    else if (take('precise')) items.push('Search: precise (--precise), starting from the grid: ' + grid);
    else items.push('Search: default grid, ' + grid);
    known.add('precise');
    items.push(SIGNIFICANCE ? 'Significant hits: E-value \u2264 ' + MAX_EVALUE + ' (--significance)' : 'Similar sites: ' + rules);
    ['significance', 'max_evalue', 'significance_sites'].forEach((k) => known.add(k));
    const cutoff = take('ligand_cutoff');
    if (cutoff !== null && cutoff !== undefined) items.push('Sites named by a ligand: its residues within ' + cutoff + ' \u00c5 (--ligand-cutoff)');
    if (take('output_details')) items.push('Details of each target written (-d)');
    if (take('align_protein_files')) items.push('Aligned copies written (-a)' + (take('aligned_dir') ? ' into ' + o.aligned_dir : ''));
    known.add('aligned_dir');
    if (take('keep_going')) items.push('Targets that fail are skipped (--keep-going)');
    known.add('verbose');
    const names = (v) => (Array.isArray(v) ? v.join(', ') : String(v));
    if (take('library')) items.push('Targets: the sites of the site library ' + o.library + ' (--library)');
    if (take('library_ligand')) items.push('Library sites of the ligands ' + names(o.library_ligand) + ' only (--library-ligand)');
    if (take('library_entry')) items.push('Library sites of the entries ' + names(o.library_entry) + ' only (--library-entry)');
    if (take('prefilter')) items.push('Prefilter: only the ' + o.prefilter + ' library sites most like the reference by descriptor searched (--prefilter)');
    // An option this page does not know yet is still shown, unless it is unset.
    const unset = (v) => v === null || v === undefined || v === false || v === '' || (Array.isArray(v) && !v.length);
    Object.entries(o).filter(([k, v]) => !known.has(k) && !unset(v)).forEach(([k, v]) =>
      items.push(k.replace(/_/g, ' ') + (v === true ? '' : ': ' + (typeof v === 'string' ? v : names(v)))));
    return items;
  }
  const refLigand = run.atoms && run.atoms.ligand ? ', ligand ' + run.atoms.ligand : '';
  const header = [
    ['Reference', esc(run.reference + '  (site ' + run.site + ', ' + run.residues + ' residues' + refLigand + ')')],
    ['Targets', esc(targets.length + ' done: ' + targets.filter((t) => t.status === 'ok').length + ' scored, ' + failed + ' failed' +
      (summary.stopped ? ' (the run stopped early on an error)' : ''))],
    ['Options', '<ul id="options">' + optionItems(run.options || {}).map((i) => '<li>' + esc(i) + '</li>').join('') + '</ul>'],
    ['Kavolta', esc('version ' + run.version + ', run ' + run.date)],
  ];
  byId('run').innerHTML = header.map(([k, v]) => '<dt>' + esc(k) + '</dt><dd>' + v + '</dd>').join('');

  // The table.
  let sortKey = 'd1', sortDir = 1, selected = null;
  const tbody = document.querySelector('#results tbody');
  const filter = byId('filter'), hitsOnly = byId('hits');
  function rowHtml(r) {
    const cls = [r.ok ? '' : 'failed', r.similar ? 'similar' : '', selected === r ? 'selected' : ''].join(' ').trim();
    const hit1 = r.pass1 ? ' hit' : '', hit2 = r.pass2 ? ' hit' : '';
    // A library screen marks the reference's own site and the other sites of its entry.
    const own = r.t.self === 'site' ? 'own site' : r.t.self === 'entry' ? 'own entry' : '';
    const significance = SIGNIFICANCE && r.ok ? ' title="E-value ' + eText(r.t.e) + (r.similar ? ', significant' : '') + '"' : '';
    const title = r.ok ? (significance || (r.similar ? ' title="similar: ' + esc(ruleText(r.t.mode)) + '"' : '')) : ' title="' + esc(r.t.message || '') + '"';
    // Names are cut to fit: the whole name is the cell's tooltip.
    return '<tr data-index="' + r.t.index + '"' + (cls ? ' class="' + cls + '"' : '') + title + '>' +
      '<td>' + r.rank + '</td>' +
      '<td class="name" title="' + esc(r.target) + '">' + esc(baseName(r.target)) + '</td>' +
      '<td class="name" title="' + esc((own ? 'the reference\'s ' + own + ': ' : '') + r.site) + '">' +
        (own ? '<span class="self">' + own + '</span> ' : '') + esc(baseName(r.site)) + '</td>' +
      '<td class="name ligand" title="' + esc(r.ligand) + '">' + esc(shortLigand(r.ligand)) + '</td>' +
      '<td>' + (r.ok ? r.residues : '') + '</td>' +
      '<td class="d1' + hit1 + '">' + fixed(r.d1, 4) + '</td>' +
      '<td class="d2' + hit2 + '">' + fixed(r.d2, 4) + '</td>' +
      '<td>' + fixed(r.d3, 4) + '</td><td>' + fixed(r.d4, 4) + '</td>' +
      '<td>' + (r.ok ? r.n : '') + '</td><td>' + (r.ok ? r.n2 : '') + '</td><td>' + (r.ok ? r.n3 : '') + '</td><td>' + (r.ok ? r.n4 : '') + '</td>' +
      '<td class="status">' + esc(r.status) + '</td></tr>';
  }
  function visibleRows() {
    const words = filter.value.trim().toLowerCase();
    return rows.filter((r) => (!hitsOnly.checked || r.similar) &&
      (!words || (r.target + ' ' + r.site + ' ' + r.ligand + ' ' + r.status).toLowerCase().includes(words)));
  }
  // Long tables are drawn a page at a time: laying out thousands of rows takes seconds.
  const PAGE = 250;
  let limit = PAGE;
  function renderTable() {
    const shown = visibleRows().sort(compare(sortKey, sortDir));
    tbody.innerHTML = shown.slice(0, limit).map(rowHtml).join('');
    const more = shown.length - Math.min(limit, shown.length);
    byId('more').innerHTML = more > 0 ? more + ' more: <button type="button" id="show-more">show ' + Math.min(more, PAGE) + ' more</button>' : '';
    byId('shown').textContent = shown.length + ' of ' + rows.length + ' targets';
    document.querySelectorAll('#results th').forEach((th) => {
      th.classList.toggle('asc', th.dataset.key === sortKey && sortDir === 1);
      th.classList.toggle('desc', th.dataset.key === sortKey && sortDir === -1);
    });
  }
  document.querySelectorAll('#results th').forEach((th) => th.addEventListener('click', () => {
    const key = th.dataset.key;
    if (key === sortKey) sortDir = -sortDir; else { sortKey = key; sortDir = 1; }
    renderTable();
  }));
  byId('more').addEventListener('click', (e) => {
    if (e.target.id === 'show-more') { limit += PAGE; renderTable(); }
  });
  byId('hits-rule').textContent = modes.length === 1 ? '(' + ruleText(modes[0]) + ')' : '(by the thresholds of each row\'s search mode)';
  document.querySelectorAll('.rule-text').forEach((e) => { e.textContent = rules; });
  // With --significance the green rows and points are the significant hits, not the d1-d2 rule's.
  if (SIGNIFICANCE) {
    byId('hits-rule').textContent = '(E-value \u2264 ' + MAX_EVALUE + ')';
    byId('hits').parentNode.childNodes[1].textContent = ' significant hits only ';
    document.querySelector('#list .legend .similar-key').textContent = 'Significant hits';
    document.querySelector('#list .legend .similar-key').nextSibling.textContent = ': E-value \u2264 ' + MAX_EVALUE +
      ' (each row\'s E-value on hover); thresholds: ';
    document.querySelector('#scatter-legend .dot.hitpoint').nextSibling.textContent = ' significant hits ';
  }
  filter.addEventListener('input', renderTable);
  hitsOnly.addEventListener('change', renderTable);
  const byIndex = new Map(rows.map((r) => [r.t.index, r]));
  tbody.addEventListener('click', (e) => {
    const tr = e.target.closest('tr');
    if (tr) select(byIndex.get(Number(tr.dataset.index)));
  });

  // The d1-d2 plot: d1 across, d2 up, the thresholds dashed.
  const svg = byId('scatter');
  const W = 360, H = 260, L = 40, R = 10, T = 10, B = 30;
  const scored = rows.filter((r) => r.ok && Number.isFinite(r.d1) && Number.isFinite(r.d2));
  const xMax = Math.max(1, ...scored.map((r) => r.d1)) * 1.02;
  const yMax = Math.max(0.5, ...scored.map((r) => r.d2)) * 1.02;
  const px = (v) => L + (v / xMax) * (W - L - R);
  const py = (v) => H - B - (v / yMax) * (H - T - B);
  function ticks(max) {
    const step = max > 2 ? 0.5 : max > 1 ? 0.25 : 0.1;
    const out = [];
    for (let v = 0; v <= max + 1e-9; v += step) out.push(Math.round(v * 100) / 100);
    return out;
  }
  let plot = '<line class="axis" x1="' + L + '" y1="' + (H - B) + '" x2="' + (W - R) + '" y2="' + (H - B) + '"/>' +
    '<line class="axis" x1="' + L + '" y1="' + T + '" x2="' + L + '" y2="' + (H - B) + '"/>';
  ticks(xMax).forEach((v) => { plot += '<text x="' + px(v) + '" y="' + (H - B + 12) + '" text-anchor="middle">' + v + '</text>'; });
  ticks(yMax).forEach((v) => { plot += '<text x="' + (L - 4) + '" y="' + (py(v) + 3) + '" text-anchor="end">' + v + '</text>'; });
  plot += '<text x="' + ((L + W - R) / 2) + '" y="' + (H - 4) + '" text-anchor="middle">d1</text>';
  plot += '<text x="10" y="' + ((T + H - B) / 2) + '" transform="rotate(-90 10 ' + ((T + H - B) / 2) + ')" text-anchor="middle">d2</text>';
  // The thresholds of each mode of the run, dashed (a second mode dotted).
  modes.forEach((m, k) => {
    const limits = thresholdsOf(m), cls = 'threshold' + (k > 0 ? ' other-mode' : '');
    plot += '<line class="' + cls + '" x1="' + px(limits.d1) + '" y1="' + T + '" x2="' + px(limits.d1) + '" y2="' + (H - B) + '"/>';
    plot += '<line class="' + cls + '" x1="' + L + '" y1="' + py(limits.d2) + '" x2="' + (W - R) + '" y2="' + py(limits.d2) + '"/>';
  });
  scored.forEach((r) => {
    const cls = r.similar ? ' class="hitpoint"' : '';
    plot += '<circle data-index="' + r.t.index + '"' + cls + ' cx="' + px(r.d1).toFixed(1) + '" cy="' + py(r.d2).toFixed(1) +
      '" r="4"><title>' + esc(baseName(r.target)) + (r.ligand ? ' (' + esc(r.ligand) + ')' : '') + ' d1 ' + fixed(r.d1, 4) +
      ' d2 ' + fixed(r.d2, 4) + (r.similar ? ': similar' : '') + '</title></circle>';
  });
  svg.innerHTML = plot;
  svg.addEventListener('click', (e) => {
    const c = e.target.closest('circle');
    if (c) select(byIndex.get(Number(c.dataset.index)));
  });

  // With --significance: the reference's null model drawn for a target of typical size (the median of the
  // scored targets), score s = 1 - (2 d1 + d2) / 3 across. Top: how the scores of unrelated sites spread
  // (the model's density); bottom: the E-value of a score in this screen (the line, log scale), each target
  // at its own score and E-value (one of another size sits off the line), the threshold dashed.
  const nullSvg = byId('null-plot');
  const nullPlot = (function () {
    const models = run.null_models, sites = run.options && run.options.significance_sites;
    const marked = rows.filter((r) => r.ok && typeof r.t.e === 'number' && Number.isFinite(r.d1) && Number.isFinite(r.d2));
    if (!SIGNIFICANCE || !models || typeof sites !== 'number') return null;
    const mode = modes[0], model = models[mode] || models.default;
    const sizes = marked.map((r) => r.residues).sort((a, b) => a - b);
    const typical = sizes.length ? sizes[Math.floor((sizes.length - 1) / 2)] : run.residues;
    const x = 0.5 * Math.log(Math.max(run.residues, 1) * Math.max(typical, 1));
    const mu = model[0] + model[1] * x, beta = Math.exp(model[2] + model[3] * x);
    const scoreOf = (r) => 1 - (2 * r.d1 + r.d2) / 3;
    // log10 of the E-value of score s for the typical target; far in the tail P = exp(-z) to the last digit.
    const log10E = (s) => {
      const z = (s - mu) / beta;
      const p = z > 30 ? -z / Math.LN10 : Math.log10(-Math.expm1(-Math.exp(-z)));
      return Math.log10(Math.max(sites, 1)) + p;
    };
    const density = (s) => { const z = (s - mu) / beta; return Math.exp(-z - Math.exp(-z)) / beta; };
    // The score at which a typical target's E-value is the threshold (none when every score is under it).
    const share = MAX_EVALUE / Math.max(sites, 1);
    const cut = share < 1 ? mu - beta * Math.log(-Math.log1p(-share)) : null;
    const W = 360, L = 44, R = 10, T1 = 8, B1 = 78, T2 = 96, B2 = 262;
    const scores = marked.map(scoreOf);
    // From a little under the bulk of unrelated scores (or the lowest target) to a perfect score.
    const sLo = Math.floor(Math.min(mu - 6 * beta, ...scores) * 10 - 0.2) / 10, sHi = Math.max(1, ...scores);
    const px = (s) => L + ((s - sLo) / (sHi - sLo)) * (W - L - R);
    const logs = marked.map((r) => Math.log10(Math.max(r.t.e, 1e-300)));
    const yHi = Math.ceil(Math.log10(Math.max(sites, 1)) + 1e-9);
    const yLo = Math.max(-300, Math.floor(Math.min(Math.log10(MAX_EVALUE) - 1, ...logs)));
    const py = (v) => B2 - ((Math.max(v, yLo) - yLo) / Math.max(yHi - yLo, 1)) * (B2 - T2);
    let g = '<line class="axis" x1="' + L + '" y1="' + B1 + '" x2="' + (W - R) + '" y2="' + B1 + '"/>' +
      '<line class="axis" x1="' + L + '" y1="' + B2 + '" x2="' + (W - R) + '" y2="' + B2 + '"/>' +
      '<line class="axis" x1="' + L + '" y1="' + T2 + '" x2="' + L + '" y2="' + B2 + '"/>';
    // The density of unrelated scores, scaled to the top panel.
    const steps = 160, samples = [];
    for (let k = 0; k <= steps; k++) samples.push(sLo + ((sHi - sLo) * k) / steps);
    const dMax = Math.max(...samples.map(density)) || 1;
    g += '<path class="density" d="M' + px(sLo).toFixed(1) + ',' + B1 + samples.map((s) =>
      'L' + px(s).toFixed(1) + ',' + (B1 - (density(s) / dMax) * (B1 - T1 - 10)).toFixed(1)).join('') + 'L' + px(sHi).toFixed(1) + ',' + B1 + 'Z"/>';
    g += '<text x="' + (L + 4) + '" y="' + (T1 + 8) + '">unrelated sites, ' + typical + ' residues</text>';
    // The E-value line of the typical target, down to the foot of the axis.
    const line = samples.map((s) => [s, log10E(s)]).filter(([, v]) => v >= yLo);
    g += '<polyline class="null-curve" points="' + line.map(([s, v]) => px(s).toFixed(1) + ',' + py(v).toFixed(1)).join(' ') + '"/>';
    g += '<line class="threshold" x1="' + L + '" y1="' + py(Math.log10(MAX_EVALUE)).toFixed(1) + '" x2="' + (W - R) + '" y2="' + py(Math.log10(MAX_EVALUE)).toFixed(1) + '"/>';
    if (cut !== null && cut > sLo && cut < sHi)
      g += '<line class="cut" x1="' + px(cut).toFixed(1) + '" y1="' + T1 + '" x2="' + px(cut).toFixed(1) + '" y2="' + B2 + '"/>';
    // Axes: the score under the bottom panel, the E-value as powers of ten.
    const sStep = sHi - sLo > 1.2 ? 0.5 : sHi - sLo > 0.6 ? 0.2 : 0.1;
    for (let s = Math.ceil(sLo / sStep) * sStep; s <= sHi + 1e-9; s += sStep)
      g += '<text x="' + px(s).toFixed(1) + '" y="' + (B2 + 12) + '" text-anchor="middle">' + (Math.round(s * 10) / 10) + '</text>';
    g += '<text x="' + ((L + W - R) / 2) + '" y="' + (B2 + 26) + '" text-anchor="middle">score 1 \u2212 (2\u00b7d1 + d2) / 3</text>';
    const yStep = Math.max(1, Math.ceil((yHi - yLo) / 6));
    for (let v = yHi; v >= yLo; v -= yStep)
      g += '<text x="' + (L - 4) + '" y="' + (py(v) + 3).toFixed(1) + '" text-anchor="end">' + (v === 0 ? '1' : '1e' + v) + '</text>';
    g += '<text x="10" y="' + ((T2 + B2) / 2) + '" transform="rotate(-90 10 ' + ((T2 + B2) / 2) + ')" text-anchor="middle">E-value</text>';
    // Each target: a tick under the density and a point at its score and E-value, green when significant.
    marked.forEach((r, k) => {
      const cls = r.similar ? 'significant' : '';
      const sx = px(scores[k]).toFixed(1);
      g += '<line class="rug' + (cls ? ' ' + cls : '') + '" x1="' + sx + '" y1="' + (B1 - 6) + '" x2="' + sx + '" y2="' + (B1 + 4) + '"/>';
      g += '<circle data-index="' + r.t.index + '" data-e="' + r.t.e + '"' + (cls ? ' class="' + cls + '"' : '') + ' cx="' + sx +
        '" cy="' + py(logs[k]).toFixed(1) + '" r="4"><title>' + esc(baseName(r.target)) + (r.ligand ? ' (' + esc(r.ligand) + ')' : '') +
        ' score ' + scores[k].toFixed(4) + ', ' + r.residues + ' residues, E-value ' + eText(r.t.e) +
        (r.similar ? ': significant' : '') + '</title></circle>';
    });
    nullSvg.innerHTML = g;
    byId('null-legend').textContent = 'The null model of this reference (' + run.residues + ' residues, ' + MODE_NAMES[mode] +
      (modes.length > 1 ? '; the rows of other modes are marked by their own' : '') + ') for a target of ' + typical +
      ' residues, the median target: above, how the scores of unrelated sites spread (the model fitted to their best fifth); below, the E-value of a score among the ' +
      sites + ' sites searched (line). Each target is marked at its own score and E-value (a target of another size sits off the line), ' +
      'green when significant; dashed: E = ' + MAX_EVALUE + (cut !== null ? ', dotted: the score where a target of ' + typical + ' residues reaches it' : '') + '.';
    byId('null-box').hidden = false;
    nullSvg.addEventListener('click', (e) => {
      const c = e.target.closest('circle');
      if (c) select(byIndex.get(Number(c.dataset.index)));
    });
    return { mode: mode, typical: typical, location: mu, scale: beta, cut: cut, sites: sites };
  })();

  // Atoms as PDB text: residues as ATOM records, ligands as HETATM.
  function atomName(name, element) {
    return name.length < 4 && element.length === 1 ? (' ' + name).padEnd(4) : name.padEnd(4).slice(0, 4);
  }
  function pdbLines(atoms, serial) {
    const lines = [];
    const groups = [['ATOM  ', atoms.residues], ['HETATM', atoms.ligands]];
    groups.forEach(([record, list]) => list.forEach((g) => {
      const [chain, number, name, names, elements, xyz] = g;
      names.forEach((n, k) => {
        const x = (xyz[3 * k] / 1000).toFixed(3), y = (xyz[3 * k + 1] / 1000).toFixed(3), z = (xyz[3 * k + 2] / 1000).toFixed(3);
        lines.push(record + String(serial.next++ % 100000).padStart(5) + ' ' + atomName(n, elements[k]) + ' ' +
          String(name).padStart(3).slice(-3) + ' ' + String(chain || ' ').slice(0, 1) + String(number).padStart(4) + '    ' +
          x.padStart(8) + y.padStart(8) + z.padStart(8) + '  1.00  0.00          ' + String(elements[k]).toUpperCase().padStart(2));
      });
    }));
    return lines;
  }
  function pdbText(atoms, remarks) {
    const serial = { next: 1 };
    return remarks.map((r) => 'REMARK   ' + r).concat(pdbLines(atoms, serial), ['END', '']).join('\n');
  }
  // The serial numbers pdbText gives the atoms of the ligand that defines the site (none when unknown).
  function ownLigandSerials(atoms) {
    const serials = new Set();
    if (atoms.ligand_group === null || atoms.ligand_group === undefined) return serials;
    let serial = 1;
    atoms.residues.forEach((g) => { serial += g[3].length; });
    atoms.ligands.forEach((g, k) => {
      g[3].forEach(() => {
        if (k === atoms.ligand_group) serials.add(serial % 100000);
        serial++;
      });
    });
    return serials;
  }
  function findCa(atoms, label) {
    for (const g of atoms.residues) {
      if (g[0] === label[0] && g[1] === label[1]) {
        const k = g[3].indexOf('CA');
        const i = k >= 0 ? k : 0;
        if (g[3].length === 0) return null;
        return { x: g[5][3 * i] / 1000, y: g[5][3 * i + 1] / 1000, z: g[5][3 * i + 2] / 1000 };
      }
    }
    return null;
  }

  // The 3D view, made when a first target is shown.
  let viewer = null;
  const pocketOnly = (r) => {
    const moved = r.t.transferred ? atomsOf(r.t) : null;
    return !!(moved && typeof moved.ligand_group === 'number' && moved.ligands[moved.ligand_group] && byId('pocket-only').checked);
  };
  function show3d(r) {
    const box = byId('viewer');
    if (!r.ok || !atomsOf(r.t) || !run.atoms) {
      if (viewer) { viewer.clear(); }
      return;
    }
    // The library is compiled after the table is up: a very early click waits for it.
    if (typeof $3Dmol === 'undefined') { window.addEventListener('load', () => show3d(r), { once: true }); return; }
    if (!viewer) viewer = $3Dmol.createViewer(box, { backgroundColor: 'white', antialias: true });
    viewer.clear();
    // Each site: its residues as sticks, other hetero groups as thin sticks, its own ligand as ball and stick.
    const addSite = (atoms, color, ligandColor, ownScheme) => {
      const model = viewer.addModel(pdbText(atoms, []), 'pdb');
      model.setStyle({}, { stick: { radius: 0.2, color: color } });
      model.setStyle({ hetflag: true }, { stick: { radius: 0.1, color: ligandColor } });
      const own = ownLigandSerials(atoms);
      if (own.size) {
        model.setStyle({ predicate: (a) => a.hetflag && own.has(a.serial) },
          { stick: { radius: 0.16, colorscheme: ownScheme }, sphere: { scale: 0.3, colorscheme: ownScheme } });
      }
      return model;
    };
    addSite(run.atoms, REF_COLOR, REF_LIGAND, REF_OWN_LIGAND);
    const moved = atomsOf(r.t);
    // A transferred ligand (--transfer-ligands) can be shown alone in the reference's pocket.
    if (pocketOnly(r)) {
      addSite({ residues: [], ligands: [moved.ligands[moved.ligand_group]], ligand_group: 0 }, TGT_COLOR, TGT_LIGAND, TGT_OWN_LIGAND);
      viewer.zoomTo();
      viewer.render();
      return;
    }
    addSite(moved, TGT_COLOR, TGT_LIGAND, TGT_OWN_LIGAND);
    (r.t.pairs || []).forEach(([a, b]) => {
      const p = findCa(run.atoms, a), q = findCa(atomsOf(r.t), b);
      // A pair drawn on itself has no line (and a zero-length cylinder breaks the scene).
      const apart = p && q && Math.hypot(p.x - q.x, p.y - q.y, p.z - q.z) > 0.05;
      if (apart) viewer.addCylinder({ start: p, end: q, radius: 0.05, dashed: true, color: '#555555', fromCap: 1, toCap: 1 });
    });
    viewer.zoomTo();
    viewer.render();
  }

  function label(l) { return l[2] + l[1] + (l[0] && l[0] !== ' ' ? ':' + l[0] : ''); }

  function select(r) {
    if (!r) return;
    selected = r;
    document.querySelectorAll('#results tbody tr.selected').forEach((tr) => tr.classList.remove('selected'));
    const tr = tbody.querySelector('tr[data-index="' + r.t.index + '"]');
    if (tr) { tr.classList.add('selected'); tr.scrollIntoView({ block: 'nearest' }); }
    svg.querySelectorAll('circle.selected').forEach((c) => c.classList.remove('selected'));
    const c = svg.querySelector('circle[data-index="' + r.t.index + '"]');
    if (c) { c.classList.add('selected'); svg.appendChild(c); }
    nullSvg.querySelectorAll('circle.selected').forEach((n) => n.classList.remove('selected'));
    const n = nullSvg.querySelector('circle[data-index="' + r.t.index + '"]');
    if (n) { n.classList.add('selected'); nullSvg.appendChild(n); }
    byId('selected-title').textContent = '#' + r.rank + ' ' + baseName(r.target) + ' (' + baseName(r.site) + ')' +
      (r.ok ? ': d1 ' + fixed(r.d1, 4) + ', d2 ' + fixed(r.d2, 4) + (SIGNIFICANCE && typeof r.t.e === 'number'
        ? ', E-value ' + eText(r.t.e) + (r.similar ? ', significant' : '') : (r.similar ? ', similar' : '')) : ': ' + r.status);
    byId('selected-ligands').textContent = r.ok ? 'Ligands: reference ' + ((run.atoms && run.atoms.ligand) || 'not known') +
      ', target ' + (r.ligand || 'not known') : '';
    const t = r.t;
    const moved = t.transferred;
    byId('selected-transfer').hidden = byId('pocket-only-box').hidden = !moved;
    byId('selected-transfer').textContent = moved ? 'Transferred ligand ' + moved.ligand + ' (' + moved.atoms +
      ' heavy atoms, centre ' + moved.center.map((v) => v.toFixed(3)).join(' ') + ' in the reference\'s coordinates): block ' +
      moved.block + ' of the --transfer-ligands file' : '';
    if (r.ok) {
      const m = t.rotation, v = t.translation;
      byId('matrix').textContent = 'x_reference = R x_target + t\n' + m.map((row, i) =>
        row.map((e) => e.toFixed(10).padStart(14)).join(' ') + '   ' + v[i].toFixed(6).padStart(12)).join('\n');
    } else {
      byId('matrix').textContent = t.message || '';
    }
    document.querySelector('#pairs tbody').innerHTML = (t.pairs || []).map(([a, b, n]) =>
      '<tr><td>' + esc(label(a)) + '</td><td>' + esc(label(b)) + '</td><td>' + n + '</td></tr>').join('');
    byId('download').disabled = !(r.ok && atomsOf(t));
    show3d(r);
  }

  byId('pocket-only').addEventListener('change', () => { if (selected) show3d(selected); });

  byId('download').addEventListener('click', () => {
    const r = selected;
    if (!r || !atomsOf(r.t)) return;
    const t = r.t;
    const remarks = [
      'Kavolta ' + run.version + ': site residues and nearby hetero groups of ' + t.target,
      'moved onto the reference ' + run.reference + ' (x_reference = R x_target + t)',
      'rank ' + r.rank + ' by d1; d1 ' + fixed(r.d1, 4) + ' d2 ' + fixed(r.d2, 4),
    ];
    const blob = new Blob([pdbText(atomsOf(t), remarks)], { type: 'chemical/x-pdb' });
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = String(r.rank).padStart(3, '0') + '_' + baseName(t.target).replace(/\.[^.]*$/, '') + '_superposed.pdb';
    document.body.appendChild(a);
    a.click();
    setTimeout(() => { URL.revokeObjectURL(a.href); a.remove(); }, 0);
  });

  renderTable();
  // The best hit is shown at once.
  const best = rows.find((r) => r.ok && r.rank === 1);
  if (best) select(best);
  // Exposed for the browser test and for the console.
  window.kavolta = { data: data, select: (index) => select(byIndex.get(index)), pdbText: pdbText, viewer: () => viewer,
    atoms: (index) => atomsOf(byIndex.get(index).t), ownLigandSerials: ownLigandSerials,
    pocketOnly: () => (selected ? pocketOnly(selected) : false),
    selected: () => (selected ? selected.t.index : null),
    nullPlot: nullPlot,
    readyAt: performance.now() };
  document.body.dataset.ready = 'true';
})();
