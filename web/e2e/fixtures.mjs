// The "new-game" payloads the browser tests send: game records in the exact
// pretty form the back end's JSON writer produces. Every test loads them
// from here, so a generator built on the real writer can replace the files
// in one place.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const folder = join(dirname(fileURLToPath(import.meta.url)), 'fixtures');

/** The payload text of a fixture: "accepted", "send-failed" or "markup-names". */
export function gamePayload(name) {
  return readFileSync(join(folder, `game-${name}.json`), 'utf8');
}
