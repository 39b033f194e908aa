import { Component, Input, OnChanges } from '@angular/core';

import { numberValue } from './json-text';
import { GamePlayer } from './match-row';

const TROPHY = '\u{1F3C6}';
const SKULL_AND_CROSSBONES = '\u2620';

/** Names up to this many characters are always shown whole. */
export const WHOLE_NAME_LENGTH = 16;

/** One name of a team as the cell shows it. */
export interface ShownName {
  text: string;
  /** Longer than WHOLE_NAME_LENGTH: may be cut off with an ellipsis. */
  long: boolean;
  /** Of a long name: its first WHOLE_NAME_LENGTH characters, never cut. */
  head: string;
}

function namesOfTeam(players: GamePlayer[], team: number): string[] {
  return players
    .filter((player) => numberValue(player.team) === team)
    .map((player) => String(player.name ?? ''));
}

function shown(names: string[]): ShownName[] {
  return names.map((text) => {
    const characters = [...text];
    const long = characters.length > WHOLE_NAME_LENGTH;
    return { text, long, head: long ? characters.slice(0, WHOLE_NAME_LENGTH).join('') : '' };
  });
}

/**
 * The two teams' names with a trophy or a skull for each side. A team's
 * names wrap only between names: each name, with the comma after it, is
 * one unbreakable piece, and all pieces sit in one element so that the
 * team's flex item lays them out as lines of text.
 *
 * A long name is shown whole wherever the table has room for it and cut
 * only as far as the window makes it. CSS has no width "between its first
 * 16 characters and all of it", so its piece takes its widths from two
 * hidden copies of it (generated content, so that they are neither text of
 * the page nor read out): the head, in one piece, is the narrowest it may
 * get, and the whole name, breakable anywhere, the widest it needs. The
 * table's own layout then gives the column what room there is, and
 * FitNameDirective fits the name into what its piece got.
 */
@Component({
  selector: 'app-players-cell',
  standalone: false,
  template: `<div class="flex flex-nowrap gap-3">
      <span class="flex"><ng-container *ngTemplateOutlet="team; context: { $implicit: namesOne }" /></span>
      <span class="flex">{{ winner === 0 ? trophy : skull }}</span>
      <span class="flex">vs.</span>
      <span class="flex">{{ winner === 1 ? trophy : skull }}</span>
      <span class="flex"><ng-container *ngTemplateOutlet="team; context: { $implicit: namesTwo }" /></span>
    </div>
    <ng-template #team let-names>
      <span>
        @for (name of names; track $index) {
          @if (!$first) {&ngsp;}
          @if (name.long) {
            <span
              class="player long"
              [appFitName]="name.text"
              [attr.title]="name.text"
              [attr.data-head]="$last ? name.head : name.head + ','"
              [attr.data-text]="$last ? name.text : name.text + ','"
              ><span class="line"
                ><span class="text">{{ name.text }}</span><span class="end">@if (!$last) {,}</span></span
              ></span
            >
          } @else {
            <span class="player"
              ><span class="name">{{ name.text }}</span>
              @if (!$last) {,}
            </span>
          }
        }
      </span>
    </ng-template>`,
  styles: `
    .player {
      white-space: nowrap;
    }
    .long {
      display: inline-block;
      vertical-align: bottom;
    }
    .long::before,
    .long::after {
      display: block;
      height: 0;
      overflow: hidden;
      visibility: hidden;
    }
    /* The narrowest: the head and its comma in one piece. */
    .long::before {
      content: attr(data-head);
      content: attr(data-head) / '';
    }
    /* The widest: the whole name and its comma on one line (as narrow as
       one character otherwise). */
    .long::after {
      content: attr(data-text);
      content: attr(data-text) / '';
      white-space: normal;
      word-break: break-all;
      overflow-wrap: anywhere;
    }
    /* No width of its own: as wide as the piece. */
    .line {
      display: block;
      position: relative;
      width: 0;
      min-width: 100%;
      overflow: hidden;
    }
    .text {
      display: inline-block;
      overflow: hidden;
      vertical-align: bottom;
    }
    .cut .end::before {
      content: '\\2026';
    }
  `,
})
export class PlayersCellComponent implements OnChanges {
  @Input() players: unknown = [];

  teamOne = '';
  teamTwo = '';
  winner = 0;

  protected namesOne: ShownName[] = [];
  protected namesTwo: ShownName[] = [];
  protected readonly trophy = TROPHY;
  protected readonly skull = SKULL_AND_CROSSBONES;

  ngOnChanges(): void {
    const players = (Array.isArray(this.players) ? this.players : []).filter(
      (player: unknown): player is GamePlayer => typeof player === 'object' && player !== null,
    );
    const one = namesOfTeam(players, 0);
    const two = namesOfTeam(players, 1);
    this.teamOne = one.join(', ');
    this.teamTwo = two.join(', ');
    this.namesOne = shown(one);
    this.namesTwo = shown(two);
    const team = players.find((player) => player.status === 'Won')?.team;
    this.winner = numberValue(team) ?? 0;
  }
}
