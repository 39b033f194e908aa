import { isLosslessNumber, isSafeNumber, LosslessNumber, parse, stringify } from 'lossless-json';

/** The third argument JSON.parse gives a reviver where the engine has it. */
interface ReviverContext {
  source?: string;
}

/**
 * Whether JSON.parse hands its reviver each number's source text (Chromium,
 * WebKit): then the engine's own parser keeps 64-bit numbers exactly.
 */
const HAS_SOURCE_TEXT = (() => {
  let seen = false;
  JSON.parse('1', (_key: string, value: unknown, context?: ReviverContext) => {
    seen = context?.source === '1';
    return value;
  });
  return seen;
})();

/**
 * The digits as a string of their own. WebKit's JSON.parse hands the reviver
 * a number's source as a slice of the whole payload, and lossless-json's
 * parser cuts it out with slice(); a kept slice keeps the payload alive with
 * it, so one 64-bit steam id would hold a game's 9 MB of actions.
 */
const ownCopy = (digits: string) => [...digits].join('');

const keepNumber = (digits: string) =>
  isSafeNumber(digits) ? parseFloat(digits) : new LosslessNumber(ownCopy(digits));

/** JSON.parse, with each number too long for a double kept as its digits. */
export function parseWithSourceText(text: string): unknown {
  return JSON.parse(text, (_key: string, value: unknown, context?: ReviverContext) =>
    typeof value === 'number' && context?.source !== undefined ? keepNumber(context.source) : value,
  );
}

/** The same result from lossless-json's own parser, for engines without source text. */
export function parseLossless(text: string): unknown {
  return parse(text, undefined, keepNumber);
}

/**
 * Parses JSON text. Games carry 64-bit numbers (steam ids, match ids) that a
 * plain JSON.parse would round to the nearest double; such numbers are kept
 * as their digits instead (a LosslessNumber), all others become numbers.
 * The engine's parser is used where it can do this: lossless-json's parser
 * takes about fifty times longer on a payload that carries a Base64 replay.
 */
export function parseJson(text: string): unknown {
  return HAS_SOURCE_TEXT ? parseWithSourceText(text) : parseLossless(text);
}

/** JSON text with a two-space indent; kept 64-bit numbers are written as received. */
export function toJsonText(value: unknown): string {
  return stringify(value, undefined, 2) ?? '';
}

/** The number a JSON value holds, or undefined when it holds none. */
export function numberValue(value: unknown): number | undefined {
  if (typeof value === 'number') {
    return value;
  }
  return isLosslessNumber(value) ? Number(value.value) : undefined;
}

/** Strict equality, with kept 64-bit numbers compared by their digits. */
export function sameValue(a: unknown, b: unknown): boolean {
  if (isLosslessNumber(a) && isLosslessNumber(b)) {
    return a.value === b.value;
  }
  return a === b;
}
