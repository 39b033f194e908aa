import { Component, Input, OnChanges } from '@angular/core';

import { GameMap } from './match-row';

/** Removed from the front of map paths (its first occurrence only). */
export const MAP_PATH_PREFIX = 'DATA:maps\\pvp\\';

/** The map's name: its path without the folder prefix. */
@Component({
  selector: 'app-map-cell',
  standalone: false,
  template: '{{ mapname }}',
})
export class MapCellComponent implements OnChanges {
  @Input() map: GameMap | null | undefined;

  mapname: string | undefined;

  ngOnChanges(): void {
    const path = this.map?.path;
    this.mapname = typeof path === 'string' ? path.replace(MAP_PATH_PREFIX, '') : undefined;
  }
}
