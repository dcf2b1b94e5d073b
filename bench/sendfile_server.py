#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# A small HTTP/1.1 file server for the benchmarks: GET and HEAD of the files
# of one folder, the body sent with sendfile(2), so that the server is not
# what sets the pace (Python's http.server copies through a 64 KiB buffer).
# Usage: sendfile_server.py PORT FOLDER   (listens on 127.0.0.1)
import os
import socket
import socketserver
import sys
import urllib.parse


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        line = self.rfile.readline(65537).decode("latin-1")
        while self.rfile.readline(65537) not in (b"\r\n", b"\n", b""):
            pass
        parts = line.split()
        if len(parts) < 2 or parts[0] not in ("GET", "HEAD"):
            self.wfile.write(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        name = os.path.basename(urllib.parse.unquote(urllib.parse.urlsplit(parts[1]).path))
        path = os.path.join(self.server.folder, name)
        if not name or not os.path.isfile(path):
            self.wfile.write(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        with open(path, "rb") as f:
            size = os.fstat(f.fileno()).st_size
            head = "HTTP/1.1 200 OK\r\nContent-Type: audio/x-mpegurl\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
            self.wfile.write((head % size).encode())
            self.wfile.flush()
            if parts[0] == "GET":
                self.connection.sendfile(f)


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


if __name__ == "__main__":
    server = Server(("127.0.0.1", int(sys.argv[1])), Handler)
    server.folder = sys.argv[2]
    server.serve_forever()
