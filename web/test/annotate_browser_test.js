// Browser test of the annotation page: a real annotation of an apo structure against a small site library,
// opened in the system Chromium.
//
//   node web/test/annotate_browser_test.js KAVOLTA_ANNOTATE_BINARY OUTPUT_DIR
//
// Run from the repository root. The structure is the lactate dehydrogenase of tests/data with every HETATM record
// removed; the library holds the ligand sites of other bundled entries (its NAD-binding relatives among them).
// It checks: every pocket of the --json file listed with its hits in the --table file's order, the best hit of the
// NAD pocket a relative's NAD site, the 3D view of the selected hit drawn with the pocket's residues, the hit's site
// and its ligand transferred into the pocket in their colours, where the --transfer-ligands file puts it, a pocket heading showing that pocket, no request leaving the page, no console
// error. It leaves annotate.html, annotate.png and pocket.png in OUTPUT_DIR.
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { withChromium, openReport, checks, viewPixels, tableRows } = require('./browser_support');

const [annotate, outArg] = process.argv.slice(2);
if (!annotate || !outArg) {
  console.error('usage: node annotate_browser_test.js KAVOLTA_ANNOTATE_BINARY OUTPUT_DIR');
  process.exit(2);
}
const outDir = path.resolve(outArg);
fs.mkdirSync(outDir, { recursive: true });
const { check, finish } = checks();

const entries = path.join(outDir, 'entries');
fs.rmSync(entries, { recursive: true, force: true });
fs.mkdirSync(entries);
['1o6z_A.pdb', '5mdh_A.pdb', '1emd_A.pdb', '2hhb.pdb', '5dt0.pdb'].forEach((f) =>
  fs.copyFileSync('tests/data/structures/' + f, path.join(entries, f)));
const library = path.join(outDir, 'sites.db');
fs.rmSync(library, { force: true });
execFileSync(path.join(path.dirname(annotate), 'kavolta-db'), ['build', library, entries], { stdio: ['ignore', 'ignore', 'inherit'] });
const apo = path.join(outDir, '1ldn_apo.pdb');
fs.writeFileSync(apo, fs.readFileSync('tests/data/structures/1ldn_A.pdb', 'utf8').split('\n')
  .filter((l) => !l.startsWith('HETATM')).join('\n'));
const report = path.join(outDir, 'annotate.html'), table = path.join(outDir, 'annotate.tsv'), jsonl = path.join(outDir, 'annotate.jsonl');
execFileSync(annotate, [apo, '--library', library, '--pockets', '3', '--top', '4', '--significance', '--threads', '2',
  '--report', report, '--table', table, '--json', jsonl, '--transfer-ligands', path.join(outDir, 'annotate.sdf')],
  { stdio: ['ignore', 'inherit', 'inherit'] });
// The first transferred ligand of the file: its name and its first atom (SDF: x, y, z in columns 1-30).
const sdf = fs.readFileSync(path.join(outDir, 'annotate.sdf'), 'utf8').split('\n');
const firstAtom = [0, 10, 20].map((c) => Number(sdf[4].slice(c, c + 10)));
const rows = tableRows(table);
const pocketLines = fs.readFileSync(jsonl, 'utf8').trim().split('\n').map(JSON.parse).filter((r) => r.record === 'pocket');

withChromium(async (browser) => {
  const { page, left, errors, readyMs } = await openReport(browser, report);
  console.log('page ready ' + readyMs + ' ms after navigation (' + fs.statSync(report).size + ' bytes)');

  // Every pocket, and in each its hits in the table's order.
  const listed = await page.$$eval('#pockets section.pocket', (sections) => sections.map((s) => ({
    title: s.querySelector('h2').textContent,
    sites: Array.from(s.querySelectorAll('tbody tr[data-index]'), (tr) => tr.children[1].title),
  })));
  check(JSON.stringify(listed.map((p) => p.title)) === JSON.stringify(pocketLines.map((p) => 'Pocket ' + p.pocket)),
    'every pocket of the JSON listed, in rank order: ' + listed.map((p) => p.title).join(', '));
  const expected = pocketLines.map((p) => rows.filter((r) => Number(r.pocket) === p.pocket).map((r) => r.site));
  check(JSON.stringify(listed.map((p) => p.sites)) === JSON.stringify(expected), 'each pocket\'s hits as the table lists them');
  check(/^(5mdh_A|1o6z_A|1emd_A):NAD:/.test(listed[0].sites[0]), 'the NAD pocket\'s best hit is a relative\'s NAD site: ' + listed[0].sites[0]);
  const evalues = await page.$$eval('#pocket-1 tbody tr[data-index]', (trs) => trs.map((tr) => tr.children[7].textContent));
  // The page shows three digits, the table four.
  check(evalues.length > 0 && evalues.every((e, k) => Math.abs(Number(e) - Number(rows[k].e_value)) <= 0.005 * Number(rows[k].e_value)),
    'E-values shown as the table gives them: ' + evalues.join(' '));

  // The best hit of the first pocket is shown at once: pocket residues blue, the hit's site orange, its NAD magenta.
  await page.waitForSelector('#viewer canvas', { timeout: 10000 });
  const first = await viewPixels(page);
  console.log('3D view pixels of the best hit: ' + JSON.stringify(first));
  check(first.drawn > first.total * 0.02, 'the 3D view holds drawn pixels');
  check(first.blue > 200 && first.orange > 200 && first.magenta > 50,
    'pocket residues, the hit\'s site and its ligand drawn in their colours');
  const title = await page.$eval('#selected-title', (e) => e.textContent);
  check(title.includes(listed[0].sites[0]), 'the best hit is selected: ' + title);
  // The hit's own ligand is drawn where the transferred-ligand file puts it.
  const moved = await page.evaluate((index) => window.kavolta.atoms(1, index), Number(rows[0].index));
  check(moved.transferred_ligand.block === sdf[0] && moved.transferred[5].slice(0, 3).every((v, k) => Math.abs(v / 1000 - firstAtom[k]) < 0.001),
    'the transferred ligand drawn is the file\'s ' + sdf[0] + ' at ' + firstAtom.join(' '));
  const info = await page.$eval('#selected-info', (e) => e.textContent);
  check(info.includes('transferred into the pocket as ' + sdf[0]), 'the selected hit names its transferred ligand: ' + info);
  const matrix = await page.$eval('#matrix', (e) => e.textContent);
  check(matrix.includes(Number(rows[0].r11).toFixed(10)), 'the matrix shown is the table\'s');
  await page.screenshot({ path: path.join(outDir, 'annotate.png') });

  // Another hit of another pocket, by a click.
  if (listed.length > 1 && listed[1].sites.length > 1) {
    await page.click('#pocket-2 tbody tr:nth-child(2)');
    const shown = await page.evaluate(() => window.kavolta.shown());
    check(shown.pocket === 2 && shown.hit === Number(rows.filter((r) => r.pocket === '2')[1].index), 'a click selects that pocket\'s hit');
    const selected = await page.$$eval('#pockets tr.selected', (trs) => trs.length);
    check(selected === 1, 'one row marked selected');
  }
  // A pocket heading: the structure with that pocket's probe points, without a hit.
  await page.click('#pocket-1 h2');
  const pocket = await viewPixels(page);
  console.log('3D view pixels of pocket 1: ' + JSON.stringify(pocket));
  check((await page.evaluate(() => window.kavolta.shown())).hit === null && pocket.orange > 100, 'a pocket heading shows the pocket alone');
  await page.screenshot({ path: path.join(outDir, 'pocket.png') });

  check(left.length === 0, 'no request left the page' + (left.length ? ': ' + left.join(', ') : ''));
  check(errors.length === 0, 'no console error' + (errors.length ? ': ' + errors.join(' | ') : ''));
}).then(finish, (e) => {
  console.error(e);
  process.exit(1);
});
