// Serves the built page from dist/quorvane on a loopback port, the way the
// program's shell serves its embedded copy: by path, with a content type per
// file kind, nothing outside the folder.
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { extname, join, normalize, sep } from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.ico': 'image/x-icon',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.txt': 'text/plain; charset=utf-8',
  '.json': 'application/json',
};

/**
 * Starts the server; resolves with its origin and a close function.
 * `extra(path)` may answer paths outside the folder with a JSON text (the
 * tests' large payloads, which the page fetches rather than receives as a
 * script argument that the browser's tooling would keep). `delay(path)`
 * may hold a file back (fonts that arrive late): for that many
 * milliseconds, or until the promise it gives settles.
 */
export async function servePage(root, extra = () => undefined, delay = () => 0) {
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? '/', 'http://x').pathname);
    const wait = delay(path);
    if (typeof wait !== 'number') await wait;
    else if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
    const text = extra(path);
    if (text !== undefined) {
      response.writeHead(200, { 'content-type': TYPES['.json'] });
      response.end(text);
      return;
    }
    const file = normalize(join(root, path === '/' ? 'index.html' : path));
    if (!file.startsWith(root + sep)) {
      response.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(file);
      response.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
