import { Component, Input, OnChanges } from '@angular/core';

import { GameMap } from './match-row';

/** Removed from the front of map paths (its first occurrence only). */
export const MAP_PATH_PREFIX = 'DATA:maps\\pvp\\';

/**
 * The map's name: its path without the folder prefix. A narrow column may
 * wrap it after an underscore ("6p_temple_of_" / "the_emperor"), never
 * inside a word.
 */
@Component({
  selector: 'app-map-cell',
  standalone: false,
  template: '@for (part of parts; track $index) {@if (!$first) {<wbr />}{{ part }}}',
})
export class MapCellComponent implements OnChanges {
  @Input() map: GameMap | null | undefined;

  mapname: string | undefined;
  protected parts: string[] = [];

  ngOnChanges(): void {
    const path = this.map?.path;
    this.mapname = typeof path === 'string' ? path.replace(MAP_PATH_PREFIX, '') : undefined;
    this.parts = this.mapname?.match(/[^_]*_|[^_]+/g) ?? [];
  }
}
