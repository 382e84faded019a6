#!/usr/bin/env python3
"""A calendar server for the CalDAV memory benchmark: python3 serve_caldav.py PORT REPLY

The one calendar is /cal/; its PROPFIND says so, and any REPORT answers with the file REPLY (a multistatus),
sent by the kernel (sendfile), so that the server's own copying is not what the benchmark measures."""
import http.server
import os
import sys

port, path = int(sys.argv[1]), sys.argv[2]
CALENDAR = (b'<?xml version="1.0" encoding="utf-8"?><d:multistatus xmlns:d="DAV:" '
            b'xmlns:c="urn:ietf:params:xml:ns:caldav"><d:response><d:href>/cal/</d:href><d:propstat><d:prop>'
            b'<d:resourcetype><d:collection/><c:calendar/></d:resourcetype><d:displayname>Bench</d:displayname>'
            b'</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>')


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        if self.command == "PROPFIND":
            self.send_response(207)
            self.send_header("Content-Type", "application/xml; charset=utf-8")
            self.send_header("Content-Length", str(len(CALENDAR)))
            self.end_headers()
            self.wfile.write(CALENDAR)
            return
        with open(path, "rb") as f:
            self.send_response(207)
            self.send_header("Content-Type", "application/xml; charset=utf-8")
            self.send_header("Content-Length", str(os.fstat(f.fileno()).st_size))
            self.end_headers()
            self.wfile.flush()
            self.connection.sendfile(f)

    do_PROPFIND = answer
    do_REPORT = answer


server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
server.daemon_threads = True
server.serve_forever()
