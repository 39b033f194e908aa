// Sweeps the window across widths and checks the match table at each by the
// page tests' layout rules (layout-check.mjs), for every name set of
// fixtures/names.json: a check to run by hand after a change to the table's
// layout or to the name fitting, not a test (the tests keep three widths).
// Prints, per name set, the widths at which a rule found a fault, and each
// fault kind once with its first occurrence.
// Usage: node e2e/sweep.mjs [from] [to] [step] [set ...]   (after the page is
// built; defaults 800 1300 3 and every set)
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

import { installBridge } from './bridge.mjs';
import { gamePayload, playerNames, threeVsThree } from './fixtures.mjs';
import { checkLayout } from './layout-check.mjs';
import { servePage } from './serve.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const dist = resolve(process.env.QUORVANE_DIST ?? join(here, '..', '..', 'dist', 'quorvane'));

const [from = 800, to = 1300, step = 3] = process.argv.slice(2, 5).map(Number);
const sets = Object.entries(playerNames()).filter(
  ([key, names]) => Array.isArray(names) && (process.argv.length <= 5 || process.argv.slice(5).includes(key)),
);

const server = await servePage(dist);
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
});
let faulty = 0;
for (const [key, names] of sets) {
  const page = await browser.newPage({ viewport: { width: from, height: 600 } });
  await page.addInitScript(installBridge, { update: { available: false } });
  await page.goto(`${server.origin}/index.html`);
  await page.waitForSelector('app-match-list-table table');
  // As in the page tests: beside a 1v1 game and a failed upload.
  for (const payload of [gamePayload('accepted'), threeVsThree(names), gamePayload('send-failed')]) {
    await page.evaluate((p) => window.__quorvane_dispatch('new-game', p), payload);
  }
  await page.waitForFunction(() => document.querySelectorAll('tr.element-row').length === 3);
  const widths = [];
  const kinds = new Map();
  for (let width = from; width <= to; width += step) {
    await page.setViewportSize({ width, height: 600 });
    const { faults } = await page.evaluate(checkLayout, { names });
    if (faults.length) widths.push(width);
    for (const f of faults) {
      const kind = f.slice(0, f.indexOf(':'));
      if (!kinds.has(kind)) kinds.set(kind, `${width} px: ${f}`);
    }
  }
  const checked = Math.floor((to - from) / step) + 1;
  console.log(`${key}: ${checked} widths, ${widths.length} with faults${widths.length ? `: ${widths.join(' ')}` : ''}`);
  for (const first of kinds.values()) console.log(`  ${first}`);
  faulty += widths.length;
  await page.close();
}
await browser.close();
await server.close();
process.exitCode = faulty ? 1 : 0;
