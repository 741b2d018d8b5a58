// Browser test of the report of a screen of sites named by their ligands in mmCIF entries (the NAD site of
// lactate dehydrogenase 1LDN against NAD, heme, kinase-inhibitor and retinoic-acid sites), opened in the system
// Chromium:
//
//   node web/test/ligand_report_browser_test.js KAVOLTA_BINARY OUTPUT_DIR
//
// Run from the repository root. It checks, without a click: the best hit's 3D view drawn with both sites and both
// ligands (ball and stick) visible, the ligand column filled for every row, the plot's legend, the options as a
// list; then the "similar sites only" filter against the --table file, the tooltips of cut names, and that each
// row is judged by the thresholds of its own search mode (a page whose rows were given other modes and
// distances). It leaves report.html, report.png (the page as it opens) and modes.html in OUTPUT_DIR.
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { withChromium, openReport, checks, viewPixels, tableRows, testFiles } = require('./browser_support');

const { kavolta, outDir, report, table, list } = testFiles('ligand_report_browser_test.js');
const { check, finish } = checks();
const sites = [
  ['tests/data/mmcif_converted/1ldn_A.cif.gz', 'NAD:A:352'],
  ['tests/data/mmcif_converted/1emd_A.cif.gz', 'NAD'],
  ['tests/data/mmcif_converted/1o6z_A.cif.gz', 'NAD'],
  ['tests/data/mmcif_converted/5mdh_A.cif.gz', 'NAD'],
  ['tests/data/mmcif_converted/2hhb.cif.gz', 'HEM:A'],
  ['tests/data/mmcif_converted/5dt0.cif.gz', 'SKE'],
  // A long file name, which the table cuts.
  [path.resolve(outDir, 'cellular_retinoic_acid_binding_protein_1cbs.cif.gz'), 'REA'],
];
fs.copyFileSync('tests/data/mmcif/1cbs.cif.gz', sites[sites.length - 1][0]);
fs.writeFileSync(list, sites.map(([file, ligand]) => file + ' ligand:' + ligand + '\n').join(''));
execFileSync(kavolta, ['-i', list, '-o', path.resolve(outDir, 'results.txt'), '--ligand-cutoff', '6.5', '--table', table, '--report', report], { stdio: ['ignore', 'inherit', 'inherit'] });
const rows = tableRows(table);
const best = rows.slice().sort((a, b) => Number(a.d1) - Number(b.d1) || Number(a.index) - Number(b.index))[0];
const similar = rows.filter((r) => Number(r.d1) < 0.6 && Number(r.d2) < 0.2).map((r) => r.target).sort();

// The same page with two rows made to score d1 0.57, d2 0.1: one by the default search, one by the precise.
const modesPage = path.resolve(outDir, 'modes.html');
let edited = 0;
fs.writeFileSync(modesPage, fs.readFileSync(report, 'utf8').replace(
  /(<script type="application\/json" class="kavolta-target">)(.*?)(<\/script>)/g, (all, open, body, close) => {
    const t = JSON.parse(body);
    if (t.index > 2) return all;
    t.mode = t.index === 1 ? 'default' : 'precise';
    t.d = [0.57, 0.1, 0.1, 1.0];
    edited++;
    return open + JSON.stringify(t) + close;
  }));

withChromium(async (browser) => {
  const { page, left, errors } = await openReport(browser, report);

  // As it opens: the best hit selected, drawn with both sites and both ligands.
  await page.waitForSelector('#viewer canvas', { timeout: 20000 });
  const selected = await page.evaluate(() => window.kavolta.selected());
  check(selected === Number(best.index), 'the best hit is selected on opening: target ' + selected + ', best ' + best.index);
  const pixels = await viewPixels(page);
  console.log('3D view pixels on opening: ' + JSON.stringify(pixels));
  check(pixels.blue > 200 && pixels.orange > 200, 'both sites drawn (blue reference, orange target)');
  check(pixels.green > 100 && pixels.magenta > 100, 'both ligands drawn (green and magenta carbons)');
  const ligandBalls = await page.evaluate(() => {
    const index = window.kavolta.selected();
    const viewer = window.kavolta.viewer();
    return [0, 1].map((m) => {
      const own = window.kavolta.ownLigandSerials(m === 0 ? window.kavolta.data.run.atoms : window.kavolta.atoms(index));
      const atoms = viewer.getModel(m).selectedAtoms({});
      const balls = atoms.filter((a) => a.style.sphere);
      return { own: own.size, balls: balls.length, allOwn: balls.every((a) => own.has(a.serial)) };
    });
  });
  check(ligandBalls.every((m) => m.own > 10 && m.balls === m.own && m.allOwn),
    'each site\'s own ligand, and only it, as ball and stick: ' + JSON.stringify(ligandBalls));
  const ligandsLine = await page.$eval('#selected-ligands', (e) => e.textContent);
  check(ligandsLine.includes('reference NAD chain A number 352'), 'the ligands named above the view: ' + ligandsLine);
  await page.screenshot({ path: path.resolve(outDir, 'report.png') });

  // The ligand column: every row names the ligand of its line.
  const ligandCells = await page.$$eval('#results tbody tr', (trs) => trs.map((tr) => [tr.querySelector('td.name').title,
    tr.querySelector('td.ligand').title, tr.querySelector('td.ligand').textContent]));
  const named = ligandCells.filter(([target, ligand, shown]) => {
    const line = sites.find(([file]) => file === target);
    const name = line && line[1].split(':')[0];
    return line && ligand.startsWith(name + ' chain ') && new RegExp('^' + name + ' \\S+ \\d+$').test(shown);
  });
  check(ligandCells.length === sites.length - 1 && named.length === ligandCells.length,
    'the ligand column names each row\'s ligand: ' + JSON.stringify(ligandCells));
  const header = await page.$eval('#run', (e) => e.textContent);
  check(header.includes('ligand NAD chain A number 352'), 'the reference\'s ligand in the header');

  // The legend of the plot, with the thresholds; the options as a list of sentences.
  const legend = await page.$eval('#scatter-legend', (e) => ({ text: e.textContent, shown: e.offsetHeight > 0 }));
  check(legend.shown && legend.text.includes('similar sites') && legend.text.includes('d1 < 0.6 and d2 < 0.2'),
    'the plot has a legend with the thresholds: ' + legend.text);
  const options = await page.$$eval('#options li', (lis) => lis.map((li) => li.textContent));
  check(options.includes('Sites named by a ligand: its residues within 6.5 \u00c5 (--ligand-cutoff)') &&
    options.includes('Search: default grid, 16 rotation steps over 360\u00b0, 5 translation steps over 4 \u00c5, the best 3 refined'), 'the options as sentences: ' + JSON.stringify(options));

  // Names cut to fit the column keep the whole name as their tooltip.
  // (A path's cell shows its base name; a ligand's shows "NAD A 352" for "NAD chain A number 352".)
  const cut = await page.$$eval('#results td.name', (tds) => tds.map((td) => ({ cut: td.scrollWidth > td.clientWidth,
    whole: td.textContent !== '' && (td.title.endsWith('/' + td.textContent) || td.title === td.textContent ||
      td.title.replace(/ chain (\S+) number (\S+)$/, ' $1 $2') === td.textContent) })));
  check(cut.some((c) => c.cut) && cut.every((c) => c.whole), 'every name has its whole text as tooltip, '
    + cut.filter((c) => c.cut).length + ' of them cut');

  // The filter of similar sites: the rows of the table file under both thresholds, and those rows marked.
  await page.click('#hits');
  const shown = await page.$$eval('#results tbody tr', (trs) => trs.map((tr) => [tr.querySelector('td.name').title,
    tr.classList.contains('similar')]));
  check(JSON.stringify(shown.map(([t]) => t).sort()) === JSON.stringify(similar) && shown.every(([, s]) => s),
    'the "similar sites only" filter keeps the ' + similar.length + ' rows under both thresholds');
  check(similar.length > 0 && similar.length < rows.length, 'the screen has similar and other sites');

  check(left.length === 0, 'no request left the page' + (left.length ? ': ' + left.join(', ') : ''));
  check(errors.length === 0, 'no console error' + (errors.length ? ': ' + errors.join(' | ') : ''));

  // Each row by its own mode: d1 0.57 is similar by the default search's thresholds, not by the precise one's.
  const modes = await openReport(browser, modesPage);
  const marks = await modes.page.$$eval('#results tbody tr', (trs) => Object.fromEntries(trs.map((tr) =>
    [tr.dataset.index, [tr.classList.contains('similar'), tr.querySelector('td.d1').classList.contains('hit')]])));
  check(edited === 2 && JSON.stringify(marks['1']) === '[true,true]' && JSON.stringify(marks['2']) === '[false,false]',
    'rows judged by their own mode\'s thresholds: ' + JSON.stringify(marks));
  const rules = await modes.page.$eval('#scatter-legend', (e) => e.textContent);
  check(rules.includes('d1 < 0.55 and d2 < 0.2 (precise search)'), 'the legend gives each mode\'s thresholds: ' + rules);
  check(modes.errors.length === 0, 'no console error on the page of two modes');
}).then(finish).catch((e) => {
  console.error(e);
  process.exit(1);
});
