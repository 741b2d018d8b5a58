// What the browser tests share: Debian's Chromium started headless (WebGL drawn in software), a page that may
// fetch nothing but its own file, pass/fail checks, and the pixels that a 3Dmol.js view has drawn.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

// Runs `use(browser)` in a fresh headless Chromium (CHROMIUM, or /usr/bin/chromium) with a profile of its own and
// scrollbars shown, closed and removed afterwards.
async function withChromium(use) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kavolta-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    // Scrollbars take their room, as in a browser on the desktop: a page that fits only without them is caught.
    ignoreDefaultArgs: ['--hide-scrollbars'],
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

// A new 1400 x 1000 page that may load `file` only: every other request is aborted and listed in `left`;
// console errors and uncaught exceptions are listed in `errors`. The file is not opened yet: `url` is its address.
async function isolatedPage(browser, file) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 1000 });
  const url = 'file://' + path.resolve(file);
  const left = [], errors = [];
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    if (request.url() === url) return request.continue();
    left.push(request.url());
    return request.abort();
  });
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  return { page, url, left, errors };
}

// check(ok, what) prints one line per check; finish() prints the outcome and ends the process with status 1
// when any check failed.
function checker() {
  let failures = 0;
  return {
    check(ok, what) {
      console.log((ok ? 'ok     ' : 'FAILED ') + what);
      if (!ok) failures++;
    },
    finish() {
      if (failures) {
        console.log(failures + ' check(s) failed');
        process.exit(1);
      }
      console.log('all checks passed');
    },
  };
}

// Counts the pixels of the page's 3D view (#viewer canvas) that are not background, and those of each colour
// the pages draw with: the two sites (blue, orange) and the carbons of their ligands (green, magenta), after
// `window[api].viewer().render()`. The viewer draws on animation frames: the count is retried for up
// to five seconds.
async function viewPixels(page, api) {
  let pixels = null;
  for (let attempt = 0; attempt < 50; attempt++) {
    pixels = await page.evaluate((name) => {
      const viewer = window[name].viewer();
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
    }, api);
    if (pixels.drawn > 0) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return pixels;
}

// The elements matching `selector` that cannot be read whole: outside the visible part of the element `container`
// (what its border and scrollbars leave), or with text cut inside their own box. Returns their texts (an empty list
// when every one can be read), and whether the page itself scrolls sideways.
async function clippedInside(page, selector, container) {
  return page.evaluate((sel, con) => {
    const box = document.querySelector(con);
    const r = box.getBoundingClientRect();
    const left = r.left + box.clientLeft, top = r.top + box.clientTop;
    const right = left + box.clientWidth, bottom = top + box.clientHeight;
    const cut = [...document.querySelectorAll(sel)].filter((e) => {
      const b = e.getBoundingClientRect();
      return b.width === 0 || b.height === 0 || b.left < left - 0.5 || b.right > right + 0.5 || b.top < top - 0.5 ||
        b.bottom > bottom + 0.5 || e.scrollWidth > e.clientWidth + 1 || e.scrollHeight > e.clientHeight + 1;
    }).map((e) => e.textContent);
    return { cut, pageScrolls: document.documentElement.scrollWidth > document.documentElement.clientWidth };
  }, selector, container);
}

module.exports = { withChromium, isolatedPage, checker, viewPixels, clippedInside };
