// Browser test of the HTML report: a real screen of the bundled sites, opened in the system Chromium.
//
//   node web/test/report_browser_test.js KAVOLTA_BINARY OUTPUT_DIR
//
// Run from the repository root (the example lists name files relative to it).
// It checks: one row per row of the --table file, rows ranked by d1 with the
// failed target last, sorting by d2, the 3D view of the top hit drawn in the
// two site colours, no request leaving the page, no console error; at a
// window of 1,400 x 1,000, every column of the table seen whole, on that page
// on the page of a screen of 60 targets (its table scrolled), and on the page
// of a site library's screen, whose options read as sentences without the
// options left unset. It leaves report.html, report.png, many.png,
// library.html and library.png in OUTPUT_DIR.
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { withChromium, openReport, checks, viewPixels, testFiles, clippedInside } = require('./browser_support');

const { kavolta, outDir, report, table, list } = testFiles('report_browser_test.js');
const { check, finish } = checks();

// The kinase screen (the Aurora A site against kinase and unrelated sites), plus one target that cannot be read.
const listed = fs.readFileSync('examples/kinase_screen.txt', 'utf8');
fs.writeFileSync(list, listed + 'tests/data/structures/missing.pdb tests/data/sites/5dt0_SKE_A401.txt\n');
try {
  execFileSync(kavolta, ['-i', list, '-o', path.resolve(outDir, 'results.txt'), '--keep-going',
    '--table', table, '--report', report], { stdio: ['ignore', 'inherit', 'pipe'] });
  check(false, 'kavolta ends with status 3 (one target failed)');
} catch (e) {
  check(e.status === 3, 'kavolta ends with status 3 (one target failed), got ' + e.status);
}
const rows = fs.readFileSync(table, 'utf8').trim().split('\n').slice(1).map((l) => l.split('\t'));

// A screen of a small site library (NAD sites only), whose run has options the plain screen has not.
const entries = path.resolve(outDir, 'entries');
fs.rmSync(entries, { recursive: true, force: true });
fs.mkdirSync(entries);
['1ldn_A.pdb', '1o6z_A.pdb', '2hhb.pdb', '5dt0.pdb'].forEach((f) => fs.copyFileSync('tests/data/structures/' + f, path.join(entries, f)));
const library = path.resolve(outDir, 'sites.db'), libraryReport = path.resolve(outDir, 'library.html');
fs.rmSync(library, { force: true });
execFileSync(path.join(path.dirname(kavolta), 'kavolta-db'), ['build', library, entries], { stdio: ['ignore', 'ignore', 'inherit'] });
// The query's own site is in the library: the page marks it.
fs.writeFileSync(path.resolve(outDir, 'query.txt'), 'tests/data/structures/1ldn_A.pdb tests/data/sites/1ldn_A_NAD_A352.txt\n');
execFileSync(kavolta, ['-i', path.resolve(outDir, 'query.txt'), '-o', path.resolve(outDir, 'library.txt'), '--library', library,
  '--library-ligand', 'NAD', '-p', '4', '-q', '2', '--report', libraryReport], { stdio: ['ignore', 'ignore', 'inherit'] });

// A screen of 60 targets (the kinase screen's targets again and again, scored where they stand), whose table scrolls.
const [referenceLine, ...targetLines] = listed.split('\n').filter((l) => l.trim() && !l.startsWith('#'));
const manyList = path.resolve(outDir, 'many.txt'), manyReport = path.resolve(outDir, 'many.html');
fs.writeFileSync(manyList, [referenceLine, ...Array.from({ length: 60 }, (_, k) => targetLines[k % targetLines.length]), ''].join('\n'));
execFileSync(kavolta, ['-i', manyList, '-o', path.resolve(outDir, 'many.txt.out'), '-p', '0', '-q', '0', '--report', manyReport],
  { stdio: ['ignore', 'ignore', 'inherit'] });

// At a window of 1,400 x 1,000 pixels (scrollbars shown) every column header and the cells of a row can be read whole: no column hides
// behind the table's scrollbar, and the page does not scroll sideways.
async function columnsVisible(page, what) {
  for (const cells of ['#results th', '#results tbody tr:first-child td:not(.name)']) {
    const seen = await clippedInside(page, cells, '#table-box');
    check(seen.cut.length === 0 && !seen.pageScrolls, what + ': ' + cells + ' visible whole at 1400 px' +
      (seen.cut.length ? ', cut: ' + JSON.stringify(seen.cut) : '') + (seen.pageScrolls ? ', the page scrolls sideways' : ''));
  }
}
const expected = rows.filter((r) => r[12] === 'ok').sort((a, b) => Number(a[4]) - Number(b[4]) || Number(a[0]) - Number(b[0]));

withChromium(async (browser) => {
  const { page, left, errors, readyMs } = await openReport(browser, report);
  console.log('report ready ' + readyMs + ' ms after navigation (' + fs.statSync(report).size + ' bytes)');

  const cells = (cell) => page.$$eval('#results tbody tr', (trs, c) => trs.map((tr) => tr.querySelector(c).textContent), cell);
  const targetsShown = await page.$$eval('#results tbody tr', (trs) => trs.map((tr) => tr.querySelector('td.name').title));
  check(targetsShown.length === rows.length, 'one table row per target: ' + targetsShown.length + ' of ' + rows.length);
  check(JSON.stringify(targetsShown.slice(0, expected.length)) === JSON.stringify(expected.map((r) => r[1])),
    'rows ranked by d1, best first');
  const status = await cells('td.status');
  check(status[status.length - 1] === 'structure' || status[status.length - 1] !== 'ok', 'the failed target last, with its status: ' + status[status.length - 1]);
  const d1 = (await cells('td.d1')).filter((v) => v !== '').map(Number);
  check(d1.every((v, i) => i === 0 || d1[i - 1] <= v), 'd1 column ascending');
  check(d1[0].toFixed(4) === Number(expected[0][4]).toFixed(4), 'top d1 equals the table\'s best');

  await page.click('th[data-key="d2"]');
  const d2 = (await cells('td.d2')).filter((v) => v !== '').map(Number);
  check(d2.length === expected.length && d2.every((v, i) => i === 0 || d2[i - 1] <= v), 'sorted by d2 on a header click');
  await page.click('th[data-key="d2"]');
  const d2down = (await cells('td.d2')).filter((v) => v !== '').map(Number);
  check(d2down.every((v, i) => i === 0 || d2down[i - 1] >= v), 'a second click sorts the other way');
  await page.click('th[data-key="d1"]');

  const points = await page.$$eval('#scatter circle', (cs) => cs.length);
  check(points === expected.length, 'one plot point per scored target: ' + points);

  await page.click('#results tbody tr:first-child');
  await page.waitForSelector('#viewer canvas', { timeout: 10000 });
  const title = await page.$eval('#selected-title', (e) => e.textContent);
  check(title.includes(path.basename(expected[0][1])), 'the top hit is selected: ' + title);
  const pixels = await viewPixels(page);
  console.log('3D view pixels of the top hit: ' + JSON.stringify(pixels));
  check(pixels.drawn > pixels.total * 0.01, 'the 3D view holds drawn pixels');
  const pairs = await page.$$eval('#pairs tbody tr', (trs) => trs.length);
  check(pairs > 0, 'matched residues listed: ' + pairs);
  const matrix = await page.$eval('#matrix', (e) => e.textContent);
  check(matrix.includes(Number(expected[0][14]).toFixed(10)), 'the matrix shown is the table\'s');

  // The download holds the superposed site as PDB text.
  const pdb = await page.evaluate(() => {
    const index = Number(document.querySelector('#results tbody tr.selected').dataset.index);
    return window.kavolta.pdbText(window.kavolta.atoms(index), []);
  });
  check(/^ATOM {6}1 /m.test(pdb) && pdb.trim().endsWith('END'), 'the superposed target as PDB text');

  // The best hit from another structure file: both sites visible, in their two colours.
  const other = expected.findIndex((r) => path.basename(r[1]).replace(/\..*$/, '') !== '5dt0');
  await page.click('#results tbody tr:nth-child(' + (other + 1) + ')');
  const both = await viewPixels(page);
  console.log('3D view pixels of ' + expected[other][1] + ': ' + JSON.stringify(both));
  check(both.blue > 200 && both.orange > 200, 'reference and target sites drawn in their two colours');

  await columnsVisible(page, 'the screen');
  await page.screenshot({ path: path.resolve(outDir, 'report.png') });
  check(left.length === 0, 'no request left the page' + (left.length ? ': ' + left.join(', ') : ''));
  check(errors.length === 0, 'no console error' + (errors.length ? ': ' + errors.join(' | ') : ''));

  // The page of 60 targets: the table scrolls down, and still every column is seen whole.
  const many = await openReport(browser, manyReport);
  const scrolls = await many.page.$eval('#table-box', (e) => e.scrollHeight > e.clientHeight);
  check(scrolls, 'the table of 60 targets scrolls down');
  await columnsVisible(many.page, 'the screen of 60 targets');
  await many.page.screenshot({ path: path.resolve(outDir, 'many.png') });

  // The library screen's page: its options read as sentences, the options left unset (--library-entry) left out.
  const screened = await openReport(browser, libraryReport);
  await columnsVisible(screened.page, 'the library screen');
  const options = await screened.page.$$eval('#options li', (lis) => lis.map((li) => li.textContent));
  check(options.includes('Targets: the sites of the site library ' + library + ' (--library)') &&
    options.includes('Library sites of the ligands NAD only (--library-ligand)') &&
    !options.some((o) => /null|library_|\[|\{/.test(o)), 'the library screen\'s options read as sentences: ' + JSON.stringify(options));
  const marked = await screened.page.$$eval('#results tbody tr', (trs) => trs
    .filter((tr) => tr.querySelector('.self')).map((tr) => [tr.querySelector('.self').textContent, tr.children[2].title]));
  check(marked.length === 1 && marked[0][0] === 'own site' && marked[0][1].endsWith('1ldn_A:NAD:A:352'),
    'the reference\'s own site is marked, and only it: ' + JSON.stringify(marked));
  await screened.page.screenshot({ path: path.resolve(outDir, 'library.png') });
  check(screened.errors.length === 0, 'no console error on the library screen\'s page' +
    (screened.errors.length ? ': ' + screened.errors.join(' | ') : ''));
}).then(finish).catch((e) => {
  console.error(e);
  process.exit(1);
});
