// Browser tests of the built page (dist/quorvane): Debian's Chromium driven by
// playwright-core, with a stand-in for the shell bridge that delivers
// "new-game" events the way the shell does (window.__quorvane_dispatch).
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

import { isSafeNumber, LosslessNumber, parse, stringify } from 'lossless-json';
import { chromium } from 'playwright-core';

import { gamePayload } from './fixtures.mjs';
import { servePage } from './serve.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const dist = resolve(process.env.QUORVANE_DIST ?? join(here, '..', '..', 'dist', 'quorvane'));
const artifacts = join(here, 'artifacts');

/** Runs in the page before its scripts, standing in for the shell's bridge. */
function installBridge(config) {
  const handlers = new Map();
  window.__calls = [];
  window.__quorvane_dispatch = (event, payload) => {
    for (const handler of handlers.get(event) ?? []) handler({ event, payload });
  };
  const answers = {
    check_update: () => Promise.resolve(config.update),
    app_version: () => Promise.resolve('1.0.0'),
    install_update: () =>
      config.installError ? Promise.reject(config.installError) : Promise.resolve(null),
    relaunch: () => new Promise(() => {}),
  };
  window.quorvane = {
    listen(event, handler) {
      window.__calls.push(`listen:${event}`);
      const list = handlers.get(event) ?? [];
      list.push(handler);
      handlers.set(event, list);
      return Promise.resolve(() => list.splice(list.indexOf(handler), 1));
    },
    invoke(command) {
      window.__calls.push(command);
      const answer = answers[command];
      return answer ? answer() : Promise.reject(`unknown command ${command}`);
    },
  };
}

const parseJson = (text) =>
  parse(text, undefined, (d) => (isSafeNumber(d) ? parseFloat(d) : new LosslessNumber(d)));

/** The detail text the page must show for a fixture. */
function expectedDetail(name, duration) {
  const game = parseJson(gamePayload(name));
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

describe('the built page', { concurrency: false }, () => {
  let browser;
  let server;

  before(async () => {
    assert.ok(existsSync(join(dist, 'index.html')), `no built page in ${dist}`);
    server = await servePage(dist);
    browser = await chromium.launch({
      executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--no-first-run',
      ],
    });
  });

  after(async () => {
    await browser?.close();
    await server?.close();
  });

  /** Opens the page with a bridge configured by `config`; waits until it listens. */
  async function openPage(config = { update: { available: false } }) {
    const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
    const requests = [];
    const errors = [];
    page.on('request', (r) => requests.push(r.url()));
    page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.addInitScript(installBridge, config);
    await page.goto(`${server.origin}/index.html`);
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
    assert.equal(await detail.textContent(), expectedDetail('send-failed', '10:05'));
    assert.match(await detail.textContent(), /"steam_id": 76561198000000004,/);
    assert.equal(await page.locator('tr.element-row').nth(1).locator('mat-icon').last().textContent(), 'keyboard_arrow_up');

    await send(gamePayload('markup-names'));
    await page.waitForFunction(() => document.querySelectorAll('tr.element-row').length === 3);
    assert.equal(await page.locator('tr.expanded-row').count(), 0);
    await page.close();
  });

  it('shows markup in replay texts as text', async () => {
    const { page, send, rows } = await openPage();
    await send(gamePayload('markup-names'));
    await page.waitForSelector('tr.element-row');
    await page.locator('tr.element-row').click();
    await page.locator('tr.detail-row pre').waitFor({ state: 'visible' });
    const [cells] = await rows();
    assert.match(cells[1], /<img src=x onerror="window.__xss=1">/);
    assert.match(cells[1], /<script>window.__xss=2<\/script>/);
    assert.equal(cells[2], '<svg onload="window.__xss=4">');
    assert.equal(cells[4], 'warning');
    assert.equal(cells[5], '2024-05-02 <b>08:00</b>');
    assert.equal(await page.locator('tr.detail-row pre').textContent(), expectedDetail('markup-names', '00:01'));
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
