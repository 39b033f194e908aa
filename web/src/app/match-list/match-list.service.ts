import { inject, Injectable } from '@angular/core';
import { distinctUntilChanged, map, Observable, scan, shareReplay, Subject } from 'rxjs';

import { BridgeEvent, QUORVANE_BRIDGE } from '../bridge';
import { parseJson, sameValue } from './json-text';
import { Game, keptMembers, MatchRow, toMatchRow } from './match-row';

/** Keeps the games that the back end has sent since the page started. */
@Injectable({ providedIn: 'root' })
export class MatchListService {
  /** Every received game is pushed here. */
  readonly _match = new Subject<Game>();

  /**
   * The accumulated list of games: a game with the same id as the one just
   * before it is dropped; all subscribers share one list and a new one gets
   * the latest list at once; when the last one leaves the list is dropped.
   */
  readonly _replays$: Observable<Game[]> = this._match.pipe(
    distinctUntilChanged((previous, current) => sameValue(previous.id, current.id)),
    scan((games: Game[], game: Game) => [...games, game], []),
    shareReplay({ bufferSize: 1, refCount: true }),
  );

  /** The table's rows, rebuilt for every new list. */
  readonly matchList$: Observable<MatchRow[]> = this._replays$.pipe(
    map((games) => games.map(toMatchRow)),
  );

  private readonly _bridge = inject(QUORVANE_BRIDGE);

  constructor() {
    this._bridge
      .listen('new-game', (event) => this.onNewGame(event))
      .catch((error: unknown) => console.error('Could not listen for new games:', error));
  }

  private onNewGame(event: BridgeEvent): void {
    let game: unknown;
    try {
      game = parseJson(event.payload);
    } catch (error) {
      console.error('Dropped a new game whose payload is not JSON:', error);
      return;
    }
    // Anything but an object would break the id check for every later game.
    if (typeof game !== 'object' || game === null || Array.isArray(game)) {
      console.error('Dropped a new game whose payload is not a JSON object');
      return;
    }
    // Only what the table and its detail show is kept: a game's actions and
    // messages are most of its payload and are dropped here.
    this._match.next(keptMembers(game as Game));
  }
}
