// Browser tests of the built page (dist/quorvane): Debian's Chromium driven by
// playwright-core, with a stand-in for the shell bridge that delivers
// "new-game" events the way the shell does (window.__quorvane_dispatch).
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { after, afterEach, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

import { isSafeNumber, LosslessNumber, parse, stringify } from 'lossless-json';
import { chromium } from 'playwright-core';

import { installBridge } from './bridge.mjs';
import { gamePayload, playerNames, threeVsThree, withActions } from './fixtures.mjs';
import { checkLayout } from './layout-check.mjs';
import { servePage } from './serve.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const dist = resolve(process.env.QUORVANE_DIST ?? join(here, '..', '..', 'dist', 'quorvane'));
const artifacts = join(here, 'artifacts');

const parseJson = (text) =>
  parse(text, undefined, (d) => (isSafeNumber(d) ? parseFloat(d) : new LosslessNumber(d)));

/** The detail text the page must show for a payload. */
function expectedDetail(payload, duration) {
  const game = parseJson(payload);
  let status;
  try {
    status = parseJson(game.status);
  } catch {
    status = { error: game.status };
  }
  const row = {
    match_id: game.id,
    players: game.players,
    map: game.map,
    duration,
    status,
    played_at: game.date,
  };
  return stringify(row, undefined, 2);
}

/** The name sets (see playerNames), shared with the real window's test. */
const {
  latin: LATIN_NAMES,
  chinese: CHINESE_NAMES,
  league: LEAGUE_NAMES,
  wide: WIDE_NAMES,
  rtl: RTL_NAMES,
  combining: COMBINING_NAMES,
  spaces: SPACES_NAMES,
  blank: BLANK_NAMES,
  'doubled-spaces': DOUBLED_SPACES_NAMES,
} = playerNames();

describe('the built page', { concurrency: false }, () => {
  let browser;
  let server;
  // Texts that a test lets the page fetch, by path.
  let served = () => undefined;
  // What the page's font files wait for: milliseconds, or a promise that
  // releaseFonts settles.
  let fontDelay = 0;
  let releaseFonts = () => {};

  before(async () => {
    assert.ok(existsSync(join(dist, 'index.html')), `no built page in ${dist}`);
    server = await servePage(
      dist,
      (path) => served(path),
      (path) => (path.endsWith('.woff2') ? fontDelay : 0),
    );
    browser = await chromium.launch({
      executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--no-first-run',
        '--js-flags=--expose-gc',
      ],
    });
  });

  afterEach(() => {
    releaseFonts();
    fontDelay = 0;
  });

  after(async () => {
    await browser?.close();
    await server?.close();
  });

  /** Opens the page with a bridge configured by `config`; waits until it listens. */
  async function openPage(
    config = { update: { available: false } },
    viewport = { width: 800, height: 600 },
    init = undefined,
  ) {
    const page = await browser.newPage({ viewport });
    if (init) await page.addInitScript(init);
    const requests = [];
    const errors = [];
    page.on('request', (r) => requests.push(r.url()));
    page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.addInitScript(installBridge, config);
    // Up once its table is and it listens, the fonts possibly still on their way.
    await page.goto(`${server.origin}/index.html`, { waitUntil: 'domcontentloaded' });
    await page.waitForSelector('app-match-list-table table');
    await page.waitForFunction(() => window.__calls.includes('listen:new-game'));
    const send = (payload) =>
      page.evaluate((p) => window.__quorvane_dispatch('new-game', p), payload);
    const rows = () =>
      page.$$eval('tr.element-row', (trs) =>
        trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent.trim())),
      );
    return { page, requests, errors, send, rows };
  }

  it('starts with the header row only, asks once for an update and needs no network', async () => {
    const { page, requests, errors, send } = await openPage();
    assert.equal(await page.title(), 'Quorvane');
    const headers = await page.$$eval('th', (ths) => ths.map((th) => th.textContent));
    assert.deepEqual(headers, ['Match ID', 'Players', 'Map', 'Duration', 'Uploaded', 'Played at', '\u00a0']);
    assert.equal(await page.locator('tbody tr').count(), 0);
    await page.waitForFunction(() => window.__calls.includes('app_version'));
    const calls = await page.evaluate(() => window.__calls);
    assert.deepEqual([...calls].sort(), ['app_version', 'check_update', 'listen:new-game']);
    assert.ok(calls.indexOf('check_update') < calls.indexOf('app_version'));
    assert.equal(await page.locator('mat-snack-bar-container').count(), 0);

    await send(gamePayload('accepted'));
    await page.waitForSelector('tr.element-row');
    // The fonts ship with the page: the icons draw as glyphs, not as their names.
    const families = await page.evaluate(async () => {
      await document.fonts.ready;
      return [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family);
    });
    assert.ok(families.some((f) => f.includes('Material Icons')), `loaded: ${families}`);
    assert.ok(families.some((f) => f.includes('Roboto')), `loaded: ${families}`);
    const iconWidth = await page.$eval('button[aria-label="expand row"] mat-icon', (i) => i.getBoundingClientRect().width);
    assert.ok(iconWidth <= 24, `icon is ${iconWidth}px wide`);
    assert.deepEqual(requests.filter((url) => !url.startsWith(server.origin)), []);
    assert.deepEqual(errors, []);
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, 'match-list.png') });
    await page.close();
  });

  it('adds rows in the order of arrival and drops a repeated id', async () => {
    const { page, send, rows } = await openPage();
    for (const name of ['accepted', 'accepted', 'send-failed', 'accepted']) {
      await send(gamePayload(name));
    }
    await page.waitForFunction(() => document.querySelectorAll('tr.element-row').length === 3);
    const trophy = '\u{1F3C6}';
    const skull = '\u2620';
    const accepted = ['48213377', `Brother Vael${trophy}vs.${skull}Ørk Gitz`, '2p_angel_forest', '20:34', 'check', '2024-05-01 21:14', 'keyboard_arrow_down'];
    const failed = ['48213378', `Farseer Ilyth, ${skull}vs.${trophy}Hive Mind`, '3p_hive_city', '10:05', 'warning', '2024-05-01 21:40', 'keyboard_arrow_down'];
    // Cell texts without the template's white space.
    const squeeze = (cells) => cells.map((c) => c.replace(/\s+/g, ''));
    assert.deepEqual((await rows()).map(squeeze), [accepted, failed, accepted].map(squeeze));
    await page.close();
  });

  it('opens a row to show its data as JSON and closes it on a new game', async () => {
    const { page, send } = await openPage();
    await send(gamePayload('accepted'));
    await send(gamePayload('send-failed'));
    await page.waitForFunction(() => document.querySelectorAll('tr.element-row').length === 2);
    await page.locator('tr.element-row').nth(1).click();
    await page.waitForSelector('tr.element-row.expanded-row');
    const detail = page.locator('tr.detail-row').nth(1).locator('pre');
    await detail.waitFor({ state: 'visible' });
    assert.equal(await detail.textContent(), expectedDetail(gamePayload('send-failed'), '10:05'));
    assert.match(await detail.textContent(), /"steam_id": 76561198000000004,/);
    assert.equal(await page.locator('tr.element-row').nth(1).locator('mat-icon').last().textContent(), 'keyboard_arrow_up');

    await send(gamePayload('markup-names'));
    await page.waitForFunction(() => document.querySelectorAll('tr.element-row').length === 3);
    assert.equal(await page.locator('tr.expanded-row').count(), 0);
    await page.close();
  });

  const small = { width: 800, height: 600 };
  const wide = { width: 1280, height: 800 };
  const wider = { width: 1900, height: 1000 };
  // Where every name must be shown whole (`whole`), and where only names of
  // up to 16 characters must be, the others cut only as far as the window
  // makes it.
  const fitCases = [
    ['six 16-character names', small, LATIN_NAMES, false, 'match-list-3v3.png'],
    ['Chinese names', small, CHINESE_NAMES, false],
    ['league names', small, LEAGUE_NAMES, false, 'match-list-3v3-long-800.png'],
    ['league names, the long ones last in their teams', small, [1, 2, 0, 4, 5, 3].map((i) => LEAGUE_NAMES[i]), false],
    ['long names in wider characters', small, WIDE_NAMES, false, 'match-list-3v3-wide-800.png'],
    ['right-to-left names', small, RTL_NAMES, false, 'match-list-3v3-rtl-800.png'],
    ['16 characters with combining marks beside long capitals', small, COMBINING_NAMES, false],
    ['long names of several words', small, SPACES_NAMES, false],
    ['names that draw no text', small, BLANK_NAMES, false],
    // Where WebKit gives the map column a 64th of a pixel less than its
    // first line ("6p_temple_").
    ['long names with doubled spaces', { width: 899, height: 600 }, DOUBLED_SPACES_NAMES, false],
    ['six 16-character names', wide, LATIN_NAMES, true],
    ['league names', wide, LEAGUE_NAMES, true, 'match-list-3v3-long-1280.png'],
    ['long names of several words', wide, SPACES_NAMES, true],
    ['league names', wider, LEAGUE_NAMES, true, 'match-list-3v3-long-1900.png'],
    ['long names in wider characters', wider, WIDE_NAMES, true, 'match-list-3v3-wide-1900.png'],
    ['right-to-left names', wider, RTL_NAMES, true],
    ['names that draw no text', wider, BLANK_NAMES, true],
  ];
  for (const [label, viewport, names, whole, screenshot] of fitCases) {
    it(`fits a 3v3 game into a ${viewport.width} x ${viewport.height} window: ${label}${whole ? ', all whole' : ''}`, async () => {
      const { page, send } = await openPage(undefined, viewport);
      // Beside a 1v1 game and a failed upload, whose detail holds a long line.
      for (const payload of [gamePayload('accepted'), threeVsThree(names), gamePayload('send-failed')]) {
        await send(payload);
      }
      await page.waitForFunction(() => document.querySelectorAll('tr.element-row').length === 3);
      // Checked once the page has settled (checkLayout waits for it).
      const { layout, faults } = await page.evaluate(checkLayout, { names, whole });
      const widths = layout.names.map((n) => (n.cut ? `${n.name} ${n.shown} of ${n.full} px` : `${n.name} ${n.full} px`));
      console.log(`# ${viewport.width} px, ${label}: ${widths.join('; ')}`);
      assert.deepEqual(layout.viewport, viewport);
      assert.deepEqual(faults, []);
      // Latin names of 16 characters in mixed case fit the narrowest a long
      // name gets, so a long name is never cut to less than they show.
      if (names === LATIN_NAMES) {
        for (const name of layout.names) assert.ok(name.full <= layout.narrowest, `${name.name}: ${name.full} of ${layout.narrowest} px`);
      }
      if (screenshot) {
        mkdirSync(artifacts, { recursive: true });
        await page.screenshot({ path: join(artifacts, screenshot) });
      }
      await page.close();
    });
  }

  // The rules on faults that the page does not make, with a style added:
  // a cell that draws the framework's ellipsis and gets a 64th of a pixel
  // less than its widest piece, the last one ("emperor", whose end margin
  // the column counts), which WebKit shows cut; the same without the
  // ellipsis, which the page's cells draw whole in their padding; and a long
  // name's piece that is never laid out, whose wait the rules end.
  const short = 'td.mat-column-map { width: 0 } td.mat-column-map app-map-cell { margin-inline-end: -0.015625px }';
  const ruleCases = [
    ['a cell drawing an ellipsis, a 64th of a pixel short', `${short} td.mat-column-map { text-overflow: ellipsis !important }`,
      [/^a cell cut off: \{"column":"map","text":"6p_temple_of_the_emperor","edge":"content","over":0\.015625\}$/]],
    ['a cell without one, a 64th of a pixel short', short, []],
    ['a long name never laid out', `.player.long[title="${LEAGUE_NAMES[0]}"] { display: none }`,
      [/^names still to be fitted: \["Commissar_Yarrick_of_Armageddon"\]$/,
        /^a name not drawn: \{"name":"Commissar_Yarrick_of_Armageddon"/,
        /^a name cut off by its box: \{"name":"Commissar_Yarrick_of_Armageddon"/]],
  ];
  for (const [label, style, expected] of ruleCases) {
    it(`the layout rules report what they must: ${label}`, async () => {
      const { page, send } = await openPage();
      await page.addStyleTag({ content: style });
      for (const payload of [gamePayload('accepted'), threeVsThree(LEAGUE_NAMES), gamePayload('send-failed')]) {
        await send(payload);
      }
      await page.waitForFunction(() => document.querySelectorAll('tr.element-row').length === 3);
      const { faults } = await page.evaluate(checkLayout, { names: LEAGUE_NAMES });
      assert.equal(faults.length, expected.length, faults.join('\n'));
      faults.forEach((f, i) => assert.match(f, expected[i]));
      await page.close();
    });
  }

  it('fits the names to the fonts in the same task as they arrive, not a frame later', async () => {
    fontDelay = new Promise((resolve) => {
      releaseFonts = resolve;
    });
    const { page, send } = await openPage(undefined, small);
    for (const payload of [gamePayload('accepted'), threeVsThree(RTL_NAMES), gamePayload('send-failed')]) {
      await send(payload);
    }
    await page.waitForFunction(() => document.querySelectorAll('tr.element-row').length === 3);
    // By the frames after the rows, the names are fitted in fallback fonts.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    assert.equal(await page.evaluate(() => document.fonts.status), 'loading');
    // Checked in a callback for the fonts registered after the page's own,
    // and no later: before any frame after their arrival.
    const atArrival = page.evaluate(
      `(() => { const check = ${checkLayout}; ` +
        `return document.fonts.ready.then(() => check(${JSON.stringify({ names: RTL_NAMES, wait: false })})); })()`,
    );
    await page.evaluate(() => 0); // the callback is registered by now
    releaseFonts();
    const arrived = await atArrival;
    assert.deepEqual(arrived.faults, []);
    const settled = await page.evaluate(checkLayout, { names: RTL_NAMES });
    assert.deepEqual(settled.faults, []);
    const shown = ({ layout }) => layout.names.map((name) => name.shownText);
    assert.deepEqual(shown(arrived), shown(settled));
    await page.close();
  });

  it("keeps a 1v1 game's row on one line, at 800 px as in a wider window", async () => {
    for (const viewport of [small, wide]) {
      const { page, send } = await openPage(undefined, viewport);
      await send(gamePayload('accepted'));
      await page.waitForSelector('tr.element-row');
      const { layout } = await page.evaluate(checkLayout, { names: [] });
      assert.deepEqual(layout.rowLines, [[1, 1, 1, 1, 1, 1, 1]], `at ${viewport.width} px`);
      await page.close();
    }
  });

  /** Runs in the page before its scripts: JSON.parse without the source text of numbers. */
  function hideSourceText() {
    const parse = JSON.parse;
    JSON.parse = function (text, reviver) {
      if (typeof reviver !== 'function') return parse(text);
      return parse(text, function (key, value) {
        return reviver.call(this, key, value);
      });
    };
  }

  const parserCases = [
    ["the engine's parser", undefined],
    ['the fallback parser, where JSON.parse gives no source text', hideSourceText],
  ];
  for (const [label, init] of parserCases) {
    it(`keeps only what it shows: 20 games of 30,000 actions add at most 2 MB of heap each (${label})`, async () => {
      const { page, errors, rows } = await openPage(undefined, undefined, init);
      const cdp = await page.context().newCDPSession(page);
      const heapAfterGc = async () => {
        await page.evaluate(() => {
          window.gc();
          window.gc();
        });
        return (await cdp.send('Runtime.getHeapUsage')).usedSize;
      };
      const payload = withActions(30000);
      assert.ok(payload.length > 8e6, `payload of ${payload.length} characters`);
      const games = 20;
      const withId = (i) => payload.replace('"id": 1048213380,', `"id": ${1048213380 + i},`);
      // The page fetches the payload (a text handed over as an argument of
      // page.evaluate stays in the heap with the evaluated script) and gives
      // it its id: that makes it a string of the script heap, as the shell's
      // event is, where a slice that the page kept would keep the whole text.
      served = (path) => (path === '/e2e/game' ? payload : undefined);
      const before = await heapAfterGc();
      for (let i = 0; i < games; i++) {
        await page.evaluate(async (id) => {
          const text = await (await fetch('/e2e/game')).text();
          window.__quorvane_dispatch('new-game', text.replace('"id": 1048213380,', `"id": ${id},`));
        }, 1048213380 + i);
        await page.waitForFunction((n) => document.querySelectorAll('tr.element-row').length === n, i + 1);
      }
      const grown = (await heapAfterGc()) - before;
      console.log(`# ${label}: heap grew by ${(grown / 1048576).toFixed(2)} MiB for ${games} games`);
      assert.ok(grown <= games * 2 * 1048576, `heap grew by ${(grown / 1048576).toFixed(1)} MiB`);

      const trophy = '\u{1F3C6}';
      const skull = '\u2620';
      const teams = [LATIN_NAMES.slice(0, 3).join(', '), LATIN_NAMES.slice(3).join(', ')];
      const players = `${teams[0]}${trophy}vs.${skull}${teams[1]}`;
      const squeeze = (cells) => cells.map((c) => c.replace(/\s+/g, ''));
      assert.deepEqual(
        squeeze((await rows()).at(-1)),
        squeeze(['1048213399', players, '6p_temple_of_the_emperor', '35:17', 'check', '2024-05-01 22:05',
          'keyboard_arrow_down']),
      );
      await page.locator('tr.element-row').last().click();
      const detail = page.locator('tr.detail-row').last().locator('pre');
      await detail.waitFor({ state: 'visible' });
      assert.equal(await detail.textContent(), expectedDetail(withId(games - 1), '35:17'));
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  it('shows markup in replay texts as text', async () => {
    const { page, send, rows } = await openPage();
    await send(gamePayload('markup-names'));
    await page.waitForSelector('tr.element-row');
    await page.locator('tr.element-row').click();
    await page.locator('tr.detail-row pre').waitFor({ state: 'visible' });
    const [cells] = await rows();
    // Both names are long: cut at this width, whole in their tooltips.
    assert.match(cells[1], /^<img src=x onerror.*<script>window\.__x/);
    const titles = await page.$$eval('td.mat-column-players .long', (pieces) => pieces.map((p) => p.title));
    assert.deepEqual(titles, ['<img src=x onerror="window.__xss=1">', '<script>window.__xss=2</script>']);
    assert.equal(cells[2], '<svg onload="window.__xss=4">');
    assert.equal(cells[4], 'warning');
    assert.equal(cells[5], '2024-05-02 <b>08:00</b>');
    assert.equal(await page.locator('tr.detail-row pre').textContent(), expectedDetail(gamePayload('markup-names'), '00:01'));
    assert.equal(await page.locator('app-root img, app-root script, app-root svg, app-root b').count(), 0);
    assert.equal(await page.evaluate(() => window.__xss), undefined);
    await page.close();
  });

  it('reports a payload that is not JSON to the console and keeps listening', async () => {
    const { page, errors, send, rows } = await openPage();
    await send('{"id": 1, "players": [');
    await send(gamePayload('accepted'));
    await page.waitForSelector('tr.element-row');
    assert.equal((await rows()).length, 1);
    assert.equal(errors.length, 1, errors.join('\n'));
    await page.close();
  });

  it('offers a published update and installs it when "Update" is clicked', async () => {
    const update = { available: true, version: '1.1.0', body: 'Faster uploads', date: '2024-06-01T00:00:00Z' };
    const { page } = await openPage({ update });
    const bar = page.locator('mat-snack-bar-container');
    await bar.waitFor();
    assert.match(await bar.textContent(), /Update available \(1\.0\.0 -> 1\.1\.0\): Faster uploads/);
    assert.ok(!(await page.evaluate(() => window.__calls)).includes('install_update'));
    await bar.getByRole('button', { name: 'Update' }).click();
    await page.waitForFunction(() => window.__calls.includes('relaunch'));
    assert.deepEqual(await page.evaluate(() => window.__calls.slice(-2)), ['install_update', 'relaunch']);
    await page.close();
  });

  it('reports a failed installation with its error', async () => {
    const update = { available: true, version: '1.1.0', body: 'notes', date: '2024-06-01T00:00:00Z' };
    const { page } = await openPage({ update, installError: 'signature mismatch' });
    await page.locator('mat-snack-bar-container').getByRole('button', { name: 'Update' }).click();
    const failed = page.locator('mat-snack-bar-container', { hasText: 'Update failed: signature mismatch' });
    await failed.waitFor();
    assert.ok((await failed.textContent()).includes('Dismiss'));
    assert.ok(!(await page.evaluate(() => window.__calls)).includes('relaunch'));
    await page.close();
  });
});
