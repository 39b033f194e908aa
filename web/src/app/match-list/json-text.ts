import { isLosslessNumber, isSafeNumber, LosslessNumber, parse, stringify } from 'lossless-json';

/**
 * Parses JSON text. Games carry 64-bit numbers (steam ids, match ids) that a
 * plain JSON.parse would round to the nearest double; such numbers are kept
 * as their digits instead (a LosslessNumber), all others become numbers.
 */
export function parseJson(text: string): unknown {
  return parse(text, undefined, (digits: string) =>
    isSafeNumber(digits) ? parseFloat(digits) : new LosslessNumber(digits),
  );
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
