// What the report's browser scripts share: the system Chromium started headless with software WebGL, a report
// page opened with every request that leaves it refused and recorded, checks, and the pixels of the 3D view.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

// Runs `use(browser)` in a fresh headless Chromium (CHROMIUM, or /usr/bin/chromium) and closes it afterwards.
async function withChromium(use) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kavolta-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
      '--user-data-dir=' + profile],
  });
  try {
    return await use(browser);
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

// Opens a report file and waits (up to `readyMs` ms) until its table is up. `left` collects the requests that
// tried to leave the page (refused), `errors` the console errors and uncaught exceptions.
async function openReport(browser, file, readyMs = 10000) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 1000 });
  const pageUrl = 'file://' + path.resolve(file);
  const left = [], errors = [];
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    if (request.url() === pageUrl) return request.continue();
    left.push(request.url());
    return request.abort();
  });
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  const started = Date.now();
  await page.goto(pageUrl, { waitUntil: 'load' });
  await page.waitForSelector('body[data-ready="true"]', { timeout: readyMs });
  return { page, left, errors, readyMs: Date.now() - started };
}

// Checks that print one line each and count the failures.
function checks() {
  let failures = 0;
  return {
    check(ok, what) {
      console.log((ok ? 'ok     ' : 'FAILED ') + what);
      if (!ok) failures++;
    },
    // Ends the process: status 1 when a check failed.
    finish() {
      if (failures) {
        console.log(failures + ' check(s) failed');
        process.exit(1);
      }
      console.log('all checks passed');
    },
  };
}

// The pixels of the 3D view that are not background, and those of each colour the page draws with: the two
// sites (blue, orange) and the carbons of their ligands (green, magenta). The viewer draws on animation frames:
// the count is retried for up to five seconds until something is drawn.
async function viewPixels(page) {
  let pixels = null;
  for (let attempt = 0; attempt < 50; attempt++) {
    pixels = await page.evaluate(() => {
      const viewer = window.kavolta.viewer();
      const gl = document.querySelector('#viewer canvas');
      if (!viewer || !gl) return { total: 0, drawn: 0, blue: 0, orange: 0, green: 0, magenta: 0 };
      viewer.render();
      const copy = document.createElement('canvas');
      copy.width = gl.width;
      copy.height = gl.height;
      const ctx = copy.getContext('2d');
      ctx.drawImage(gl, 0, 0);
      const d = ctx.getImageData(0, 0, copy.width, copy.height).data;
      let drawn = 0, blue = 0, orange = 0, green = 0, magenta = 0;
      for (let i = 0; i < d.length; i += 4) {
        const [r, g, b] = [d[i], d[i + 1], d[i + 2]];
        if (r < 245 || g < 245 || b < 245) drawn++;
        if (b > r + 60 && b > g + 20) blue++;
        if (r > b + 80 && r > g + 20) orange++;
        if (g > r + 60 && g > b + 60) green++;
        if (r > g + 80 && b > g + 80) magenta++;
      }
      return { total: d.length / 4, drawn, blue, orange, green, magenta };
    });
    if (pixels.drawn > 0) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return pixels;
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

module.exports = { withChromium, openReport, checks, viewPixels, tableRows, testFiles };
