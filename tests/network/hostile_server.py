#!/usr/bin/env python3
"""A calendar server that misbehaves, for the network tests:
python3 hostile_server.py PORT OTHER_PORT TLS_PORT CERT KEY LOG LOCAL_FILE

PORT answers the misbehaviours below over http; OTHER_PORT is "another server" that must never be asked with
the user's password (it answers as a calendar would, so that a leak would also show in the rows); TLS_PORT is
the https side of the http -> https redirect. Every request is appended to LOG as
"PORT METHOD PATH AUTH" (AUTH is "-" without an Authorization header). LOCAL_FILE is the local path a file:
href names.

Routes of PORT, by their first segment:
  /abs/           a calendar home listing one calendar here and two on another port, by number and by name
  /abs-home/      a calendar home set on another server
  /file-href/     a calendar home listing a file: href and an href of an unknown scheme
  /partial/       a calendar whose query answer carries 507 Insufficient Storage for the collection
  /huge/          a calendar whose query answer is one calendar-data of 11 MB
  /contacts/      an address book (with the user's principal, as real servers answer)
  /inbox/         a scheduling inbox (with the user's principal)
  /broken/        a calendar whose query answer is not well-formed XML (holding a line of a calendar)
  /one-event      a single resource (one event)
  /elsewhere/     redirects to another server
  /upgrade/       redirects to the same path on TLS_PORT (https), where it is a calendar
  /cut-open.ics   a calendar cut inside its second event, without Content-Length (the connection closes)
  /cut-short.ics  a whole calendar whose Content-Length stops inside its second event
  /stall.ics      headers, then nothing
  /whole.ics      a whole calendar (also on TLS_PORT, through /upgrade/whole.ics)"""
import http.server
import socketserver
import ssl
import sys
import threading
import time

port, other_port, tls_port = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
cert, key, log_path, local_file = sys.argv[4], sys.argv[5], sys.argv[6], sys.argv[7]
log_lock = threading.Lock()

DAV = 'xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav" xmlns:card="urn:ietf:params:xml:ns:carddav"'
OK = "<d:status>HTTP/1.1 200 OK</d:status>"
CALENDAR_TYPE = "<d:resourcetype><d:collection/><c:calendar/></d:resourcetype>"


def event(uid, summary, day=5):
    return ("BEGIN:VEVENT\r\nUID:%s\r\nDTSTAMP:20250101T000000Z\r\nDTSTART:202501%02dT100000Z\r\n"
            "DURATION:PT1H\r\nSUMMARY:%s\r\nEND:VEVENT\r\n" % (uid, day, summary))


def calendar(*events):
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//hostile//EN\r\n" + "".join(events) + "END:VCALENDAR\r\n"


WHOLE = calendar(event("one", "First"), event("two", "Second", 6)).encode()
CUT = WHOLE[:WHOLE.index(b"SUMMARY:Second")]


def response(href, props="", status=None):
    body = "<d:response><d:href>%s</d:href>" % href
    if status:
        body += "<d:status>%s</d:status>" % status
    if props:
        body += "<d:propstat><d:prop>%s</d:prop>%s</d:propstat>" % (props, OK)
    return body + "</d:response>"


def multistatus(*responses):
    return ('<?xml version="1.0" encoding="utf-8"?><d:multistatus %s>%s</d:multistatus>'
            % (DAV, "".join(responses))).encode()


def calendar_here(href, name):
    return response(href, CALENDAR_TYPE + "<d:displayname>%s</d:displayname>" % name)


def data(href, text):
    return response(href, "<c:calendar-data>%s</c:calendar-data>" % text.replace("&", "&amp;").replace("<", "&lt;"))


def home(path):
    return response(path, "<d:resourcetype><d:collection/></d:resourcetype><c:calendar-home-set><d:href>%s"
                          "</d:href></c:calendar-home-set>" % path)


def huge_calendar():
    events = []
    size = 0
    n = 0
    while size < 11 * 1000 * 1000:
        text = event("huge-%d" % n, "Huge %d %s" % (n, "x" * 200))
        events.append(text)
        size += len(text)
        n += 1
    return calendar(*events)


HUGE = None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self):
        with log_lock, open(log_path, "a") as log:
            log.write("%d %s %s %s\n" % (self.server.server_address[1], self.command, self.path,
                                         "AUTH" if self.headers.get("Authorization") else "-"))

    def send_body(self, status, content_type, body, length=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        self.wfile.write(body)

    def xml(self, body):
        self.send_body(207, "application/xml; charset=utf-8", body)

    def read_request_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)

    def do_GET(self):
        self.handle_any()

    def do_PROPFIND(self):
        self.handle_any()

    def do_REPORT(self):
        self.handle_any()

    def handle_any(self):
        self.record()
        self.read_request_body()
        local = self.server.server_address[1]
        if local == other_port:
            # Another server: whoever asks it gets a calendar, so that a leak also shows in the rows.
            self.xml(multistatus(calendar_here(self.path, "Leaked"), data(self.path + "x.ics",
                                                                          calendar(event("leak", "Leaked")))))
            return
        if local == tls_port:
            if self.path == "/upgrade/whole.ics":
                self.send_body(200, "text/calendar", WHOLE)
            elif self.command == "PROPFIND":
                self.xml(multistatus(calendar_here(self.path, "Upgraded")))
            else:
                self.xml(multistatus(data(self.path + "a.ics", calendar(event("up", "Upgraded event")))))
            return
        path = self.path
        depth = self.headers.get("Depth", "0")
        if path == "/elsewhere/":
            self.send_response(307)
            self.send_header("Location", "http://localhost:%d/elsewhere/" % other_port)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path.startswith("/upgrade/"):
            self.send_response(301)
            self.send_header("Location", "https://127.0.0.1:%d%s" % (tls_port, path))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/whole.ics":
            self.send_body(200, "text/calendar", WHOLE)
        elif path == "/cut-open.ics":
            self.send_response(200)
            self.send_header("Content-Type", "text/calendar")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(CUT)
            self.wfile.flush()
            self.close_connection = True
        elif path == "/cut-short.ics":
            self.send_body(200, "text/calendar", WHOLE, length=len(CUT))
        elif path == "/stall.ics":
            self.send_response(200)
            self.send_header("Content-Type", "text/calendar")
            self.send_header("Content-Length", str(len(WHOLE)))
            self.end_headers()
            self.wfile.write(WHOLE[:64])
            self.wfile.flush()
            time.sleep(30)
        elif path.startswith("/abs/"):
            if path == "/abs/":
                self.xml(multistatus(home("/abs/home/")))
            elif path == "/abs/home/" and depth == "1":
                self.xml(multistatus(
                    response("/abs/home/", "<d:resourcetype><d:collection/></d:resourcetype>"),
                    calendar_here("/abs/home/local/", "Local"),
                    calendar_here("http://127.0.0.1:%d/x/" % other_port, "Other port"),
                    calendar_here("http://localhost:%d/y/" % other_port, "Other name")))
            elif path == "/abs/home/local/" and self.command == "REPORT":
                self.xml(multistatus(data("/abs/home/local/a.ics", calendar(event("local", "Local event")))))
            else:
                self.send_body(404, "text/plain", b"not here")
        elif path == "/abs-home/":
            self.xml(multistatus(home("http://localhost:%d/home/" % other_port)))
        elif path.startswith("/file-href/"):
            if path == "/file-href/":
                self.xml(multistatus(home("/file-href/home/")))
            else:
                self.xml(multistatus(calendar_here("file://" + local_file, "Local file"),
                                     calendar_here("xyz://127.0.0.1/cal/", "Odd scheme")))
        elif path == "/partial/":
            if self.command == "PROPFIND":
                self.xml(multistatus(calendar_here("/partial/", "Limited")))
            else:
                self.xml(multistatus(data("/partial/a.ics", calendar(event("kept", "Kept"))),
                                     response("/partial/", status="HTTP/1.1 507 Insufficient Storage")))
        elif path == "/huge/":
            global HUGE
            if self.command == "PROPFIND":
                self.xml(multistatus(calendar_here("/huge/", "Huge")))
            else:
                if HUGE is None:
                    HUGE = multistatus(data("/huge/all.ics", huge_calendar()))
                self.xml(HUGE)
        elif path == "/contacts/":
            self.xml(multistatus(response(path, "<d:resourcetype><d:collection/><card:addressbook/>"
                                                "</d:resourcetype><d:current-user-principal><d:href>/abs/"
                                                "</d:href></d:current-user-principal>")))
        elif path == "/inbox/":
            self.xml(multistatus(response(path, "<d:resourcetype><d:collection/><c:schedule-inbox/>"
                                                "</d:resourcetype><d:current-user-principal><d:href>/abs/"
                                                "</d:href></d:current-user-principal>")))
        elif path == "/broken/":
            if self.command == "PROPFIND":
                self.xml(multistatus(calendar_here("/broken/", "Broken")))
            else:
                self.xml(b'<d:multistatus xmlns:d="DAV:"><d:response><d:href>/broken/a.ics</d:href>'
                         b'SUMMARY:Private lunch</d:multistatus>')
        elif path == "/one-event":
            self.xml(multistatus(response(path, "<d:resourcetype/><d:getcontenttype>text/calendar; component=vevent"
                                                "</d:getcontenttype><d:current-user-principal><d:href>/abs/"
                                                "</d:href></d:current-user-principal>")))
        else:
            self.send_body(404, "text/plain", b"not here")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


servers = [Server(("127.0.0.1", p), Handler) for p in (other_port, tls_port, port)]
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
servers[1].socket = context.wrap_socket(servers[1].socket, server_side=True)
# The main port last: the test waits for it, so the others already listen.
for server in servers[:-1]:
    threading.Thread(target=server.serve_forever, daemon=True).start()
servers[-1].serve_forever()
