// Opens a report in the system Chromium and prints how long its table takes to become interactive.
//   node web/test/report_load_time.js REPORT.html
'use strict';
const fs = require('fs');
const path = require('path');
const { withChromium } = require('./chromium');

const report = path.resolve(process.argv[2]);
withChromium(async (browser) => {
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 1000 });
  const started = Date.now();
  await page.goto('file://' + report, { waitUntil: 'load' });
  await page.waitForSelector('body[data-ready="true"]', { timeout: 60000 });
  const ready = Date.now() - started;
  const rows = await page.$$eval('#results tbody tr', (trs) => trs.length);
  const sortStart = Date.now();
  await page.click('th[data-key="d2"]');
  await page.waitForFunction(() => document.querySelector('th[data-key="d2"]').classList.contains('asc'));
  const sort = Date.now() - sortStart;
  const selectStart = Date.now();
  await page.click('#results tbody tr:first-child');
  await page.waitForSelector('#viewer canvas');
  const select = Date.now() - selectStart;
  console.log(JSON.stringify({ bytes: fs.statSync(report).size, rows, ready_ms: ready, sort_ms: sort, select_ms: select,
    page_ready_at_ms: await page.evaluate(() => Math.round(window.kavolta.readyAt)) }));
}).catch((e) => { console.error(e); process.exit(1); });
