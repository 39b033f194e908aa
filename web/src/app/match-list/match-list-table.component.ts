import { animate, state, style, transition, trigger } from '@angular/animations';
import { ChangeDetectorRef, Component, inject, Input } from '@angular/core';

import { isUploadAccepted, MatchRow } from './match-row';

/** The match table; a click on a row opens its data as JSON below it. */
@Component({
  selector: 'app-match-list-table',
  standalone: false,
  templateUrl: './match-list-table.component.html',
  styleUrl: './match-list-table.component.css',
  animations: [
    trigger('detailExpand', [
      state('collapsed,void', style({ height: '0px', minHeight: '0' })),
      state('expanded', style({ height: '*' })),
      transition('expanded <=> collapsed', animate('225ms cubic-bezier(0.4, 0.0, 0.2, 1)')),
    ]),
  ],
})
export class MatchListTableComponent {
  /** Before the first game the push pipe gives nothing: an empty table. */
  @Input({ transform: (rows: MatchRow[] | null | undefined) => rows ?? [] })
  dataSource: MatchRow[] = [];

  expandedElement: MatchRow | null = null;
  readonly columnsToDisplay = ['match_id', 'players', 'map', 'duration', 'status', 'played_at'];
  readonly columnsToDisplayWithExpand = [...this.columnsToDisplay, 'expand'];
  readonly cdr = inject(ChangeDetectorRef);

  protected readonly isUploadAccepted = isUploadAccepted;

  /**
   * A new list keeps the rows already drawn: a row's elements stay where
   * its game's id does, and only a new game's row is drawn anew.
   */
  readonly trackByMatchId = (_index: number, row: MatchRow): unknown => row.match_id;

  handleRowClick(row: MatchRow): void {
    this.expandedElement = this.expandedElement === row ? null : row;
    this.cdr.detectChanges();
  }
}
