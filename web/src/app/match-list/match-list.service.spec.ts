import { TestBed } from '@angular/core/testing';
import { firstValueFrom, Subscription } from 'rxjs';

import { FakeBridge, gamePayload } from '../../testing/fake-bridge';
import { QUORVANE_BRIDGE } from '../bridge';
import { parseJson, toJsonText } from './json-text';
import { Game, MatchRow, toMatchRow } from './match-row';
import { MatchListService } from './match-list.service';

describe('MatchListService', () => {
  let bridge: FakeBridge;
  let service: MatchListService;
  let subscriptions: Subscription[];

  beforeEach(() => {
    bridge = new FakeBridge();
    TestBed.configureTestingModule({ providers: [{ provide: QUORVANE_BRIDGE, useValue: bridge }] });
    service = TestBed.inject(MatchListService);
    subscriptions = [];
  });

  afterEach(() => {
    subscriptions.forEach((s) => s.unsubscribe());
    vi.restoreAllMocks();
  });

  /** Subscribes to the games and returns every list it sees. */
  function watchGames(): Game[][] {
    const seen: Game[][] = [];
    subscriptions.push(service._replays$.subscribe((games) => seen.push(games)));
    return seen;
  }

  const ids = (games: Game[]) => games.map((g) => g.id);

  it('listens for "new-game" once, when created', () => {
    expect([...bridge.handlers.keys()]).toEqual(['new-game']);
    expect(bridge.handlers.get('new-game')).toHaveLength(1);
  });

  const repeatCases: [label: string, sent: number[], kept: number[]][] = [
    ['the first game always passes', [5], [5]],
    ['an id equal to the one just before is dropped', [5, 5, 5], [5]],
    ['the same id with another game between passes', [5, 6, 5], [5, 6, 5]],
    ['games are kept in the order of arrival', [3, 1, 2, 2, 3], [3, 1, 2, 3]],
  ];
  it.each(repeatCases)('%s', (_label, sent, kept) => {
    const seen = watchGames();
    sent.forEach((id) => bridge.emit('new-game', gamePayload({ id })));
    expect(ids(seen.at(-1)!)).toEqual(kept);
    // One new list per game that passed, each a new array.
    expect(seen).toHaveLength(kept.length);
    expect(new Set(seen).size).toBe(seen.length);
  });

  it('compares 64-bit ids by all their digits', () => {
    const seen = watchGames();
    const withId = (digits: string) => gamePayload({}).replace('"id": 1,', `"id": ${digits},`);
    // Both round to the same double.
    bridge.emit('new-game', withId('18446744073709551615'));
    bridge.emit('new-game', withId('18446744073709551615'));
    bridge.emit('new-game', withId('18446744073709551614'));
    expect(seen.at(-1)!.map((g) => String(g.id))).toEqual(['18446744073709551615', '18446744073709551614']);
  });

  it('keeps only the members a row is built from, "map" and "players" whole', () => {
    const seen = watchGames();
    const rows: MatchRow[][] = [];
    subscriptions.push(service.matchList$.subscribe((r) => rows.push(r)));
    const payload = gamePayload({
      actions: [{ relic_id: 1, name: 'Alpha', tick: 8, data: [3, 0, 7] }],
      messages: [{ tick: 8, sender: 'Alpha', receiver: 'all', body: 'gl', player_id: 0 }],
      replay: 'RE9XMl9SRUM=',
      game: { name: 'Ranked 1v1' },
    }).replace('"name": "Alpha",', '"name": "Alpha", "steam_id": 76561198000000001,');
    bridge.emit('new-game', payload);
    const game = seen.at(-1)![0];
    expect(Object.keys(game)).toEqual(['id', 'ticks', 'date', 'status', 'map', 'players']);
    const whole = parseJson(payload) as Game;
    expect(game.map).toEqual(whole.map);
    expect(game.players).toEqual(whole.players);
    expect(toJsonText(rows.at(-1)![0])).toBe(toJsonText(toMatchRow(whole)));
    expect(toJsonText(rows.at(-1)![0])).toContain('"steam_id": 76561198000000001');

    // A member the payload lacks stays absent, as it was.
    bridge.emit('new-game', gamePayload({ id: 2, map: undefined }));
    expect(Object.keys(seen.at(-1)![1])).toEqual(['id', 'ticks', 'date', 'status', 'players']);
  });

  it('shares one accumulation and replays the latest list to a late subscriber', async () => {
    const first = watchGames();
    bridge.emit('new-game', gamePayload({ id: 1 }));
    bridge.emit('new-game', gamePayload({ id: 2 }));
    const late = watchGames();
    expect(late).toHaveLength(1);
    expect(late[0]).toBe(first.at(-1));
    bridge.emit('new-game', gamePayload({ id: 3 }));
    expect(late.at(-1)).toBe(first.at(-1));
    expect(ids(await firstValueFrom(service._replays$))).toEqual([1, 2, 3]);
  });

  it('starts from an empty list once every subscriber has left', () => {
    const before = watchGames();
    bridge.emit('new-game', gamePayload({ id: 1 }));
    expect(before).toHaveLength(1);
    subscriptions.forEach((s) => s.unsubscribe());
    bridge.emit('new-game', gamePayload({ id: 2 })); // nobody listens: lost
    const after = watchGames();
    expect(after).toEqual([]);
    bridge.emit('new-game', gamePayload({ id: 1 }));
    expect(ids(after.at(-1)!)).toEqual([1]);
  });

  it('rebuilds every row for every new list', () => {
    const rows: unknown[][] = [];
    subscriptions.push(service.matchList$.subscribe((r) => rows.push(r)));
    bridge.emit('new-game', gamePayload({ id: 1 }));
    bridge.emit('new-game', gamePayload({ id: 2, ticks: 10 }));
    expect(rows).toHaveLength(2);
    expect(rows[1]).toHaveLength(2);
    expect(rows[1][0]).not.toBe(rows[0][0]);
    expect(rows[1][0]).toEqual(rows[0][0]);
    expect(rows[1][1]).toMatchObject({ match_id: 2, duration: '00:01' });
  });

  const badPayloads: [label: string, payload: string][] = [
    ['text that is not JSON', '{"id": 1,'],
    ['an empty text', ''],
    ['JSON null', 'null'],
    ['a JSON number', '42'],
    ['a JSON list', '[{"id": 1}]'],
  ];
  it.each(badPayloads)('reports %s to the console and keeps listening', (_label, payload) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const seen = watchGames();
    bridge.emit('new-game', gamePayload({ id: 1 }));
    expect(() => bridge.emit('new-game', payload)).not.toThrow();
    bridge.emit('new-game', gamePayload({ id: 2 }));
    expect(error).toHaveBeenCalledTimes(1);
    expect(ids(seen.at(-1)!)).toEqual([1, 2]);
    expect(bridge.handlers.get('new-game')).toHaveLength(1);
  });

  it('reports a bridge that cannot listen to the console', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const broken = new FakeBridge();
    broken.listen = () => Promise.reject('no window');
    TestBed.resetTestingModule();
    TestBed.configureTestingModule({ providers: [{ provide: QUORVANE_BRIDGE, useValue: broken }] });
    TestBed.inject(MatchListService);
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith(expect.any(String), 'no window'));
  });
});
