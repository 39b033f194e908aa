import { TestBed } from '@angular/core/testing';
import { firstValueFrom, Subscription } from 'rxjs';

import { FakeBridge, gamePayload } from '../../testing/fake-bridge';
import { QUORVANE_BRIDGE } from '../bridge';
import { Game } from './match-row';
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
