// Browser test of the matrix page: a real matrix of bundled sites, opened in the system Chromium.
//
//   node web/test/matrix_browser_test.js KAVOLTA_MATRIX_BINARY OUTPUT_DIR
//
// Run from the repository root (the list names files relative to it). It
// checks: one heat-map cell per ordered pair, in the tree's order (the Newick
// file's leaves), each coloured by the table's d1 of that pair; the distance
// colouring symmetric; the dendrogram drawn with a leaf beside each row; a
// hover shows the pair's scores both ways; a click shows the pair's scores,
// its matrix and the two sites superposed in their two colours; no request
// leaving the page, no console error; and on the page of the same sites with
// --prefilter 1, grey cells exactly where a pair was not searched; at a
// window of 1,400 x 1,000, on pages of 16 and of 60 sites, a row and a column
// label for each site, each readable whole, and the options as a table; on
// the page of the nine bundled sites with --cluster-on evalue, a dot exactly on
// the cells of E-value at most 0.1, the E-values in the hover and the pair's
// scores. It leaves matrix.html, matrix.png, significance.png, matrix16.png and
// matrix60.png in OUTPUT_DIR.
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { withChromium, isolatedPage, checker, viewPixels, clippedInside } = require('./chromium');

const [matrixBinary, outDir] = process.argv.slice(2);
if (!matrixBinary || !outDir) {
  console.error('usage: node matrix_browser_test.js KAVOLTA_MATRIX_BINARY OUTPUT_DIR');
  process.exit(2);
}
const { check, finish } = checker();

fs.mkdirSync(outDir, { recursive: true });
const out = (name) => path.resolve(outDir, name);
// Seven sites of the bundled families (two NAD dehydrogenases, both heme sites of 2HHB, two kinases, the protease),
// and one site that cannot be read: it is in no pair and not on the map.
const list = out('sites.txt');
fs.writeFileSync(list, [
  'tests/data/structures/1ldn_A.pdb tests/data/sites/1ldn_A_NAD_A352.txt',
  'tests/data/structures/2hhb.pdb tests/data/sites/2hhb_HEM_A1.txt',
  'tests/data/structures/5dt0.pdb tests/data/sites/5dt0_SKE_A401.txt',
  'tests/data/structures/1emd_A.pdb tests/data/sites/1emd_A_NAD_A314.txt',
  'tests/data/structures/missing.pdb tests/data/sites/1emd_A_NAD_A314.txt',
  'tests/data/structures/1hpv.pdb tests/data/sites/1hpv_478_blank200.txt',
  'tests/data/structures/aurka_protein_2c6e.pdb tests/data/sites/aurka_protein_2c6e_LIG_d1.txt',
  'tests/data/structures/2hhb.pdb tests/data/sites/2hhb_HEM_B1.txt',
  '',
].join('\n'));
try {
  execFileSync(matrixBinary, ['-i', list, '-p', '8', '-q', '3', '--keep-going', '--table', out('table.tsv'),
    '--newick', out('tree.nwk'), '--report', out('matrix.html')], { stdio: ['ignore', 'inherit', 'pipe'] });
  check(false, 'kavolta-matrix ends with status 3 (one site failed)');
} catch (e) {
  check(e.status === 3, 'kavolta-matrix ends with status 3 (one site failed), got ' + e.status);
}

// The same sites with --prefilter 1 (each site's nearest by descriptor, both ways): the pairs not searched are absent.
try {
  execFileSync(matrixBinary, ['-i', list, '-p', '8', '-q', '3', '--keep-going', '--prefilter', '1', '--table', out('kept.tsv'),
    '--report', out('kept.html')], { stdio: ['ignore', 'ignore', 'pipe'] });
  check(false, 'kavolta-matrix --prefilter 1 ends with status 3 (one site failed)');
} catch (e) {
  check(e.status === 3, 'kavolta-matrix --prefilter 1 ends with status 3 (one site failed), got ' + e.status);
}
const kept = new Set(fs.readFileSync(out('kept.tsv'), 'utf8').trim().split('\n').slice(1).map((l) => {
  const r = l.split('\t');
  return r[0] + ' ' + r[5];
}));

// The nine bundled sites with the significance of every pair, clustered on E-values: the cells of pairs of E-value
// at most 0.1 are marked.
execFileSync(matrixBinary, ['-i', 'examples/matrix_sites.txt', '-p', '8', '-q', '3', '--cluster-on', 'evalue',
  '--table', out('significance.tsv'), '--report', out('significance.html')], { stdio: ['ignore', 'ignore', 'inherit'] });
const evalues = new Map(fs.readFileSync(out('significance.tsv'), 'utf8').trim().split('\n').slice(1).map((l) => {
  const r = l.split('\t');
  return [r[0] + ' ' + r[5], { p: r[r.length - 2], e: Number(r[r.length - 1]) }];
}));

// Pages of 16 and of 60 labelled sites (the 16 again under other labels), scored where they stand (the layout is
// what is looked at here, not the search).
const sixteen = [
  ['tests/data/structures/1ldn_A.pdb tests/data/sites/1ldn_A_NAD_A352.txt', 'nad_1ldn_A'],
  ['tests/data/structures/1emd_A.pdb tests/data/sites/1emd_A_NAD_A314.txt', 'nad_1emd_A'],
  ['tests/data/structures/1o6z_A.pdb tests/data/sites/1o6z_A_NAD_A3001.txt', 'nad_1o6z_A'],
  ['tests/data/structures/5mdh_A.pdb tests/data/sites/5mdh_A_NAD_A334.txt', 'nad_5mdh_A'],
  ['tests/data/structures/1ldn_A.mol2 tests/data/sites/1ldn_A_NAD_A352.txt', 'nad_1ldn_A_mol2'],
  ['tests/data/structures/5mdh_A.mol2 tests/data/sites/5mdh_A_NAD_A334.txt', 'nad_5mdh_A_mol2'],
  ['tests/data/mmcif_converted/1o6z_A.cif.gz ligand:NAD', 'nad_1o6z_A_cif'],
  ['tests/data/structures/2hhb.pdb tests/data/sites/2hhb_HEM_A1.txt', 'heme_2hhb_A'],
  ['tests/data/structures/2hhb.pdb tests/data/sites/2hhb_HEM_B1.txt', 'heme_2hhb_B'],
  ['tests/data/mmcif/2hhb.cif.gz ligand:HEM:C', 'heme_2hhb_C'],
  ['tests/data/mmcif/2hhb.cif.gz ligand:HEM:D', 'heme_2hhb_D'],
  ['tests/data/structures/5dt0.pdb tests/data/sites/5dt0_SKE_A401.txt', 'kinase_5dt0'],
  ['tests/data/structures/5dt0.mol2 tests/data/sites/5dt0_SKE_A401.txt', 'kinase_5dt0_mol2'],
  ['tests/data/structures/aurka_protein_2c6e.pdb tests/data/sites/aurka_protein_2c6e_LIG_d1.txt', 'kinase_aurka_2c6e'],
  ['tests/data/structures/1hpv.pdb tests/data/sites/1hpv_478_blank200.txt', 'protease_1hpv'],
  ['tests/data/mmcif/1cbs.cif.gz ligand:REA', 'retinoic_1cbs'],
];
const manyPages = [16, 60].map((count) => {
  const lines = [];
  for (let k = 0; k < count; k++) {
    const [site, label] = sixteen[k % sixteen.length];
    lines.push(site + ' ' + label + (k < sixteen.length ? '' : '_' + Math.floor(k / sixteen.length)));
  }
  fs.writeFileSync(out('sites' + count + '.txt'), lines.join('\n') + '\n');
  execFileSync(matrixBinary, ['-i', out('sites' + count + '.txt'), '-p', '0', '-q', '0', '--ligand-cutoff', '6.5',
    '--report', out('matrix' + count + '.html')], { stdio: ['ignore', 'ignore', 'inherit'] });
  return { count, file: out('matrix' + count + '.html'), labels: lines.map((l) => l.split(' ')[2]) };
});

// The table's pairs by reference and target index: d1 (4 decimals as on the page) and the matrix.
const rows = fs.readFileSync(out('table.tsv'), 'utf8').trim().split('\n').slice(1).map((l) => l.split('\t'));
const table = new Map(rows.map((r) => [r[0] + ' ' + r[5], { d1: Number(r[9]), rotation: r.slice(19, 28).map(Number) }]));
const labels = new Map(rows.map((r) => [Number(r[0]), r[1]]));
// The tree's leaves, left to right, as labels.
const leaves = [...fs.readFileSync(out('tree.nwk'), 'utf8').matchAll(/'((?:[^']|'')*)'/g)].map((m) => m[1].replace(/''/g, "'"));
check(labels.size === 7 && rows.length === 42, 'the table holds the 42 pairs of the 7 sites that load');

// The colour of the centre of every heat-map cell, by row and column, read from the canvas.
function cellColours(page) {
  return page.evaluate(() => {
    const { cell, order } = window.kavoltaMatrix;
    const canvas = document.getElementById('heatmap');
    const d = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const centre = Math.floor(cell / 2);
    return order.map((_, row) => order.map((_, column) => {
      const at = ((row * cell + centre) * canvas.width + column * cell + centre) * 4;
      return [d[at], d[at + 1], d[at + 2]];
    }));
  });
}

// At a window of 1,400 x 1,000: every row and column label readable whole inside the map's box (none behind a
// scrollbar or cut short), the page not scrolling sideways, each row label beside its row and each column label
// below its column.
async function labelsReadable(page, what) {
  for (const labels of ['#labels div', '#column-labels div']) {
    const seen = await clippedInside(page, labels, '#map-box');
    check(seen.cut.length === 0 && !seen.pageScrolls, what + labels + ' visible whole at 1400 px' +
      (seen.cut.length ? ', cut: ' + JSON.stringify(seen.cut) : '') + (seen.pageScrolls ? ', the page scrolls sideways' : ''));
  }
  const placed = await page.evaluate(() => {
    const map = document.getElementById('heatmap').getBoundingClientRect(), cell = window.kavoltaMatrix.cell;
    const rows = [...document.querySelectorAll('#labels div')].every((e, k) => {
      const b = e.getBoundingClientRect();
      return b.left >= map.right && Math.abs((b.top + b.bottom) / 2 - (map.top + (k + 0.5) * cell)) <= 1;
    });
    const columns = [...document.querySelectorAll('#column-labels div')].every((e, k) => {
      const b = e.getBoundingClientRect();
      return b.top >= map.bottom && Math.abs((b.left + b.right) / 2 - (map.left + (k + 0.5) * cell)) <= 1;
    });
    return rows && columns;
  });
  check(placed, what + 'each label beside its row or below its column');
}

withChromium(async (browser) => {
  const { page, url, left, errors } = await isolatedPage(browser, out('matrix.html'));
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForSelector('body[data-ready="true"]', { timeout: 10000 });

  // The rows and columns: the sites that loaded, in the order of the tree's leaves.
  const state = await page.evaluate(() => {
    const m = window.kavoltaMatrix;
    const canvas = document.getElementById('heatmap');
    return { order: m.order, cell: m.cell, width: canvas.width, height: canvas.height, pairs: m.pairs.size };
  });
  const shown = state.order.map((index) => labels.get(index));
  check(JSON.stringify(shown) === JSON.stringify(leaves), 'rows in the tree\'s order: ' + shown.join(' | '));
  check(state.width === 7 * state.cell && state.height === 7 * state.cell, 'a 7 by 7 map of ' + state.cell + '-pixel cells');
  check(state.pairs === rows.length, 'the page holds every pair of the table: ' + state.pairs);

  // Each cell is the colour of its own pair's d1 (the reference by row); the diagonal is blank.
  const expectedColours = await page.evaluate((order, d1s) => order.map((reference, row) => order.map((target, column) =>
    (row === column ? window.kavoltaMatrix.diagonal : window.kavoltaMatrix.colour(d1s[reference + ' ' + target])))),
  state.order, Object.fromEntries([...table].map(([k, v]) => [k, v.d1])));
  const colours = await cellColours(page);
  let wrong = [];
  state.order.forEach((_, row) => state.order.forEach((_, column) => {
    if (JSON.stringify(colours[row][column]) !== JSON.stringify(expectedColours[row][column])) wrong.push(row + ',' + column);
  }));
  check(wrong.length === 0, 'every cell has the colour of its pair\'s d1' + (wrong.length ? ': wrong at ' + wrong.join(' ') : ''));
  const distinct = new Set(colours.flat().map((c) => c.join(','))).size;
  check(distinct > 10, 'the cells are not one colour: ' + distinct + ' colours');

  // The distance colouring is the same both ways.
  await page.select('#colour-by', 'distance');
  const symmetric = await cellColours(page);
  wrong = [];
  state.order.forEach((_, row) => state.order.forEach((_, column) => {
    if (JSON.stringify(symmetric[row][column]) !== JSON.stringify(symmetric[column][row])) wrong.push(row + ',' + column);
  }));
  check(wrong.length === 0, 'the distance map is symmetric' + (wrong.length ? ': not at ' + wrong.join(' ') : ''));
  await page.select('#colour-by', 'd1');

  // The dendrogram: one leaf beside each row (the leaves are the ends of its branches furthest right).
  const ends = await page.$eval('#tree path', (p) => [...p.getAttribute('d').matchAll(/M([\d.]+) ([\d.]+)H[\d.]+V([\d.]+)H([\d.]+)/g)]
    .flatMap((m) => [[Number(m[1]), Number(m[2])], [Number(m[4]), Number(m[3])]]));
  const right = Math.max(...ends.map(([x]) => x));
  const leafYs = ends.filter(([x]) => x === right).map(([, y]) => y).sort((a, b) => a - b);
  const rowMiddles = state.order.map((_, k) => Number((k * state.cell + state.cell / 2).toFixed(1)));
  check(JSON.stringify(leafYs) === JSON.stringify(rowMiddles), 'the tree has one leaf at each row: ' + leafYs.join(' '));
  check(await page.$('#tree line.threshold') !== null, 'the tree shows the cluster threshold');

  // Hover over the cell of row 1, column 0: the tooltip gives both directions' d1.
  const box = await (await page.$('#heatmap')).boundingBox();
  const at = (row, column) => [box.x + column * state.cell + state.cell / 2, box.y + row * state.cell + state.cell / 2];
  const [reference, target] = [state.order[1], state.order[0]];
  await page.mouse.move(...at(1, 0));
  const tooltip = await page.$eval('#tooltip', (e) => ({ hidden: e.hidden, text: e.textContent }));
  const forward = table.get(reference + ' ' + target).d1.toFixed(4), backward = table.get(target + ' ' + reference).d1.toFixed(4);
  check(!tooltip.hidden && tooltip.text.includes(labels.get(reference)) && tooltip.text.includes('d1 ' + forward) &&
    tooltip.text.includes('d1 ' + backward) &&
    tooltip.text.includes('distance ' + Math.min(Number(forward), Number(backward)).toFixed(4)),
  'hover shows the pair\'s scores both ways: ' + JSON.stringify(tooltip.text));

  // A click on a pair of two different structures: its scores, its matrix, both sites drawn.
  let pick = null;
  state.order.forEach((r, row) => state.order.forEach((t, column) => {
    if (!pick && row !== column && labels.get(r).split(':')[0] !== labels.get(t).split(':')[0]) pick = [row, column];
  }));
  await page.mouse.click(...at(pick[0], pick[1]));
  await page.waitForSelector('#viewer canvas', { timeout: 10000 });
  const picked = table.get(state.order[pick[0]] + ' ' + state.order[pick[1]]);
  const title = await page.$eval('#selected-title', (e) => e.textContent);
  check(title === labels.get(state.order[pick[1]]) + ' onto ' + labels.get(state.order[pick[0]]), 'the pair clicked is selected: ' + title);
  const first = await page.$eval('#scores tbody tr td', (e) => e.textContent);
  check(first === picked.d1.toFixed(4), 'its d1 is the table\'s: ' + first);
  const matrix = await page.$eval('#matrix', (e) => e.textContent);
  check(matrix.includes(picked.rotation[0].toFixed(6)) && matrix.includes(picked.rotation[8].toFixed(6)), 'its matrix is the table\'s');
  const pixels = await viewPixels(page, 'kavoltaMatrix');
  console.log('3D view pixels: ' + JSON.stringify(pixels));
  check(pixels.blue > 200 && pixels.orange > 200, 'reference and target sites drawn in their two colours');

  await labelsReadable(page, '7 sites: ');
  await page.mouse.move(0, 0);
  await page.screenshot({ path: out('matrix.png') });
  check(left.length === 0, 'no request left the page' + (left.length ? ': ' + left.join(', ') : ''));
  check(errors.length === 0, 'no console error' + (errors.length ? ': ' + errors.join(' | ') : ''));

  // The prefiltered page: grey exactly where a pair was not searched, coloured by d1 and by distance (the
  // prefilter searches both directions of a pair or neither); the hover says "not searched".
  const prefiltered = await isolatedPage(browser, out('kept.html'));
  await prefiltered.page.goto(prefiltered.url, { waitUntil: 'load' });
  await prefiltered.page.waitForSelector('body[data-ready="true"]', { timeout: 10000 });
  const shape = await prefiltered.page.evaluate(() => {
    const m = window.kavoltaMatrix;
    return { order: m.order, cell: m.cell, absent: m.colour(null), pairs: m.pairs.size };
  });
  check(shape.order.length === 7 && shape.pairs === kept.size && kept.size < rows.length,
    'the prefiltered page holds the ' + kept.size + ' pairs searched of the ' + rows.length + ': ' + shape.pairs);
  let absentCell = null;
  for (const how of ['d1', 'distance']) {
    await prefiltered.page.select('#colour-by', how);
    const cells = await cellColours(prefiltered.page);
    const wrongCells = [];
    shape.order.forEach((r, row) => shape.order.forEach((t, column) => {
      if (row === column) return;
      const grey = JSON.stringify(cells[row][column]) === JSON.stringify(shape.absent);
      if (grey === kept.has(r + ' ' + t)) wrongCells.push(row + ',' + column);
      if (grey && !absentCell) absentCell = [row, column];
    }));
    check(wrongCells.length === 0, 'coloured by ' + how + ', grey exactly where the pair was not searched' +
      (wrongCells.length ? ': wrong at ' + wrongCells.join(' ') : ''));
  }
  const keptBox = await (await prefiltered.page.$('#heatmap')).boundingBox();
  await prefiltered.page.mouse.move(keptBox.x + absentCell[1] * shape.cell + shape.cell / 2,
    keptBox.y + absentCell[0] * shape.cell + shape.cell / 2);
  const absentTip = await prefiltered.page.$eval('#tooltip', (e) => e.textContent);
  check(absentTip.includes('not searched') && absentTip.includes('distance none'),
    'hover over a pair not searched says so: ' + JSON.stringify(absentTip));
  check(prefiltered.errors.length === 0, 'no console error on the prefiltered page' +
    (prefiltered.errors.length ? ': ' + prefiltered.errors.join(' | ') : ''));

  // The page with significance: a white dot at the centre of exactly the cells of E-value at most 0.1 (the
  // colours never reach white), the E-value both ways in the hover, P and E in the pair's scores, and the clusters
  // said in E-values.
  const marked = await isolatedPage(browser, out('significance.html'));
  await marked.page.goto(marked.url, { waitUntil: 'load' });
  await marked.page.waitForSelector('body[data-ready="true"]', { timeout: 10000 });
  const sig = await marked.page.evaluate(() => ({ order: window.kavoltaMatrix.order, cell: window.kavoltaMatrix.cell,
    significant: window.kavoltaMatrix.significant, clusters: document.getElementById('run').textContent }));
  check(sig.significant === 0.1 && sig.clusters.includes('below E-value 0.1'), 'the page marks E-values at most 0.1 and ' +
    'clusters on them: ' + sig.significant);
  const dots = await cellColours(marked.page);
  const wrongDots = [];
  let significantCell = null;
  sig.order.forEach((r, row) => sig.order.forEach((t, column) => {
    if (row === column) return;
    const dot = JSON.stringify(dots[row][column]) === '[255,255,255]';
    const expected = evalues.get(r + ' ' + t).e <= 0.1;
    if (dot !== expected) wrongDots.push(row + ',' + column);
    if (expected && !significantCell) significantCell = [row, column];
  }));
  const significantCount = [...evalues.values()].filter((v) => v.e <= 0.1).length;
  check(wrongDots.length === 0 && significantCount > 0 && significantCount < evalues.size,
    'a dot exactly on the ' + significantCount + ' cells of E-value at most 0.1' +
    (wrongDots.length ? ': wrong at ' + wrongDots.join(' ') : ''));
  const sigBox = await (await marked.page.$('#heatmap')).boundingBox();
  const sigAt = ([row, column]) => [sigBox.x + column * sig.cell + sig.cell / 2, sigBox.y + row * sig.cell + sig.cell / 2];
  await marked.page.mouse.move(...sigAt(significantCell));
  const sigTip = await marked.page.$eval('#tooltip', (e) => e.textContent);
  const [sigRef, sigTgt] = [sig.order[significantCell[0]], sig.order[significantCell[1]]];
  const forwardE = evalues.get(sigRef + ' ' + sigTgt), backwardE = evalues.get(sigTgt + ' ' + sigRef);
  check(sigTip.includes('E ' + forwardE.e.toExponential(2) + ' (significant)') && sigTip.includes('E ' + backwardE.e.toExponential(2)) &&
    sigTip.includes('E-value  ' + Math.min(forwardE.e, backwardE.e).toExponential(2)),
  'hover gives the E-values both ways and the smaller: ' + JSON.stringify(sigTip));
  await marked.page.mouse.click(...sigAt(significantCell));
  const sigScores = await marked.page.evaluate(() => ({
    head: [...document.querySelectorAll('#scores thead th')].map((e) => e.textContent),
    row: [...document.querySelectorAll('#scores tbody tr:first-child td')].map((e) => [e.textContent, e.className]) }));
  check(sigScores.head.slice(-2).join(',') === 'P,E' && sigScores.row[sigScores.row.length - 1][0] === forwardE.e.toExponential(2) &&
    sigScores.row[sigScores.row.length - 1][1] === 'sci hit' && sigScores.row[sigScores.row.length - 2][0] === Number(forwardE.p).toExponential(2),
  'the pair\'s scores give its P and E, E marked: ' + JSON.stringify(sigScores));
  await marked.page.mouse.move(0, 0);
  await marked.page.screenshot({ path: out('significance.png') });
  check(marked.errors.length === 0, 'no console error on the page with significance' +
    (marked.errors.length ? ': ' + marked.errors.join(' | ') : ''));

  // At a window of 1,400 x 1,000: every row and column label of 16 and of 60 sites readable whole inside the map's
  // box (none behind a scrollbar), the page not scrolling sideways, and the options as a table without raw values.
  for (const many of manyPages) {
    const opened = await isolatedPage(browser, many.file);
    await opened.page.goto(opened.url, { waitUntil: 'load' });
    await opened.page.waitForSelector('body[data-ready="true"]', { timeout: 10000 });
    const what = many.count + ' sites: ';
    const shape = await opened.page.evaluate(() => ({ cell: window.kavoltaMatrix.cell, labelled: window.kavoltaMatrix.labelled,
      rows: [...document.querySelectorAll('#labels div')].map((e) => e.textContent),
      columns: [...document.querySelectorAll('#column-labels div')].map((e) => e.textContent),
      order: window.kavoltaMatrix.order }));
    const inOrder = shape.order.map((index) => many.labels[index - 1]);
    check(shape.labelled && JSON.stringify(shape.rows) === JSON.stringify(inOrder) &&
      JSON.stringify(shape.columns) === JSON.stringify(inOrder), what + 'a row and a column label for each site, in the map\'s order (' +
      shape.cell + '-pixel cells)');
    await labelsReadable(opened.page, what);
    const options = await opened.page.$$eval('#options tr', (trs) => trs.map((tr) => [...tr.children].map((c) => c.textContent)));
    const text = JSON.stringify(options);
    check(options.length > 0 && !/irot|=|\[\]|null/.test(text) && options.some(([k, v]) => k === 'Search' && v.includes('none')) &&
      options.some(([k, v]) => k === 'Sites named by a ligand' && v.includes('6.5 \u00c5')) && !options.some(([k]) => k === 'Ligands'),
    what + 'the options as a table, unset ones left out: ' + text);
    await opened.page.screenshot({ path: out('matrix' + many.count + '.png'), fullPage: many.count > 16 });
    check(opened.errors.length === 0, what + 'no console error' + (opened.errors.length ? ': ' + opened.errors.join(' | ') : ''));
  }
}).then(finish).catch((e) => {
  console.error(e);
  process.exit(1);
});
