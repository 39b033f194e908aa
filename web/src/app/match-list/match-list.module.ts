import { CommonModule } from '@angular/common';
import { NgModule } from '@angular/core';
import { MatIconModule } from '@angular/material/icon';
import { MatTableModule } from '@angular/material/table';
import { RxPush } from '@rx-angular/template/push';

import { FitNameDirective } from './fit-name.directive';
import { JsonTextPipe } from './json-text.pipe';
import { MapCellComponent } from './map-cell.component';
import { MatchListRoutingModule } from './match-list-routing.module';
import { MatchListTableComponent } from './match-list-table.component';
import { MatchListComponent } from './match-list.component';
import { PlayersCellComponent } from './players-cell.component';
import { WordsPipe } from './words.pipe';

@NgModule({
  declarations: [
    MatchListComponent,
    MatchListTableComponent,
    PlayersCellComponent,
    MapCellComponent,
    FitNameDirective,
    JsonTextPipe,
    WordsPipe,
  ],
  imports: [CommonModule, MatchListRoutingModule, MatIconModule, MatTableModule, RxPush],
})
export class MatchListModule {}
