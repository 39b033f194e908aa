import { ComponentFixture, TestBed } from '@angular/core/testing';
import { NoopAnimationsModule } from '@angular/platform-browser/animations';

import { gamePayload } from '../../testing/fake-bridge';
import { parseJson } from './json-text';
import { MatchListModule } from './match-list.module';
import { MatchListTableComponent } from './match-list-table.component';
import { Game, MatchRow, toMatchRow } from './match-row';

function rowsFor(...games: Record<string, unknown>[]): MatchRow[] {
  return games.map((fields) => toMatchRow(JSON.parse(gamePayload(fields)) as Game));
}

describe('MatchListTableComponent', () => {
  let fixture: ComponentFixture<MatchListTableComponent>;
  let table: MatchListTableComponent;
  let root: HTMLElement;

  beforeEach(() => {
    TestBed.configureTestingModule({
      imports: [MatchListModule, NoopAnimationsModule],
    });
    fixture = TestBed.createComponent(MatchListTableComponent);
    table = fixture.componentInstance;
    root = fixture.nativeElement as HTMLElement;
  });

  function show(rows: MatchRow[]): void {
    fixture.componentRef.setInput('dataSource', rows);
    fixture.detectChanges();
  }

  const dataRows = () => [...root.querySelectorAll<HTMLElement>('tr.element-row')];
  const detailRows = () => [...root.querySelectorAll<HTMLElement>('tr.detail-row')];
  const openRows = () => dataRows().map((r) => r.classList.contains('expanded-row'));
  const arrows = () =>
    [...root.querySelectorAll('button[aria-label="expand row"] mat-icon')].map((i) => i.textContent?.trim());
  const detailHeight = (i: number) =>
    detailRows()[i].querySelector<HTMLElement>('.element-detail')!.getBoundingClientRect().height;

  it('shows the header row only before the first game', () => {
    show([]);
    const headers = [...root.querySelectorAll('th')].map((th) => th.textContent);
    expect(headers).toEqual(['Match ID', 'Players', 'Map', 'Duration', 'Uploaded', 'Played at', '\u00a0']);
    expect(root.querySelector('th:last-child')!.getAttribute('aria-label')).toBe('row actions');
    expect(root.querySelectorAll('tbody tr')).toHaveLength(0);
  });

  it('shows one data row and one closed detail row per game, in order', () => {
    show(rowsFor({ id: 11, ticks: 6050, date: 'first' }, { id: 12, ticks: 10, date: 'second', map: null }));
    expect(dataRows()).toHaveLength(2);
    expect(detailRows()).toHaveLength(2);
    const cells = dataRows().map((r) => [...r.querySelectorAll('td')].map((td) => td.textContent?.trim()));
    expect(cells[0][0]).toBe('11');
    expect(cells[0][2]).toBe('2p_angel_forest');
    expect(cells[0].slice(3, 6)).toEqual(['10:05', 'check', 'first']);
    expect(cells[1][2]).toBe(''); // no map: empty cell
    expect(cells[1].slice(3, 6)).toEqual(['00:01', 'check', 'second']);
    expect(detailRows()[0].querySelector('td')!.getAttribute('colspan')).toBe('7');
    expect(arrows()).toEqual(['keyboard_arrow_down', 'keyboard_arrow_down']);
    expect(detailHeight(0)).toBe(0);
  });

  const statusCases: [status: string, icon: string][] = [
    ['{"response":"ok"}', 'check'],
    ['{"response":"OK"}', 'warning'],
    ['ok', 'warning'],
    ['null', 'warning'],
    ['3', 'warning'],
    ['{"message":"ok"}', 'warning'],
    ['{"error":"connection refused"', 'warning'],
  ];
  it.each(statusCases)('status %s shows the icon %s', (status, icon) => {
    show(rowsFor({ status }));
    expect(dataRows()[0].querySelectorAll('td')[4].textContent?.trim()).toBe(icon);
  });

  it('opens a row on click with its data as 2-space JSON, and closes it from its button', async () => {
    const rows = rowsFor({ id: 1 }, { id: 2 });
    show(rows);
    dataRows()[0].click();
    expect(table.expandedElement).toBe(rows[0]);
    expect(openRows()).toEqual([true, false]);
    expect(arrows()).toEqual(['keyboard_arrow_up', 'keyboard_arrow_down']);
    expect(detailHeight(0)).toBeGreaterThan(0);
    expect(detailRows()[0].querySelector('pre')!.textContent).toBe(JSON.stringify(rows[0], null, 2));

    root.querySelectorAll<HTMLElement>('button[aria-label="expand row"]')[0].click();
    expect(table.expandedElement).toBeNull();
    expect(openRows()).toEqual([false, false]);
    await fixture.whenStable();
    expect(detailHeight(0)).toBe(0);
  });

  it('opens at most one row: a click on another row moves the detail there', () => {
    const rows = rowsFor({ id: 1 }, { id: 2 });
    show(rows);
    root.querySelectorAll<HTMLElement>('button[aria-label="expand row"]')[0].click();
    expect(openRows()).toEqual([true, false]);
    dataRows()[1].click();
    expect(openRows()).toEqual([false, true]);
    expect(arrows()).toEqual(['keyboard_arrow_down', 'keyboard_arrow_up']);
    dataRows()[1].click();
    expect(openRows()).toEqual([false, false]);
  });

  it('closes the open detail when a new game rebuilds the rows, and draws only the new row anew', () => {
    show(rowsFor({ id: 1 }));
    const drawn = dataRows()[0];
    dataRows()[0].click();
    expect(openRows()).toEqual([true]);
    show(rowsFor({ id: 1 }, { id: 2 }));
    expect(dataRows()[0]).toBe(drawn);
    expect(openRows()).toEqual([false, false]);
    expect(arrows()).toEqual(['keyboard_arrow_down', 'keyboard_arrow_down']);
    dataRows()[1].click();
    expect(openRows()).toEqual([false, true]);
    // The same id again after another game: a row of its own.
    show(rowsFor({ id: 1 }, { id: 2 }, { id: 1, date: 'again' }));
    expect(dataRows().map((r) => r.querySelector('td')!.textContent?.trim())).toEqual(['1', '2', '1']);
    expect(dataRows()[2].querySelectorAll('td')[5].textContent?.trim()).toBe('again');
    expect(openRows()).toEqual([false, false, false]);
  });

  it('shows 64-bit numbers in the detail exactly as received', () => {
    const payload = gamePayload({ players: [{ name: 'A', team: 0, status: 'Won', steam_id: 1 }] })
      .replace('"steam_id": 1', '"steam_id": 76561198000000001')
      .replace('"id": 1,', '"id": 18446744073709551615,');
    show([toMatchRow(parseJson(payload) as Game)]);
    dataRows()[0].click();
    expect(dataRows()[0].querySelector('td')!.textContent?.trim()).toBe('18446744073709551615');
    const detail = detailRows()[0].querySelector('pre')!.textContent!;
    expect(detail).toContain('"match_id": 18446744073709551615,');
    expect(detail).toContain('"steam_id": 76561198000000001');
  });

  it('shows replay texts as text, never as markup', () => {
    const name = '<img src=x onerror="window.__hit=1">';
    show(
      rowsFor({
        players: [{ name, team: 0, status: 'Won' }],
        date: '<b>late</b>',
        map: { path: 'DATA:maps\\pvp\\<script>x()</script>' },
        status: '<i>ok</i>',
      }),
    );
    dataRows()[0].click();
    expect(root.querySelector('img, b, i, script')).toBeNull();
    // The name is long: shown whole or cut, and whole in its tooltip.
    expect(dataRows()[0].textContent).toContain('<img src=x onerror');
    expect(root.querySelector('.long')!.getAttribute('title')).toBe(name);
    expect(dataRows()[0].textContent).toContain('<script>x()</script>');
    expect(detailRows()[0].textContent).toContain('<i>ok</i>');
  });
});
