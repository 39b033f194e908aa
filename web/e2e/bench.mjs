// Times the built page from a "new-game" event to its row on screen, for a
// game whose upload failed and so still carries the Base64 replay (the
// largest payloads the page gets), and for 100 games in a row. Then, in the
// 800 x 600 window, with 21 and with 201 rows of 3v3 games whose long names
// are cut at that width: one more game and a 20 px resize, their times and
// the layouts they take (Chromium's LayoutCount), and how both grow with
// the rows.
// Usage: node e2e/bench.mjs [table]   (after the page is built; "table":
// the table's steps only)
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

import { isSafeNumber, LosslessNumber, parse, stringify } from 'lossless-json';

import { installBridge } from './bridge.mjs';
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
/** In the page (set up before its scripts): waits for the frames after the one that draws `rows` rows. */
function installSettle() {
  window.__settle = async (rows) => {
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    while (document.querySelectorAll('tr.element-row').length < rows) await frame();
    await frame();
    await frame();
  };
}

/** The built page with a stand-in for the shell's bridge, once its table is up. */
async function openPage(viewport = undefined) {
  const page = await browser.newPage(viewport ? { viewport } : {});
  await page.addInitScript(installBridge, { update: { available: false } });
  await page.addInitScript(installSettle);
  await page.goto(`${server.origin}/index.html`);
  await page.waitForSelector('app-match-list-table table');
  return page;
}

const tableOnly = process.argv[2] === 'table';
for (const [label, make] of tableOnly ? [] : cases) {
  const payloads = make();
  const samples = [];
  for (let run = 0; run < 5; run++) {
    const page = await openPage();
    samples.push(await page.evaluate(timeRows, payloads));
    await page.close();
  }
  samples.sort((a, b) => a - b);
  console.log(`${label.padEnd(30)} median ${samples[2].toFixed(1)} ms (min ${samples[0].toFixed(1)}, max ${samples[4].toFixed(1)})`);
}

/**
 * A 3v3 game with long names: the player's own in every game, the others
 * new in each game, so that every game brings names not measured before.
 */
function longNamesGame(i) {
  const game = parse(gamePayload('3v3'), undefined, (d) =>
    isSafeNumber(d) ? parseFloat(d) : new LosslessNumber(d),
  );
  const names = [
    'Commissar_Yarrick_of_Armageddon',
    'Librarian Aureus',
    `[GK] Brother-Captain Stern ${i}`,
    `Farseer_Idranael_of_Ulthwe_${i}`,
    'Tyranid_HiveMind',
    `Inquisitor_Coteaz_the_${i}th`,
  ];
  game.id = 1000000 + i;
  game.players.forEach((player, n) => {
    player.name = names[n];
  });
  return stringify(game, undefined, 2);
}

async function layoutCount(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return metrics.find((m) => m.name === 'LayoutCount').value;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/** One more game and a 20 px resize with `rows` rows: medians of `runs`. */
async function tableSteps(rows, runs = 5) {
  const page = await openPage({ width: 800, height: 600 });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  // The table's rows, all sent at once.
  const games = Array.from({ length: rows + runs }, (_, i) => longNamesGame(i));
  await page.evaluate((payloads) => payloads.forEach((p) => window.__quorvane_dispatch('new-game', p)), games.slice(0, rows - 1));
  await page.evaluate((n) => window.__settle(n), rows - 1);
  await page.evaluate(() => document.fonts.ready);
  const cut = await page.$$eval('.long.cut', (pieces) => pieces.length);
  const game = { ms: [], layouts: [] };
  for (let run = 0; run < runs; run++) {
    const before = await layoutCount(cdp);
    const ms = await page.evaluate(
      async ([payload, count]) => {
        const start = performance.now();
        window.__quorvane_dispatch('new-game', payload);
        await window.__settle(count);
        return performance.now() - start;
      },
      [games[rows - 1 + run], rows + run],
    );
    game.ms.push(ms);
    game.layouts.push((await layoutCount(cdp)) - before);
    // Back to `rows` rows for the next run: a page cannot drop a row, so
    // the runs measure rows .. rows + runs - 1 (within 5% of `rows`).
  }
  const resize = { ms: [], layouts: [] };
  for (let run = 0; run < runs; run++) {
    const width = run % 2 === 0 ? 820 : 800;
    const before = await layoutCount(cdp);
    const start = Date.now();
    await page.setViewportSize({ width, height: 600 });
    await page.evaluate(async (w) => {
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      while (window.innerWidth !== w) await frame();
      await frame();
      await frame();
    }, width);
    resize.ms.push(Date.now() - start);
    resize.layouts.push((await layoutCount(cdp)) - before);
  }
  await page.close();
  return { rows, cut, game: { ms: median(game.ms), layouts: median(game.layouts) }, resize: { ms: median(resize.ms), layouts: median(resize.layouts) } };
}

const small = await tableSteps(21);
const large = await tableSteps(201);
console.log('\n3v3 games with long names, 800 x 600 (medians of 5; a frame is about 16 ms of each time)');
console.log('rows  names cut   one more game           20 px resize');
for (const r of [small, large]) {
  console.log(
    `${String(r.rows).padStart(4)}  ${String(r.cut).padStart(9)}   ${r.game.ms.toFixed(0).padStart(6)} ms, ${String(r.game.layouts).padStart(2)} layouts   ${r.resize.ms.toFixed(0).padStart(6)} ms, ${String(r.resize.layouts).padStart(2)} layouts`,
  );
}
const ratio = (a, b) => (b === 0 ? 'n/a' : (a / b).toFixed(2));
console.log(
  `ratio 201/21 (rows x${ratio(201, 21)}): one more game ${ratio(large.game.ms, small.game.ms)}x the time, ${ratio(large.game.layouts, small.game.layouts)}x the layouts; resize ${ratio(large.resize.ms, small.resize.ms)}x the time, ${ratio(large.resize.layouts, small.resize.layouts)}x the layouts`,
);

await browser.close();
await server.close();
