// What the report's browser scripts share beyond Chromium itself (chromium.js): a report page opened with every
// request that leaves it refused and recorded, the report's 3D view pixels, and the files a test writes.
'use strict';
const fs = require('fs');
const path = require('path');
const chromium = require('./chromium');

// Opens a report file and waits (up to `readyMs` ms) until its table is up. `left` collects the requests that
// tried to leave the page (refused), `errors` the console errors and uncaught exceptions.
async function openReport(browser, file, readyMs = 10000) {
  const { page, url, left, errors } = await chromium.isolatedPage(browser, file);
  const started = Date.now();
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForSelector('body[data-ready="true"]', { timeout: readyMs });
  return { page, left, errors, readyMs: Date.now() - started };
}

// The report's 3D view (window.kavolta), counted as chromium.viewPixels counts it.
function viewPixels(page) {
  return chromium.viewPixels(page, 'kavolta');
}

// The rows of a --table file: a list of objects by column name.
function tableRows(file) {
  const [header, ...lines] = fs.readFileSync(file, 'utf8').trim().split('\n').map((l) => l.split('\t'));
  return lines.map((fields) => Object.fromEntries(header.map((name, k) => [name, fields[k]])));
}

// The command line of a browser test (KAVOLTA_BINARY OUTPUT_DIR), the output folder made, and the paths of the
// report, table and input list the test writes there. Ends the process with status 2 on a wrong command line.
function testFiles(script) {
  const [kavolta, outDir] = process.argv.slice(2);
  if (!kavolta || !outDir) {
    console.error('usage: node ' + script + ' KAVOLTA_BINARY OUTPUT_DIR');
    process.exit(2);
  }
  fs.mkdirSync(outDir, { recursive: true });
  return { kavolta, outDir, report: path.resolve(outDir, 'report.html'), table: path.resolve(outDir, 'table.tsv'),
    list: path.resolve(outDir, 'screen.txt') };
}

module.exports = { withChromium: chromium.withChromium, openReport, checks: chromium.checker, viewPixels, tableRows,
  testFiles, clippedInside: chromium.clippedInside };
