import { DOCUMENT, inject, InjectionToken } from '@angular/core';

/** One event as the shell delivers it; for "new-game" the payload is JSON text. */
export interface BridgeEvent {
  event: string;
  payload: string;
}

/**
 * The object the shell injects as `window.quorvane` before the page's scripts
 * run (docs/page-bridge.md). Rejections carry the error as a plain string.
 */
export interface QuorvaneBridge {
  listen(event: string, handler: (event: BridgeEvent) => void): Promise<() => void>;
  invoke(command: string): Promise<unknown>;
}

declare global {
  interface Window {
    quorvane?: QuorvaneBridge;
  }
}

/** Stands in when the page is opened outside the program's window. */
const MISSING_BRIDGE: QuorvaneBridge = {
  listen: () => Promise.reject('the page is not running inside Quorvane'),
  invoke: () => Promise.reject('the page is not running inside Quorvane'),
};

/** The shell bridge; tests provide a fake in its place. */
export const QUORVANE_BRIDGE = new InjectionToken<QuorvaneBridge>('QUORVANE_BRIDGE', {
  providedIn: 'root',
  factory: () => inject(DOCUMENT).defaultView?.quorvane ?? MISSING_BRIDGE,
});
