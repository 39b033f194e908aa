/** Names of up to this many characters are always shown whole. */
export const WHOLE_NAME_LENGTH = 16;

/**
 * A longer name is shown whole up to this many characters and is cut to at
 * most this many beyond: its first characters are measured one prefix at a
 * time, and a name read from a game file may be of any length.
 */
export const MOST_SHOWN_CHARACTERS = 64;

/** The UTF-16 units that the characters shown of a name may take at most. */
const MOST_SHOWN_UNITS = 512;

let segmenter: Intl.Segmenter | null | undefined;

function graphemes(text: string): Iterable<{ index: number; segment: string }> {
  if (segmenter === undefined) {
    segmenter =
      typeof Intl !== 'undefined' && 'Segmenter' in Intl
        ? new Intl.Segmenter(undefined, { granularity: 'grapheme' })
        : null;
  }
  if (segmenter) return segmenter.segment(text);
  // Without a segmenter: code points, the nearest the language offers.
  return (function* () {
    let index = 0;
    for (const segment of text) {
      yield { index, segment };
      index += segment.length;
    }
  })();
}

/**
 * The ends (UTF-16 offsets) of a text's first user-perceived characters
 * (grapheme clusters), at most `limit` of them, and whether the text holds
 * more than those.
 */
export function characterEnds(text: string, limit: number): { ends: number[]; more: boolean } {
  const ends: number[] = [];
  for (const { index, segment } of graphemes(text)) {
    if (ends.length === limit) return { ends, more: true };
    ends.push(index + segment.length);
  }
  return { ends, more: false };
}

/**
 * The parts of a long name that may be shown: the ends of its first
 * characters up to MOST_SHOWN_CHARACTERS (and MOST_SHOWN_UNITS), and
 * whether there is more of it beyond them.
 */
export function shownEnds(text: string): { ends: number[]; more: boolean } {
  const { ends, more } = characterEnds(text, MOST_SHOWN_CHARACTERS);
  const within = ends.filter((end) => end <= MOST_SHOWN_UNITS);
  return { ends: within, more: more || within.length < ends.length };
}

/** More than WHOLE_NAME_LENGTH user-perceived characters. */
export function isLongName(text: string): boolean {
  return characterEnds(text, WHOLE_NAME_LENGTH).more;
}

/**
 * Whether the text's first `end` UTF-16 units end in white space: a cut
 * is never made there, so that the ellipsis follows the last letter shown.
 */
export function endsInSpace(text: string, end: number): boolean {
  // The last two units hold the last code point, whatever its plane.
  return /\s$/u.test(text.slice(Math.max(0, end - 2), end));
}
