import { Component, inject } from '@angular/core';

import { MatchListService } from './match-list.service';

/** The page's one view: the table of received games. */
@Component({
  selector: 'app-match-list',
  standalone: false,
  template: '<app-match-list-table [dataSource]="matchList$ | push" />',
})
export class MatchListComponent {
  readonly _matchListService = inject(MatchListService);
  readonly matchList$ = this._matchListService.matchList$;
}
