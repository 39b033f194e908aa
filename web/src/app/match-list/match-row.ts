import { formatDuration } from './format-duration';
import { numberValue, parseJson } from './json-text';

/** One player of a received game, as far as the page reads it. */
export interface GamePlayer {
  name?: unknown;
  team?: unknown;
  status?: unknown;
  [key: string]: unknown;
}

/** The map of a received game, as far as the page reads it. */
export interface GameMap {
  path?: unknown;
  [key: string]: unknown;
}

/**
 * The parsed payload of one "new-game" event, as far as the page reads it.
 * The service keeps only these members (KEPT_MEMBERS) of a received game.
 */
export interface Game {
  id?: unknown;
  ticks?: unknown;
  date?: unknown;
  status?: unknown;
  map?: GameMap | null;
  players?: unknown;
  [key: string]: unknown;
}

/**
 * The members a row is built from. "map" and "players" are kept whole: the
 * detail shows them as received.
 */
export const KEPT_MEMBERS = ['id', 'ticks', 'date', 'status', 'map', 'players'] as const;

/** A game with only KEPT_MEMBERS, each as received; absent ones stay absent. */
export function keptMembers(payload: Game): Game {
  const game: Record<string, unknown> = {};
  for (const key of KEPT_MEMBERS) {
    if (Object.hasOwn(payload, key)) {
      game[key] = payload[key];
    }
  }
  return game as Game;
}

/**
 * A game's "status" text parsed as JSON (whatever value that gives), or
 * `{ error: text }` when the text is not JSON.
 */
export type UploadStatus = unknown;

/** One row of the match table; the key order shows in the detail JSON. */
export interface MatchRow {
  match_id: unknown;
  players: unknown;
  map: GameMap | null | undefined;
  duration: string;
  status: UploadStatus;
  played_at: unknown;
}

export function parseUploadStatus(status: unknown): UploadStatus {
  if (typeof status === 'string') {
    try {
      return parseJson(status);
    } catch {
      // Not JSON: kept as the error text below.
    }
  }
  return { error: status };
}

/** The league accepted the upload exactly when the status is `{ response: "ok", ... }`. */
export function isUploadAccepted(status: UploadStatus): boolean {
  return (
    typeof status === 'object' &&
    status !== null &&
    (status as Record<string, unknown>)['response'] === 'ok'
  );
}

export function toMatchRow(game: Game): MatchRow {
  return {
    match_id: game.id,
    players: game.players,
    map: game.map,
    duration: formatDuration(numberValue(game.ticks) ?? Number.NaN),
    status: parseUploadStatus(game.status),
    played_at: game.date,
  };
}
