// Times the built page from a "new-game" event to its row on screen, for a
// game whose upload failed and so still carries the Base64 replay (the
// largest payloads the page gets), and for 100 games in a row.
// Usage: node e2e/bench.mjs   (after the page is built)
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

import { gamePayload } from './fixtures.mjs';
import { servePage } from './serve.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const dist = resolve(process.env.QUORVANE_DIST ?? join(here, '..', '..', 'dist', 'quorvane'));

function withReplay(megabytes) {
  const base64 = Buffer.alloc(Math.round(megabytes * 1048576), 7).toString('base64');
  return gamePayload('send-failed').replace(/"replay": "[^"]*"/, `"replay": "${base64}"`);
}

/** In the page: sends the payloads one by one, each once its row is shown. */
async function timeRows(payloads) {
  const rows = () => document.querySelectorAll('tr.element-row').length;
  const start = performance.now();
  for (const [i, payload] of payloads.entries()) {
    window.__quorvane_dispatch('new-game', payload);
    while (rows() <= i) await new Promise((r) => requestAnimationFrame(r));
  }
  return performance.now() - start;
}

const server = await servePage(dist);
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
});
const cases = [
  ['one game, no replay', () => [gamePayload('accepted')]],
  ['one game with a 1 MB replay', () => [withReplay(1)]],
  ['one game with a 4 MB replay', () => [withReplay(4)]],
  ['100 games in a row', () => Array.from({ length: 100 }, (_, i) =>
    gamePayload('accepted').replace(/"id": \d+/, `"id": ${i + 1}`))],
];
for (const [label, make] of cases) {
  const payloads = make();
  const samples = [];
  for (let run = 0; run < 5; run++) {
    const page = await browser.newPage();
    await page.addInitScript(() => {
      const handlers = [];
      window.__quorvane_dispatch = (event, payload) => handlers.forEach((h) => h({ event, payload }));
      window.quorvane = {
        listen: (_event, handler) => (handlers.push(handler), Promise.resolve(() => {})),
        invoke: (command) =>
          Promise.resolve(command === 'check_update' ? { available: false } : '1.0.0'),
      };
    });
    await page.goto(`${server.origin}/index.html`);
    await page.waitForSelector('app-match-list-table table');
    samples.push(await page.evaluate(timeRows, payloads));
    await page.close();
  }
  samples.sort((a, b) => a - b);
  console.log(`${label.padEnd(30)} median ${samples[2].toFixed(1)} ms (min ${samples[0].toFixed(1)}, max ${samples[4].toFixed(1)})`);
}
await browser.close();
await server.close();
