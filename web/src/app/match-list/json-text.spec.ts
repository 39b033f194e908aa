import { isLosslessNumber } from 'lossless-json';

import { parseJson, parseLossless, parseWithSourceText, sameValue, toJsonText } from './json-text';

describe('parseJson', () => {
  const texts: [label: string, text: string][] = [
    ['small numbers', '{"id": 48213377, "ticks": 0, "ratio": 0.5, "neg": -3}'],
    ['64-bit numbers', '{"steam_id": 76561198000000001, "id": 18446744073709551615}'],
    ['nested lists and objects', '{"a": [1, [2, {"b": 9007199254740993}]], "c": {}, "d": []}'],
    ['texts and literals', '{"s": "x\\u0001\\"y\\"", "t": true, "f": false, "n": null}'],
    ['a bare number', '9007199254740993'],
  ];

  it('runs on an engine that hands the reviver the source text', () => {
    // Both Chromium and WebKitGTK do; the fallback parser is for others.
    expect(parseWithSourceText('18446744073709551615')).toEqual(parseLossless('18446744073709551615'));
    expect(isLosslessNumber(parseJson('18446744073709551615'))).toBe(true);
  });

  it.each(texts)('gives the same value with both parsers: %s', (_label, text) => {
    expect(parseWithSourceText(text)).toEqual(parseLossless(text));
  });

  it('writes a pretty text back unchanged, every digit kept', () => {
    const pretty = [
      '{',
      '  "id": 18446744073709551615,',
      '  "players": [',
      '    {',
      '      "steam_id": 76561198000000001,',
      '      "name": "\\u0001 \\"Ø\\"",',
      '      "team": 0',
      '    }',
      '  ],',
      '  "messages": [],',
      '  "dev": null',
      '}',
    ].join('\n');
    expect(toJsonText(parseJson(pretty))).toBe(pretty);
  });

  it.each(['', '{"id": 1,', 'ok', '{"a": 1} x'])('rejects %j like JSON.parse', (text) => {
    expect(() => parseWithSourceText(text)).toThrow();
    expect(() => parseLossless(text)).toThrow();
  });

  it('compares kept numbers by their digits', () => {
    const [a, b, c] = parseJson('[18446744073709551615, 18446744073709551615, 18446744073709551614]') as unknown[];
    expect(sameValue(a, b)).toBe(true);
    expect(sameValue(a, c)).toBe(false);
    expect(sameValue(1, 1)).toBe(true);
    expect(sameValue(1, '1')).toBe(false);
  });
});
