import { inject, Injectable } from '@angular/core';
import { MatSnackBar } from '@angular/material/snack-bar';

import { QUORVANE_BRIDGE } from './bridge';

/** What "check_update" resolves with. */
interface UpdateCheck {
  available?: boolean;
  version?: unknown;
  body?: unknown;
  date?: unknown;
}

/** The text of a failure, "unknown error" when it carries none. */
export function errorText(error: unknown): string {
  if (error === null || error === undefined || error === '') {
    return 'unknown error';
  }
  if (error instanceof Error) {
    return error.message || 'unknown error';
  }
  return String(error);
}

/** Offers a published update of the program once, when the page starts. */
@Injectable({ providedIn: 'root' })
export class UpdateService {
  readonly _snackBar = inject(MatSnackBar);
  private readonly _bridge = inject(QUORVANE_BRIDGE);

  /**
   * Asks the updater for a newer version. When there is one, a snack bar
   * offers it; once that snack bar is dismissed (for whatever reason) the
   * update is installed and the program relaunched. A failed check reaches
   * only the console.
   */
  async check(): Promise<void> {
    let update: UpdateCheck;
    let current: unknown;
    try {
      update = ((await this._bridge.invoke('check_update')) ?? {}) as UpdateCheck;
      current = await this._bridge.invoke('app_version');
    } catch (error) {
      console.error('Update check failed:', error);
      return;
    }
    if (update.available !== true) {
      return;
    }
    const prompt = this._snackBar.open(
      `Update available (${String(current)} -> ${String(update.version)}): ${String(update.body)}`,
      'Update',
    );
    prompt.afterDismissed().subscribe(() => void this.install());
  }

  private async install(): Promise<void> {
    try {
      await this._bridge.invoke('install_update');
      await this._bridge.invoke('relaunch');
    } catch (error) {
      this._snackBar.open(`Update failed: ${errorText(error)}`, 'Dismiss');
    }
  }
}
