// Browser test of the report of a run with --transfer-ligands: the NAD site of lactate dehydrogenase (1LDN) against
// related NAD sites and unrelated ones, run from tests/data, opened in the system Chromium:
//
//   node web/test/transfer_report_browser_test.js KAVOLTA_BINARY OUTPUT_DIR
//
// Run from the repository root. For a related hit (5MDH's NAD site) it checks: the transferred ligand named above
// the view with its block in the SDF file; the view shows, by default, only the reference site and the transferred
// ligand, whose atoms are where the SDF file puts them; unticking the box draws the whole superposed target site
// again. A report of the same screen without the option shows neither the line nor the box. It leaves report.html,
// transfer.sdf, transfer.png (the page) and transfer-view.png (the related hit in the reference's pocket, from
// its title to the box) in OUTPUT_DIR.
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { withChromium, openReport, checks, viewPixels, testFiles } = require('./browser_support');

const { kavolta, outDir, report } = testFiles('transfer_report_browser_test.js');
const { check, finish } = checks();
const data = path.resolve('tests/data');
const sdf = path.resolve(outDir, 'transfer.sdf'), plain = path.resolve(outDir, 'plain.html');
const run = (args) => execFileSync(kavolta, ['-i', 'list_nad.txt', '-o', path.resolve(outDir, 'results.txt')].concat(args),
  { cwd: data, stdio: ['ignore', 'inherit', 'inherit'] });
run(['--sort', '--report', report, '--transfer-ligands', sdf]);
run(['--sort', '--report', plain]);

// The SDF records by title: their atom positions.
const records = new Map();
for (const record of fs.readFileSync(sdf, 'utf8').split('$$$$\n').slice(0, -1)) {
  const lines = record.split('\n');
  const count = Number(lines[3].slice(0, 3));
  records.set(lines[0], lines.slice(4, 4 + count).map((l) => [0, 10, 20].map((k) => Number(l.slice(k, k + 10)))));
}
const HIT = 4, BLOCK = 't4_5mdh_A_NAD_A334_txt';
check(records.has(BLOCK) && records.get(BLOCK).length === 44, 'the SDF file holds the 44 heavy atoms of 5MDH\'s NAD');

withChromium(async (browser) => {
  const { page, left, errors } = await openReport(browser, report);
  await page.waitForSelector('#viewer canvas', { timeout: 20000 });
  await page.evaluate((index) => window.kavolta.select(index), HIT);
  const line = await page.$eval('#selected-transfer', (e) => ({ text: e.textContent, shown: !e.hidden && e.offsetHeight > 0 }));
  check(line.shown && line.text.includes('NAD chain A number 334') && line.text.includes('block ' + BLOCK + ' of the --transfer-ligands file'),
    'the transferred ligand named above the view: ' + line.text);
  const box = await page.$eval('#pocket-only', (e) => ({ checked: e.checked, shown: e.offsetHeight > 0 }));
  check(box.shown && box.checked, 'the box "only the reference site and the transferred ligand" shown and ticked');

  // The reference site and the transferred ligand only, its atoms where the file puts them.
  const drawn = await page.evaluate(() => {
    const viewer = window.kavolta.viewer();
    const atoms = viewer.getModel(1).selectedAtoms({});
    return { pocketOnly: window.kavolta.pocketOnly(), models: viewer.getNumModels ? viewer.getNumModels() : null,
      hetero: atoms.every((a) => a.hetflag), xyz: atoms.map((a) => [a.x, a.y, a.z]) };
  });
  const file = records.get(BLOCK);
  const off = drawn.xyz.map((p) => Math.min(...file.map((q) => Math.hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]))));
  check(drawn.pocketOnly && drawn.hetero && drawn.xyz.length === file.length && Math.max(...off) < 0.0011,
    'the view draws the transferred ligand alone, on the file\'s atoms (' + drawn.xyz.length + ' atoms, farthest ' +
    Math.max(...off).toFixed(5) + ' A)');
  const pocket = await viewPixels(page);
  console.log('3D view pixels, reference pocket and transferred ligand: ' + JSON.stringify(pocket));
  await page.screenshot({ path: path.resolve(outDir, 'transfer.png'), fullPage: true });
  // The detail from the hit's title to the box under the view.
  const clip = await page.evaluate(() => {
    const top = document.getElementById('selected-title').getBoundingClientRect();
    const bottom = document.getElementById('actions').getBoundingClientRect();
    return { x: top.left + window.scrollX, y: top.top + window.scrollY, width: top.width,
      height: bottom.bottom - top.top };
  });
  await page.screenshot({ path: path.resolve(outDir, 'transfer-view.png'), clip: clip, captureBeyondViewport: true });

  // Unticked: the whole superposed target site again. (Oxygens, red, count among the orange pixels of both views.)
  await page.click('#pocket-only');
  const whole = await viewPixels(page);
  console.log('3D view pixels, both sites: ' + JSON.stringify(whole));
  check(pocket.blue > 200 && pocket.magenta > 100 && pocket.orange * 4 < whole.orange,
    'ticked: the reference site (blue) and the transferred ligand (magenta carbons), no target residue (orange)');
  check(!(await page.evaluate(() => window.kavolta.pocketOnly())) && whole.orange > 200 && whole.magenta > 100,
    'unticked, the target site is drawn again with its ligand');
  check(left.length === 0, 'no request left the page' + (left.length ? ': ' + left.join(', ') : ''));
  check(errors.length === 0, 'no console error' + (errors.length ? ': ' + errors.join(' | ') : ''));

  // Without --transfer-ligands: no line, no box, no "transferred" data.
  const other = await openReport(browser, plain);
  await other.page.evaluate((index) => window.kavolta.select(index), HIT);
  const hidden = await other.page.evaluate(() => ({ line: document.getElementById('selected-transfer').hidden,
    box: document.getElementById('pocket-only-box').hidden,
    data: window.kavolta.data.targets.some((t) => 'transferred' in t) }));
  check(hidden.line && hidden.box && !hidden.data, 'a report without --transfer-ligands shows neither: ' + JSON.stringify(hidden));
}).then(finish).catch((e) => {
  console.error(e);
  process.exit(1);
});
