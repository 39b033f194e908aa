// Removes what the production build writes beside the page but the page never
// loads (the builder's list of prerendered routes, always empty here), so that
// only the page's own files are compiled into the program.
import { rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const dist = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'dist', 'quorvane');
rmSync(join(dist, 'prerendered-routes.json'), { force: true });
