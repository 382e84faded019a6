#!/usr/bin/env python3
"""A small HTTPS server for the link tests: python3 https_server.py PORT CERT KEY CALENDAR

Routes: /basic.ics (the calendar), /page.html (a web page), /redirect-https (to /basic.ics on this server),
/redirect-http (to an http:// address), /huge.ics (declares 3 GiB and sends nothing more),
/slow.ics (a calendar that arrives one line every half second, without end)."""
import http.server
import ssl
import sys
import time

port, cert, key, calendar_path = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
with open(calendar_path, "rb") as f:
    calendar = f.read()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, status, content_type, body):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        if self.path == "/basic.ics":
            self.send_body(200, "text/calendar", calendar)
        elif self.path == "/page.html":
            self.send_body(200, "text/html", b"<!DOCTYPE html><html><body>Sign in to see your calendar</body></html>")
        elif self.path == "/redirect-https":
            self.redirect("https://127.0.0.1:%d/basic.ics" % port)
        elif self.path == "/redirect-http":
            self.redirect("http://127.0.0.1:%d/basic.ics" % port)
        elif self.path == "/huge.ics":
            self.send_response(200)
            self.send_header("Content-Type", "text/calendar")
            self.send_header("Content-Length", str(3 << 30))
            self.end_headers()
            self.wfile.flush()
            time.sleep(30)
        elif self.path == "/slow.ics":
            self.send_response(200)
            self.send_header("Content-Type", "text/calendar")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + b"X-PAD:" + b"x" * 100 + b"\r\n")
            self.wfile.flush()
            try:
                while True:
                    time.sleep(0.5)
                    self.wfile.write(b"X-PAD:more\r\n")
                    self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                pass
        else:
            self.send_body(404, "text/plain", b"not here")


server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
server.serve_forever()
