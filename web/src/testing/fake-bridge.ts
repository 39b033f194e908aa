import { BridgeEvent, QuorvaneBridge } from '../app/bridge';

type Handler = (event: BridgeEvent) => void;

/** A stand-in for the shell bridge: tests send events and script answers. */
export class FakeBridge implements QuorvaneBridge {
  readonly handlers = new Map<string, Handler[]>();
  /** How each command answers; a command without an entry rejects. */
  readonly answers: Record<string, () => Promise<unknown>> = {};
  readonly calls: string[] = [];

  listen(event: string, handler: Handler): Promise<() => void> {
    const list = this.handlers.get(event) ?? [];
    list.push(handler);
    this.handlers.set(event, list);
    return Promise.resolve(() => list.splice(list.indexOf(handler), 1));
  }

  invoke(command: string): Promise<unknown> {
    this.calls.push(command);
    const answer = this.answers[command];
    return answer ? answer() : Promise.reject(`no answer scripted for ${command}`);
  }

  emit(event: string, payload: string): void {
    for (const handler of this.handlers.get(event) ?? []) {
      handler({ event, payload });
    }
  }
}

/** A "new-game" payload with the members the page reads. */
export function gamePayload(fields: Record<string, unknown>): string {
  return JSON.stringify(
    {
      id: 1,
      date: '2024-05-01 20:15',
      ticks: 6050,
      map: { name: 'Angel Forest', path: 'DATA:maps\\pvp\\2p_angel_forest' },
      players: [
        { name: 'Alpha', team: 0, status: 'Won' },
        { name: 'Bravo', team: 1, status: 'Killed' },
      ],
      status: '{"response":"ok"}',
      ...fields,
    },
    null,
    2,
  );
}
