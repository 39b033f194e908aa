import { formatDuration } from './format-duration';
import { isUploadAccepted, parseUploadStatus, toMatchRow } from './match-row';

describe('formatDuration', () => {
  const cases: [ticks: number, text: string][] = [
    [0, '00:00'],
    [9, '00:00'],
    [10, '00:01'],
    [600, '01:00'],
    [6050, '10:05'],
    [36000, '60:00'],
    [60000, '100:00'],
  ];
  it.each(cases)('%i ticks give %s', (ticks, text) => {
    expect(formatDuration(ticks)).toBe(text);
  });
});

describe('upload status', () => {
  const cases: [label: string, status: string, accepted: boolean, parsed: unknown][] = [
    ['an object whose response is "ok"', '{"response":"ok","id":3}', true, { response: 'ok', id: 3 }],
    ['a response of "OK"', '{"response":"OK"}', false, { response: 'OK' }],
    ['the plain text ok', 'ok', false, { error: 'ok' }],
    ['the JSON text "ok"', '"ok"', false, 'ok'],
    ['JSON null', 'null', false, null],
    ['a number', '200', false, 200],
    ['an object without response', '{"error":"timed out"}', false, { error: 'timed out' }],
    ['a text cut off', '{"response":"o', false, { error: '{"response":"o' }],
    ['an empty text', '', false, { error: '' }],
    ['an HTML error page', '<html><body>500</body></html>', false, { error: '<html><body>500</body></html>' }],
  ];
  it.each(cases)('%s', (_label, status, accepted, parsed) => {
    const value = parseUploadStatus(status);
    expect(value).toEqual(parsed);
    expect(isUploadAccepted(value)).toBe(accepted);
  });
});

describe('toMatchRow', () => {
  it('builds the row keys in order from the members the page reads', () => {
    const map = { path: 'DATA:maps\\pvp\\x' };
    const players = [{ name: 'A', team: 0, status: 'Won' }];
    const row = toMatchRow({
      id: 7,
      ticks: 600,
      date: 'then',
      status: '{"response":"ok"}',
      map,
      players,
      md5: 'unread',
    });
    expect(Object.keys(row)).toEqual(['match_id', 'players', 'map', 'duration', 'status', 'played_at']);
    expect(row).toEqual({
      match_id: 7,
      players,
      map,
      duration: '01:00',
      status: { response: 'ok' },
      played_at: 'then',
    });
  });
});
