import { Component, Input, OnChanges } from '@angular/core';

import { isLongName, shownEnds } from './characters';
import { numberValue } from './json-text';
import { GamePlayer } from './match-row';

const TROPHY = '\u{1F3C6}';
const SKULL_AND_CROSSBONES = '\u2620';

/** One name of a team as the cell shows it. */
export interface ShownName {
  text: string;
  /** Longer than WHOLE_NAME_LENGTH characters: may be cut off with an ellipsis. */
  long: boolean;
  /** What follows the name: its comma, or nothing after a team's last name. */
  end: string;
  /**
   * Of a long name: the most of it that is ever shown, as one isolated run
   * of text, with what follows it: the width its piece needs at most.
   */
  widest: string;
}

function namesOfTeam(players: GamePlayer[], team: number): string[] {
  return players
    .filter((player) => numberValue(player.team) === team)
    .map((player) => String(player.name ?? ''));
}

function shown(names: string[]): ShownName[] {
  return names.map((text, i) => {
    const end = i < names.length - 1 ? ',' : '';
    if (!isLongName(text)) return { text, long: false, end, widest: '' };
    const { ends, more } = shownEnds(text);
    // Isolated as the name is drawn (its own direction), so that the
    // sizer's text is shaped as the name and its comma are.
    const most = `\u2068${text.slice(0, ends.at(-1) ?? 0)}\u2069${more ? '\u2026' : ''}${end}`;
    return { text, long: true, end, widest: most };
  });
}

/**
 * The two teams' names with a trophy or a skull for each side. A team's
 * names wrap only between names: each name, with the comma after it, is
 * one unbreakable piece, and all pieces sit in one element so that the
 * team's flex item lays them out as lines of text. Each name is laid out in
 * its own direction (dir="auto"), isolated from its comma and ellipsis.
 *
 * A long name is shown whole wherever the table has room for it and cut
 * only as far as the window makes it. CSS has no width "between 16
 * characters and all of it", so its piece takes its widths from two hidden
 * sizers (generated content, so that they are neither text of the page nor
 * read out): room for 16 average characters (16ch) with the ellipsis and
 * the comma beside it, in one piece, is the narrowest it may get; the whole
 * name, breakable anywhere, the widest it needs. The table's own layout
 * then gives the column what room there is, and FitNameDirective fits the
 * name into what its piece got.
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
              [attr.data-end]="name.end"
              [attr.data-widest]="name.widest"
              ><span class="line"><span class="text" dir="auto"></span><span class="end">{{ name.end }}</span></span></span
            >
          } @else {
            <span class="player"><span class="name" dir="auto">{{ name.text }}</span>{{ name.end }}</span>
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
    /* The narrowest: 16 average characters, then the ellipsis and the
       comma, in one piece. */
    .long::before {
      content: '\\2026' attr(data-end);
      content: '\\2026' attr(data-end) / '';
      padding-inline-start: 16ch;
    }
    /* The widest: the name and its comma on one line (as narrow as one
       character otherwise), and a pixel more: laid out as one text, they
       may come out a 64th of a pixel or two narrower than drawn as the
       name's box and its comma's, each rounded apart. */
    .long::after {
      content: attr(data-widest);
      content: attr(data-widest) / '';
      padding-inline-end: 1px;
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
