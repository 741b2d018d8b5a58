// Opens a report in the system Chromium and prints how long its table takes to become interactive.
//   node web/test/report_load_time.js REPORT.html
'use strict';
const fs = require('fs');
const path = require('path');
const { withChromium, openReport } = require('./browser_support');

withChromium(async (browser) => {
  const report = path.resolve(process.argv[2]);
  const { page, readyMs: ready } = await openReport(browser, report, 60000);
  const rows = await page.$$eval('#results tbody tr', (trs) => trs.length);
  const sortStart = Date.now();
  await page.click('th[data-key="d2"]');
  await page.waitForFunction(() => document.querySelector('th[data-key="d2"]').classList.contains('asc'));
  const sort = Date.now() - sortStart;
  // The best hit is drawn as the page opens: the time to show another one.
  await page.waitForSelector('#viewer canvas');
  const selectStart = Date.now();
  const second = await page.$eval('#results tbody tr:nth-child(2)', (tr) => Number(tr.dataset.index));
  await page.click('#results tbody tr:nth-child(2)');
  await page.waitForFunction((index) => window.kavolta.selected() === index, {}, second);
  const select = Date.now() - selectStart;
  console.log(JSON.stringify({ bytes: fs.statSync(report).size, rows, ready_ms: ready, sort_ms: sort, select_ms: select,
    page_ready_at_ms: await page.evaluate(() => Math.round(window.kavolta.readyAt)) }));
}).catch((e) => { console.error(e); process.exit(1); });
