import { Component, Input, OnChanges } from '@angular/core';

import { numberValue } from './json-text';
import { GamePlayer } from './match-row';

const TROPHY = '\u{1F3C6}';
const SKULL_AND_CROSSBONES = '\u2620';

function namesOfTeam(players: GamePlayer[], team: number): string {
  return players
    .filter((player) => numberValue(player.team) === team)
    .map((player) => String(player.name ?? ''))
    .join(', ');
}

/** The two teams' names with a trophy or a skull for each side. */
@Component({
  selector: 'app-players-cell',
  standalone: false,
  template: `<div class="flex flex-nowrap gap-3">
    <span class="flex">{{ teamOne }}</span>
    <span class="flex">{{ winner === 0 ? trophy : skull }}</span>
    <span class="flex">vs.</span>
    <span class="flex">{{ winner === 1 ? trophy : skull }}</span>
    <span class="flex">{{ teamTwo }}</span>
  </div>`,
})
export class PlayersCellComponent implements OnChanges {
  @Input() players: unknown = [];

  teamOne = '';
  teamTwo = '';
  winner = 0;

  protected readonly trophy = TROPHY;
  protected readonly skull = SKULL_AND_CROSSBONES;

  ngOnChanges(): void {
    const players = (Array.isArray(this.players) ? this.players : []).filter(
      (player: unknown): player is GamePlayer => typeof player === 'object' && player !== null,
    );
    this.teamOne = namesOfTeam(players, 0);
    this.teamTwo = namesOfTeam(players, 1);
    const team = players.find((player) => player.status === 'Won')?.team;
    this.winner = numberValue(team) ?? 0;
  }
}
