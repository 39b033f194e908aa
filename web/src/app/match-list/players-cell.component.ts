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
}

function namesOfTeam(players: GamePlayer[], team: number): string[] {
  return players
    .filter((player) => numberValue(player.team) === team)
    .map((player) => String(player.name ?? ''));
}

function shown(names: string[]): ShownName[] {
  return names.map((text) => ({ text, long: [...text].length > WHOLE_NAME_LENGTH }));
}

/**
 * The two teams' names with a trophy or a skull for each side. A team's
 * names wrap only between names: each name, with the comma after it, is
 * one unbreakable piece, and all pieces sit in one element so that the
 * team's flex item lays them out as lines of text.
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
          <span class="player">
            <span class="name" [class.long-name]="name.long" [attr.title]="name.long ? name.text : null">{{
              name.text
            }}</span>
            @if (!$last) {,}
          </span>
        }
      </span>
    </ng-template>`,
  // 16ch: about as wide as a name of WHOLE_NAME_LENGTH characters.
  styles: `
    .player {
      white-space: nowrap;
    }
    .long-name {
      display: inline-block;
      max-width: 16ch;
      overflow: hidden;
      text-overflow: ellipsis;
      vertical-align: bottom;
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
