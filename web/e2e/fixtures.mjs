// The "new-game" payloads the browser tests send: game records in the exact
// pretty form the back end's JSON writer produces. Every test loads them
// from here, so a generator built on the real writer can replace the files
// in one place.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { LosslessNumber, parse, stringify } from 'lossless-json';

const folder = join(dirname(fileURLToPath(import.meta.url)), 'fixtures');

/** The payload text of a fixture: "accepted", "send-failed", "markup-names" or "3v3". */
export function gamePayload(name) {
  return readFileSync(join(folder, `game-${name}.json`), 'utf8');
}

/**
 * The name sets of the layout tests, six names per game, team 0's three
 * first: "latin" (16 characters, as typical in league play, some with a
 * space), "chinese" (text that may break between any two characters, which
 * a name must not), "league" (a 31-character name and a clan tag with
 * spaces), "wide" (long names of up to 32 characters in wider characters:
 * Chinese, Japanese, emoji, Latin and Greek capitals), "rtl" (right-to-left
 * names, long and short, among left-to-right ones), "combining" (a name of
 * 16 characters written with combining marks, 21 code points, beside long
 * names in capitals), "spaces" (long names of several words, cut at some
 * widths right after a space), "blank" (names that draw no text: empty,
 * and spaces only, short and long) and "doubled-spaces" (long names whose
 * words are parted by two spaces, beside a name of ten one-letter words).
 */
export function playerNames() {
  return JSON.parse(readFileSync(join(folder, 'names.json'), 'utf8'));
}

/** The 3v3 fixture with other names (six, team 0's three first). */
export function threeVsThree(names) {
  const game = parse(gamePayload('3v3'));
  game.players.forEach((player, i) => {
    player.name = names[i];
  });
  return stringify(game, undefined, 2);
}

/**
 * The 3v3 fixture with `count` actions and a chat line every 100 actions,
 * written the way the back end writes a game (two-space pretty JSON, 64-bit
 * numbers exact): 30,000 actions make about 9 MB of text.
 */
export function withActions(count) {
  const game = parse(gamePayload('3v3'));
  const players = game.players;
  const number = (n) => new LosslessNumber(String(n));
  game.actions = Array.from({ length: count }, (_, i) => {
    const player = players[i % players.length];
    const data = Array.from({ length: 15 }, (_, b) => number((i * 7 + b * 31) % 256));
    data[0] = number([3, 5, 15, 50, 78][i % 5]);
    return { relic_id: player.relic_id, name: player.name, tick: number(8 * (i + 1)), data };
  });
  game.messages = Array.from({ length: Math.floor(count / 100) }, (_, i) => ({
    tick: number(800 * (i + 1)),
    sender: players[i % players.length].name,
    receiver: i % 3 === 1 ? 'team' : 'all',
    body: `message ${i + 1}`,
    player_id: players[i % players.length].id,
  }));
  return stringify(game, undefined, 2);
}
