import { TestBed } from '@angular/core/testing';

import { NameFitter } from './fit-name.directive';
import { MapCellComponent } from './map-cell.component';
import { MatchListModule } from './match-list.module';
import { PlayersCellComponent } from './players-cell.component';

const TROPHY = '\u{1F3C6}';
const SKULL = '\u2620';

function renderPlayers(players: unknown) {
  TestBed.configureTestingModule({ imports: [MatchListModule] });
  const fixture = TestBed.createComponent(PlayersCellComponent);
  fixture.componentRef.setInput('players', players);
  fixture.detectChanges();
  const items = [...fixture.nativeElement.querySelectorAll('span.flex')].map(
    (el: Element) => el.textContent?.trim(),
  );
  return { cell: fixture.componentInstance, fixture, items, root: fixture.nativeElement as HTMLElement };
}

describe('PlayersCellComponent', () => {
  const p = (name: string, team: unknown, status = 'Killed') => ({ name, team, status });
  const cases: [
    label: string,
    players: unknown,
    teamOne: string,
    teamTwo: string,
    winner: number,
    symbols: [string, string],
  ][] = [
    ['team 0 won', [p('A', 0, 'Won'), p('B', 1)], 'A', 'B', 0, [TROPHY, SKULL]],
    ['team 1 won', [p('A', 0), p('B', 1, 'Won')], 'A', 'B', 1, [SKULL, TROPHY]],
    ['nobody won: the first team shows the trophy', [p('A', 0), p('B', 1)], 'A', 'B', 0, [TROPHY, SKULL]],
    ['a winner of team 2: skulls on both sides', [p('A', 0), p('C', 2, 'Won')], 'A', '', 2, [SKULL, SKULL]],
    ['the first winner in list order counts', [p('B', 1, 'Won'), p('A', 0, 'Won')], 'A', 'B', 1, [SKULL, TROPHY]],
    ['a winner without a team counts as team 0', [{ name: 'X', status: 'Won' }, p('B', 1)], '', 'B', 0, [TROPHY, SKULL]],
    [
      'names joined in list order; teams other than 0 and 1 left out',
      [p('A1', 0), p('B1', 1), p('O', 3), p('A2', 0), p('T', '1'), p('B2', 1)],
      'A1, A2',
      'B1, B2',
      0,
      [TROPHY, SKULL],
    ],
    ['no players', [], '', '', 0, [TROPHY, SKULL]],
    ['players that are not a list', { name: 'A' }, '', '', 0, [TROPHY, SKULL]],
    ['entries that are not objects are skipped', [null, 7, p('A', 0, 'Won')], 'A', '', 0, [TROPHY, SKULL]],
  ];
  it.each(cases)('%s', (_label, players, teamOne, teamTwo, winner, [first, second]) => {
    const { cell, items } = renderPlayers(players);
    expect([cell.teamOne, cell.teamTwo, cell.winner]).toEqual([teamOne, teamTwo, winner]);
    expect(items).toEqual([teamOne, first, 'vs.', second, teamTwo]);
  });

  it('keeps each name on one line and wraps only after the comma between names', () => {
    const { items, root } = renderPlayers([p('Thaddeus TheTank', 0), p('战锤老兵', 0), p('Hive Mind', 1)]);
    expect(items[0]).toBe('Thaddeus TheTank, 战锤老兵');
    // The only spaces that may break a line lie between the unbreakable names.
    const units = [...root.querySelector('span.flex')!.querySelectorAll<HTMLElement>('.player')];
    expect(units.map((u) => u.textContent)).toEqual(['Thaddeus TheTank,', '战锤老兵']);
    expect(units.map((u) => getComputedStyle(u).whiteSpace)).toEqual(['nowrap', 'nowrap']);
  });

  const lengthCases: [name: string, cut: boolean][] = [
    ['Warboss_Grimtoof', false],
    ['战锤老兵战锤老兵战锤老兵战锤老兵', false],
    // 16 characters, 21 code points: combining marks count with their letter.
    ['Nguye\u0302\u0303n_Thi\u0323_A\u0301nhHa\u0300', false],
    ['🛡️⚔️🛡️⚔️🛡️⚔️🛡️⚔️🛡️⚔️🛡️⚔️🛡️⚔️🛡️⚔️', false],
    ['Commissar_Yarrick_of_Armageddon', true],
    ['Nguye\u0302\u0303n_Thi\u0323_A\u0301nhHa\u0300s', true],
  ];
  it.each(lengthCases)('only a name longer than 16 characters may be cut off: %s', (name, cut) => {
    const { root } = renderPlayers([p(name, 0), p('B', 0)]);
    const piece = root.querySelector<HTMLElement>('.player')!;
    expect(piece.textContent).toBe(`${name},`);
    expect(piece.classList.contains('long')).toBe(cut);
    expect(piece.getAttribute('title')).toBe(cut ? name : null);
  });

  /** Waits until the fitting after a render or a resize has run. */
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));

  /** The width of `text` laid out in `within` as a name is drawn. */
  function widthOf(within: Element, text: string): number {
    const probe = within.appendChild(document.createElement('span'));
    probe.dir = 'auto';
    probe.style.cssText = 'position: absolute; visibility: hidden; white-space: nowrap';
    probe.textContent = text;
    const width = probe.getBoundingClientRect().width;
    probe.remove();
    return width;
  }

  it('fits a long name anew when the name or its room changes', async () => {
    const { fixture, root } = renderPlayers([p('Commissar_Yarrick_of_Armageddon', 0), p('B', 0)]);
    root.style.display = 'block';
    root.style.width = '250px';
    const piece = () => root.querySelector<HTMLElement>('.long')!;
    // Cut after a whole character, the ellipsis and comma in the room left,
    // and the next character too wide for it.
    const expectCut = (name: string) => {
      const text = piece().querySelector<HTMLElement>('.text')!;
      const shown = text.textContent!;
      expect(piece().classList.contains('cut')).toBe(true);
      expect(name.startsWith(shown) && shown.length > 0 && shown.length < name.length).toBe(true);
      const room = piece().querySelector('.line')!.getBoundingClientRect().width;
      const end = piece().querySelector('.end')!.getBoundingClientRect().width;
      expect(text.getBoundingClientRect().width + end).toBeLessThanOrEqual(room + 0.02);
      expect(widthOf(text.parentElement!, name.slice(0, shown.length + 1)) + end).toBeGreaterThan(room);
      expect(piece().title).toBe(name);
    };
    await frame();
    expectCut('Commissar_Yarrick_of_Armageddon');

    // Another long name in the same element and the same room.
    fixture.componentRef.setInput('players', [p('Inquisitor_Coteaz_of_the_Ordo', 0), p('B', 0)]);
    fixture.detectChanges();
    await frame();
    expectCut('Inquisitor_Coteaz_of_the_Ordo');

    root.style.width = '1000px';
    await frame();
    expect(piece().classList.contains('cut')).toBe(false);
    expect(piece().textContent).toBe('Inquisitor_Coteaz_of_the_Ordo,');
  });

  it('gives a long name at least the width of 16 average characters, with its ellipsis and comma', async () => {
    const long = 'Commissar_Yarrick_of_Armageddon';
    const { root } = renderPlayers([p(long, 0), p('战锤老兵战锤老兵战锤老兵战锤老兵战锤老兵', 0), p('B', 0)]);
    root.style.display = 'block';
    root.style.width = '10px';
    await frame();
    const pieces = [...root.querySelectorAll<HTMLElement>('.long')];
    const within = pieces[0].querySelector('.line')!;
    const ch = widthOf(within, '0'.repeat(16));
    for (const piece of pieces) {
      const text = piece.querySelector('.text')!.getBoundingClientRect().width;
      const end = piece.querySelector('.end')!.getBoundingClientRect();
      expect(piece.classList.contains('cut')).toBe(true);
      expect(piece.getBoundingClientRect().width).toBeCloseTo(ch + end.width, 0);
      expect(text).toBeLessThanOrEqual(ch + 0.02);
    }
  });

  it('shows the start of a cut right-to-left name, laid out in its own direction before its comma', async () => {
    const name = 'שומר_השער_הקדום_של_העיר_העתיקה';
    const { root } = renderPlayers([p(name, 0), p('B', 0)]);
    root.style.display = 'block';
    root.style.width = '10px';
    await frame();
    const text = root.querySelector<HTMLElement>('.long .text')!;
    expect(getComputedStyle(text).direction).toBe('rtl');
    expect(getComputedStyle(text).unicodeBidi).toBe('isolate');
    expect(name.startsWith(text.textContent!) && text.textContent!.length > 4).toBe(true);
    const end = root.querySelector<HTMLElement>('.long .end')!.getBoundingClientRect();
    expect(end.left).toBeCloseTo(text.getBoundingClientRect().right, 1);
  });

  /**
   * Draws `text` in the piece in place of what the fitter shows, as a cut
   * (`cut`) or whole, and gives how far what is drawn (the text, the
   * ellipsis of a cut, the comma) reaches past the end of the piece's room;
   * then puts back what was shown.
   */
  function overflowDrawn(piece: HTMLElement, text: string, cut: boolean): number {
    const shown = piece.querySelector<HTMLElement>('.text')!;
    const before = [shown.textContent, piece.classList.contains('cut')] as const;
    shown.textContent = text;
    piece.classList.toggle('cut', cut);
    const over =
      piece.querySelector('.end')!.getBoundingClientRect().right - piece.querySelector('.line')!.getBoundingClientRect().right;
    shown.textContent = before[0];
    piece.classList.toggle('cut', before[1]);
    return over;
  }

  const sweepCases: [label: string, name: string, last: boolean][] = [
    // The cut that fits may end right after a space: it ends before it.
    ['several words, before a comma', 'Kor Phaeron the Dark Apostle', false],
    ['several words, last in its team', 'Chaplain Grimaldus the Steadfast', true],
    // After a right-to-left name the ellipsis is drawn narrower.
    ['right to left', 'المحارب_القديم_من_مدينة_الإمبراط', false],
    ['capitals', 'CAPTAIN_THADDEUS_OF_ULTRAMAR_II', false],
  ];
  it.each(sweepCases)(
    'shows what fits its room as it is drawn, at every width of the cell: %s',
    async (_label, name, last) => {
      const { root } = renderPlayers(last ? [p('B', 0), p(name, 0)] : [p(name, 0), p('B', 0)]);
      const fitter = TestBed.inject(NameFitter);
      root.style.display = 'block';
      await document.fonts.ready;
      const piece = root.querySelector<HTMLElement>('.long')!;
      const starts = [...new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(name)]
        .map((s) => s.index + s.segment.length)
        .filter((end) => !/\s/u.test(name[end - 1]))
        .map((end) => name.slice(0, end));
      const seen = new Set<string>();
      for (let width = 160; width <= 440; width++) {
        root.style.width = `${width}px`;
        fitter.fitAll();
        const shown = piece.querySelector('.text')!.textContent!;
        const cut = piece.classList.contains('cut');
        const at = `at ${width} px: "${shown}"`;
        seen.add(cut ? 'cut' : 'whole');
        // Nothing of it is clipped (1/64 px is layout rounding).
        expect(overflowDrawn(piece, shown, cut), at).toBeLessThanOrEqual(0.02);
        if (!cut) {
          expect(shown, at).toBe(name);
          continue;
        }
        // Cut after a whole character that is not white space, and the next
        // such cut, or the whole name, would not fit.
        const index = starts.indexOf(shown);
        expect(index >= 0 || shown === '', at).toBe(true);
        expect(overflowDrawn(piece, name, false), at).toBeGreaterThan(0.02);
        if (index + 1 < starts.length) {
          expect(overflowDrawn(piece, starts[index + 1], true), at).toBeGreaterThan(0.02);
        }
      }
      expect([...seen].sort()).toEqual(['cut', 'whole']);
    },
  );

  it('shows a name whole only where all of it fits, and marks its piece busy until it is fitted', async () => {
    const name = 'Commissar_Yarrick_of_Armageddon';
    const { fixture, root } = renderPlayers([p('Inquisitor_Coteaz_of_the_Ordo', 0), p('B', 0)]);
    const fitter = TestBed.inject(NameFitter);
    const piece = root.querySelector<HTMLElement>('.long')!;
    await document.fonts.ready;
    // A new name in a piece that is not laid out: busy until it has a size.
    root.style.display = 'none';
    fixture.componentRef.setInput('players', [p(name, 0), p('B', 0)]);
    fixture.detectChanges();
    fitter.fitAll();
    expect(piece.getAttribute('aria-busy')).toBe('true');
    root.style.display = 'block';
    piece.style.width = '1000px';
    fitter.fitAll();
    expect(piece.hasAttribute('aria-busy')).toBe(false);
    expect(piece.classList.contains('cut')).toBe(false);
    const text = piece.querySelector('.text')!.getBoundingClientRect();
    const drawn = piece.querySelector('.end')!.getBoundingClientRect().right - text.left;
    // A quarter of a pixel short of the whole name: cut, not clipped.
    piece.style.width = `${drawn - 0.25}px`;
    fitter.fitAll();
    expect(piece.classList.contains('cut')).toBe(true);
    expect(overflowDrawn(piece, piece.querySelector('.text')!.textContent!, true)).toBeLessThanOrEqual(0.02);
    piece.style.width = `${drawn}px`;
    fitter.fitAll();
    expect(piece.classList.contains('cut')).toBe(false);
    expect(piece.querySelector('.text')!.textContent).toBe(name);
  });

  it('follows a change of its input', () => {
    TestBed.configureTestingModule({ imports: [MatchListModule] });
    const fixture = TestBed.createComponent(PlayersCellComponent);
    fixture.componentRef.setInput('players', [p('A', 0, 'Won')]);
    fixture.detectChanges();
    fixture.componentRef.setInput('players', [p('Z', 1, 'Won')]);
    fixture.detectChanges();
    expect(fixture.componentInstance.teamOne).toBe('');
    expect(fixture.componentInstance.teamTwo).toBe('Z');
    expect(fixture.componentInstance.winner).toBe(1);
  });
});

describe('MapCellComponent', () => {
  const cases: [label: string, map: unknown, shown: string | undefined][] = [
    ['the prefix is removed', { path: 'DATA:maps\\pvp\\2p_angel_forest' }, '2p_angel_forest'],
    ['only its first occurrence', { path: 'DATA:maps\\pvp\\DATA:maps\\pvp\\x' }, 'DATA:maps\\pvp\\x'],
    ['a path without it is unchanged', { path: 'DATA:maps\\campaign\\hive' }, 'DATA:maps\\campaign\\hive'],
    ['the prefix inside a path', { path: 'mod\\DATA:maps\\pvp\\x' }, 'mod\\x'],
    ['no map', undefined, undefined],
    ['a map without a path', { name: 'x' }, undefined],
  ];
  it.each(cases)('%s', (_label, map, shown) => {
    TestBed.configureTestingModule({ imports: [MatchListModule] });
    const fixture = TestBed.createComponent(MapCellComponent);
    fixture.componentRef.setInput('map', map);
    fixture.detectChanges();
    expect(fixture.componentInstance.mapname).toBe(shown);
    expect(fixture.nativeElement.textContent).toBe(shown ?? '');
  });

  it('may wrap a map name after an underscore only', () => {
    TestBed.configureTestingModule({ imports: [MatchListModule] });
    const fixture = TestBed.createComponent(MapCellComponent);
    fixture.componentRef.setInput('map', { path: 'DATA:maps\\pvp\\6p_temple_of_the_emperor' });
    fixture.detectChanges();
    const html = (fixture.nativeElement as HTMLElement).innerHTML.replace(/<!--.*?-->/g, '');
    expect(html).toBe('6p_<wbr>temple_<wbr>of_<wbr>the_<wbr>emperor');
  });
});
