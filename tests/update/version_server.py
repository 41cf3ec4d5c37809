#!/usr/bin/env python3
"""Local stand-in for the version service, for the update tests only.

    version_server.py start DIR   generate a certificate, serve in the background, return when ready
    version_server.py stop DIR    stop the server started for DIR

DIR receives cert.pem (the certificate the tests trust, valid for 127.0.0.1),
ports.txt ("https=N", "hold=N", "count=N", "closed=N" lines) and the server's pid.
Only 127.0.0.1 is bound. The reply is chosen by the request's "product" query
value, or by the path itself for other paths:

    good, status404, status500, body65536, body65537, slowbody, malformed,
    badversion, numberversion, badlinks, dirtynotes, trailing, stats,
    tricklebody, trickleheaders (a byte every half second, for a minute at most)

"hold" accepts connections and never answers; "count" accepts, counts and
closes them ("stats" reports the count); nothing listens on "closed".
"""
import http.server
import json
import os
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

GOOD = {"version": "1.2.0", "url": "HTTPS://Example.org/get?x=1", "notes": "Faster.\nFewer bugs.\r\nMore",
        "extra": [1, 2]}
REPLIES = {
    "good": (200, json.dumps(GOOD)),
    "status404": (404, "no such product"),
    "status500": (500, "broken"),
    "body65536": (200, "x" * 65536),
    "body65537": (200, "x" * 65537),
    "malformed": (200, '{"version": "1.2.0",'),
    "badversion": (200, json.dumps({"version": "1.2-beta", "url": "https://example.org/"})),
    "numberversion": (200, '{"version": 1.2}'),
    "badlinks": (200, json.dumps({"version": "9.0", "url": "javascript:alert(1)", "notes": "x"})),
    "dirtynotes": (200, json.dumps({"version": "9.0", "url": "https://example.org/a\u0007b",
                                    "notes": "\u0000<b>New</b>\t\t\u001b[31mred\u007f " + "y" * 600})),
    "trailing": (200, json.dumps(GOOD) + " {}"),
}
connections = 0
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send(self, status, body):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def trickle(self, data):
        # A byte every half second, never quiet long enough for a phase's limit;
        # bounded, so the thread ends by itself once the client is gone or later.
        for i in range(min(len(data), 120)):
            self.wfile.write(data[i:i + 1])
            self.wfile.flush()
            time.sleep(0.5)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        key = url.path.strip("/")
        if url.path == "/api/version":
            key = urllib.parse.parse_qs(url.query).get("product", [""])[0]
        if key == "stats":
            with lock:
                self.send(200, json.dumps({"connections": connections}))
        elif key == "slowbody":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b'{"version":')
            self.wfile.flush()
            time.sleep(9)
        elif key == "tricklebody":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.trickle(b" " * 1000)
        elif key == "trickleheaders":
            self.wfile.write(b"HTTP/1.1 200 OK\r\n")
            self.trickle(b"X-Slow: " + b"x" * 1000)
        elif key == "echo":
            self.send(200, json.dumps({"agent": self.headers.get("User-Agent", ""), "path": self.path}))
        elif key in REPLIES:
            self.send(*REPLIES[key])
        else:
            self.send(404, "unknown")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that refuse the certificate or give up are expected


def listener():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(16)
    return s


def hold(sock):
    held = []
    while True:
        held.append(sock.accept()[0])


def count(sock):
    global connections
    while True:
        conn = sock.accept()[0]
        with lock:
            connections += 1
        conn.close()


def serve(folder):
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-keyout", key, "-out", cert, "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1,DNS:127.0.0.1",
                    "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,digitalSignature,keyEncipherment,keyCertSign"],
                   check=True, capture_output=True)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    httpd = Server(("127.0.0.1", 0), Handler)
    # The handshake happens in the handler's thread, so a stalled client holds only that one.
    httpd.socket = context.wrap_socket(httpd.socket, server_side=True, do_handshake_on_connect=False)
    held, counted, closed = listener(), listener(), listener()
    closed_port = closed.getsockname()[1]
    closed.close()
    threading.Thread(target=hold, args=(held,), daemon=True).start()
    threading.Thread(target=count, args=(counted,), daemon=True).start()
    with open(os.path.join(folder, "ports.tmp"), "w") as f:
        f.write("https=%d\nhold=%d\ncount=%d\nclosed=%d\n" % (
            httpd.server_address[1], held.getsockname()[1], counted.getsockname()[1], closed_port))
    os.replace(os.path.join(folder, "ports.tmp"), os.path.join(folder, "ports.txt"))
    httpd.serve_forever()


def main():
    command, folder = sys.argv[1], os.path.abspath(sys.argv[2])
    pid_file = os.path.join(folder, "pid")
    if command == "serve":
        serve(folder)
    elif command == "start":
        os.makedirs(folder, exist_ok=True)
        for name in ("ports.txt", "cert.pem"):
            if os.path.exists(os.path.join(folder, name)):
                os.remove(os.path.join(folder, name))
        child = subprocess.Popen([sys.executable, __file__, "serve", folder], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        with open(pid_file, "w") as f:
            f.write(str(child.pid))
        for _ in range(300):
            if os.path.exists(os.path.join(folder, "ports.txt")):
                return 0
            if child.poll() is not None:
                return 1
            time.sleep(0.1)
        child.kill()
        return 1
    elif command == "stop":
        try:
            with open(pid_file) as f:
                os.kill(int(f.read()), signal.SIGTERM)
        except (OSError, ValueError):
            pass
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main())
