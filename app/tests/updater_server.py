#!/usr/bin/env python3
"""Loopback HTTP server for the updater tests.

Serves the files of one folder on 127.0.0.1 at a free port and prints the
port as its first line. A few paths of its own:
  /endless             a body that never ends (stops after 1 GiB at most)
  /status/<n>          an empty answer with status n
  /redirect?to=<url>   a redirect to <url>
Ends when its standard input is closed (the test that started it is gone).
"""
import functools
import http.server
import os
import sys
import threading
import urllib.parse


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/endless":
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.end_headers()
            chunk = b"x" * 65536
            try:
                for _ in range(16384):
                    self.wfile.write(chunk)
            except (BrokenPipeError, ConnectionResetError):
                pass
            return
        if url.path.startswith("/status/"):
            self.send_response(int(url.path[len("/status/"):]))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if url.path == "/redirect":
            target = urllib.parse.parse_qs(url.query).get("to", [""])[0]
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        super().do_GET()

    def log_message(self, *args):
        pass


def main():
    folder = sys.argv[1]
    handler = functools.partial(Handler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
