// Browser test of the report's significance plot: a real library screen of the bundled entries with
// --significance, opened in the system Chromium.
//
//   node web/test/significance_report_browser_test.js KAVOLTA_BINARY OUTPUT_DIR
//
// Run from the repository root. It checks that the null model is drawn (its density, its E-value line and the
// threshold), that its marks are the table's scored targets, each at its E-value, in score order across, green
// exactly when the E-value is at most the threshold, and on the right side of the threshold line; that a mark
// selects its target; that the page of the same screen without --significance has no such plot; no request
// leaving the page, no console error. It leaves significance.html and significance.png (1,400 x 1,000) in
// OUTPUT_DIR.
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { withChromium, openReport, checks, tableRows, testFiles } = require('./browser_support');

const { kavolta, outDir, table } = testFiles('significance_report_browser_test.js');
const { check, finish } = checks();
const out = (name) => path.resolve(outDir, name);

// The LDH NAD site against every ligand site of the bundled entries: four NAD sites of dehydrogenases (one of
// them the reference's own), the rest of other families.
const library = out('sites.db');
fs.rmSync(library, { force: true });
execFileSync(path.join(path.dirname(kavolta), 'kavolta-db'), ['build', library, 'tests/data/structures', 'tests/data/mmcif', '--quiet'],
  { stdio: ['ignore', 'ignore', 'inherit'] });
fs.writeFileSync(out('query.txt'), 'tests/data/structures/1ldn_A.pdb tests/data/sites/1ldn_A_NAD_A352.txt\n');
const screen = (extra) => execFileSync(kavolta, ['-i', out('query.txt'), '--library', library, '--threads', '4', '-o', out('results.txt'),
  ...extra], { stdio: ['ignore', 'ignore', 'inherit'] });
screen(['--significance', '--table', table, '--report', out('significance.html')]);
screen(['--report', out('plain.html')]);
const rows = tableRows(table).filter((r) => r.status === 'ok');
const THRESHOLD = 0.1;  // the default of a run without --max-evalue
const score = (r) => 1 - (2 * Number(r.d1) + Number(r.d2)) / 3;

withChromium(async (browser) => {
  const { page, left, errors } = await openReport(browser, out('significance.html'));
  check(await page.$eval('#null-box', (e) => !e.hidden && e.getBoundingClientRect().height > 100), 'the significance plot is shown');
  const plot = await page.evaluate(() => ({
    density: document.querySelectorAll('#null-plot path.density').length,
    curve: (document.querySelector('#null-plot polyline.null-curve') || { getAttribute: () => '' }).getAttribute('points').trim()
      .split(/\s+/).map((p) => p.split(',').map(Number)),
    threshold: Array.from(document.querySelectorAll('#null-plot line.threshold'), (l) => Number(l.getAttribute('y1'))),
    marks: Array.from(document.querySelectorAll('#null-plot circle'), (c) => ({
      index: c.dataset.index, e: Number(c.dataset.e), x: Number(c.getAttribute('cx')), y: Number(c.getAttribute('cy')),
      significant: c.classList.contains('significant') })),
    model: window.kavolta.nullPlot,
  }));
  console.log('null model drawn: ' + JSON.stringify(plot.model));
  check(plot.density === 1 && plot.curve.length > 50, 'the density of unrelated scores and the E-value line drawn (' + plot.curve.length + ' points)');
  check(plot.threshold.length === 1, 'one threshold line');

  // The marks are the table's scored targets, each at its E-value (the table's, to its 4 digits).
  const byIndex = new Map(rows.map((r) => [r.index, r]));
  check(plot.marks.length === rows.length && plot.marks.every((m) => byIndex.has(m.index)),
    'one mark per scored target of the table: ' + plot.marks.length + ' of ' + rows.length);
  const wrong = plot.marks.filter((m) => Math.abs(m.e - Number(byIndex.get(m.index).e_value)) > 1e-3 * Number(byIndex.get(m.index).e_value));
  check(wrong.length === 0, 'each mark carries its target\'s E-value' + (wrong.length ? ': ' + JSON.stringify(wrong) : ''));
  const significant = rows.filter((r) => Number(r.e_value) <= THRESHOLD).map((r) => r.index).sort();
  check(significant.length >= 4 && significant.length < rows.length &&
    JSON.stringify(plot.marks.filter((m) => m.significant).map((m) => m.index).sort()) === JSON.stringify(significant),
    'green marks are the targets of E-value at most ' + THRESHOLD + ': ' + significant.join(' '));
  // Down the E-value axis in E-value order, across in score order, significant ones under the threshold line.
  const byE = plot.marks.slice().sort((a, b) => a.e - b.e);
  check(byE.every((m, k) => k === 0 || m.y <= byE[k - 1].y + 0.05), 'a smaller E-value is lower on the plot');
  const byScore = plot.marks.map((m) => [score(byIndex.get(m.index)), m.x]).sort((a, b) => a[0] - b[0]);
  check(byScore.every(([s, x], k) => k === 0 || s - byScore[k - 1][0] < 1e-3 || x > byScore[k - 1][1]), 'a higher score is further right');
  // The line is the E-value of a target of the median size: the executable's E-values of the targets of that size
  // lie on it (the page's model is the one the run computed them with).
  const onLine = plot.marks.filter((m) => Number(byIndex.get(m.index).residues) === plot.model.typical && m.e > 1e-250).map((m) => {
    const k = plot.curve.findIndex(([x]) => x >= m.x);
    const [[x0, y0], [x1, y1]] = [plot.curve[Math.max(k - 1, 0)], plot.curve[k]];
    return Math.abs((x1 > x0 ? y0 + ((m.x - x0) * (y1 - y0)) / (x1 - x0) : y1) - m.y);
  });
  check(onLine.length >= 1 && onLine.every((d) => d < 1.5), 'the targets of the median size lie on the E-value line: ' + JSON.stringify(onLine));
  const line = plot.threshold[0];
  check(plot.marks.every((m) => (m.significant ? m.y >= line : m.y < line)), 'significant marks under the threshold line, the others above it');

  // A mark selects its target.
  const chosen = rows.find((r) => r.site.startsWith('1o6z'));
  await page.click('#null-plot circle[data-index="' + chosen.index + '"]');
  const title = await page.$eval('#selected-title', (e) => e.textContent);
  check(title.includes('1o6z') && await page.$eval('#null-plot circle[data-index="' + chosen.index + '"]', (c) => c.classList.contains('selected')),
    'a click on a mark selects its target: ' + title);
  await page.screenshot({ path: out('significance.png') });
  check(left.length === 0, 'no request left the page' + (left.length ? ': ' + left.join(', ') : ''));
  check(errors.length === 0, 'no console error' + (errors.length ? ': ' + errors.join(' | ') : ''));

  const plain = await openReport(browser, out('plain.html'));
  check(await plain.page.$eval('#null-box', (e) => e.hidden && e.getBoundingClientRect().height === 0),
    'without --significance the page has no significance plot');
  check(plain.errors.length === 0, 'no console error on the plain page');
}).then(finish).catch((e) => {
  console.error(e);
  process.exit(1);
});
