"""pollara-cli run --http without a browser: the metrics in the Prometheus text format follow
the simulator, the live stream pushes each pass, a hostile request is refused while the poll
goes on, and an address other than loopback takes only requests with the token, which never
shows in the program's files or output."""
import datetime
import json
import os
import socket
import sys
import tempfile
import threading
import time
import unittest
import urllib.error

sys.path.insert(0, os.path.dirname(__file__))
from plant import Plant  # noqa: E402

try:
    from prometheus_client.parser import text_string_to_metric_families
except ImportError:  # the machine lacks python3-prometheus-client
    print("SKIPPED: python3-prometheus-client is not installed (scripts/setup installs it)")
    sys.exit(77)

BIN = os.environ["POLLARA_BIN_DIR"]
TOKEN = "s3cret-Token-0123456789abcdef"


def raw_request(port, data, timeout=5):
    """Sends `data` as it is and returns what came back until the server closed."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as sock:
        try:
            sock.sendall(data)
        except (BrokenPipeError, ConnectionResetError):
            pass
        reply = b""
        try:
            while True:
                chunk = sock.recv(65536)
                if not chunk:
                    break
                reply += chunk
        except (ConnectionResetError, socket.timeout):
            pass
        return reply


def status_of(reply):
    return int(reply.split(b" ", 2)[1]) if reply.startswith(b"HTTP/1.") else None


def metrics(plant, headers=None):
    status, body = plant.get("/metrics", headers)
    samples = {}
    for family in text_string_to_metric_families(body.decode()):
        for sample in family.samples:
            samples[(sample.name, tuple(sorted(sample.labels.items())))] = sample.value
    return samples


def sample(samples, name, **labels):
    return samples.get((name, tuple(sorted(labels.items()))))


class WebServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.plant = Plant(cls.folder.name, BIN)

    @classmethod
    def tearDownClass(cls):
        cls.plant.close()
        cls.folder.cleanup()

    def test_loopback_service(self):
        plant = self.plant
        plant.start_run()
        try:
            self.check_metrics_follow_the_simulator(plant)
            self.check_stream_pushes_each_pass(plant)
            self.check_hostile_requests_are_refused(plant)
            # A display that drops the connection makes the line connect again.
            plant.set_fault("DropConnection")
            end = time.monotonic() + 15
            while not sample(metrics(plant), "pollara_line_reconnects_total", line="acquisition"):
                self.assertLess(time.monotonic(), end, "no reconnect counted")
                time.sleep(0.2)
        finally:
            self.assertEqual(plant.stop_run(), 0, plant.run_err.text())
        plant.set_fault("None")

    def check_metrics_follow_the_simulator(self, plant):
        first = metrics(plant)
        time.sleep(1.0)
        plant.set_fault("Silent")
        time.sleep(2.5)
        second = metrics(plant)
        for address in ("01", "03"):
            before = sample(first, "pollara_display_polls_total", line="acquisition",
                            address=address)
            after = sample(second, "pollara_display_polls_total", line="acquisition",
                           address=address)
            self.assertGreater(after, before, address)
            self.assertEqual(after, sample(second, "pollara_display_answers_total",
                                           line="acquisition", address=address))
        self.assertGreater(sample(second, "pollara_display_failures_total", line="acquisition",
                                  address="02", kind="timeout"), 0)
        self.assertGreater(sample(second, "pollara_poll_passes_total"),
                           sample(first, "pollara_poll_passes_total"))
        self.assertGreater(sample(second, "pollara_display_last_poll_timestamp_seconds",
                                  line="acquisition", address="01"), time.time() - 30)
        self.assertIsNotNone(sample(second, "pollara_history_dropped_passes_total"))
        for name in ("pollara_line_sent_bytes_total", "pollara_line_received_bytes_total"):
            self.assertGreater(sample(second, name, line="acquisition"),
                               sample(first, name, line="acquisition"), name)
        self.assertGreater(sample(second, "pollara_line_sent_bytes_total", line="distribution"),
                           0)
        self.assertEqual(sample(second, "pollara_display_polls_total", line="distribution",
                                address="001") > 0, True)
        # The page shows the failure as the window does.
        grid = json.loads(plant.get("/api/grid")[1])
        row = next(r for r in grid["rows"] if r["address"] == "02")
        self.assertEqual(row["status"], "Comm. Failed")
        self.assertTrue(row["failed"])
        line = json.loads(plant.get("/api/displays")[1])
        self.assertEqual([d["address"] for d in line["displays"]], ["01", "02", "03"])

    def check_stream_pushes_each_pass(self, plant):
        port = int(plant.url.rsplit(":", 1)[1].strip("/"))
        with socket.create_connection(("127.0.0.1", port), timeout=5) as sock:
            sock.sendall(b"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            data = b""
            events = []
            end = time.monotonic() + 10
            while len(events) < 3 and time.monotonic() < end:
                data += sock.recv(65536)
                while b"\n\n" in data:
                    event, data = data.split(b"\n\n", 1)
                    if b"event: grid" in event:
                        payload = event.split(b"data: ", 1)[1]
                        events.append((datetime.datetime.now(), json.loads(payload)))
        self.assertGreaterEqual(len(events), 3)
        passes = [grid["pass"] for _, grid in events]
        self.assertEqual(passes, sorted(set(passes)))
        # Each pass reaches the page well within a second of its end.
        for received, grid in events[1:]:
            ended = datetime.datetime.fromisoformat(grid["time"])
            self.assertLess((received - ended).total_seconds(), 1.0, grid["time"])

    def check_hostile_requests_are_refused(self, plant):
        port = int(plant.url.rsplit(":", 1)[1].strip("/"))
        host = b"Host: 127.0.0.1\r\n"
        many = b"".join(b"X-%d: a\r\n" % i for i in range(50))
        cases = [
            (b"GARBAGE\r\n\r\n", {400, None}),
            (b"GET / HTTP/1.1\r\n" + host + b"X-Big: " + b"a" * 20000 + b"\r\n\r\n",
             {413, 431, 400, None}),
            (b"GET / HTTP/1.1\r\n" + host + many + b"\r\n", {431, 400}),
            (b"GET /" + b"a" * 3000 + b" HTTP/1.1\r\n" + host + b"\r\n", {414}),
            (b"POST /api/grid HTTP/1.1\r\n" + host + b"Content-Length: 2\r\n\r\n{}", {405}),
            (b"GET /api/grid HTTP/1.1\r\n" + host + b"Content-Length: 4\r\n\r\nabcd", {413}),
            (b"GET /api/history?from=yesterday HTTP/1.1\r\n" + host + b"\r\n", {400}),
            (b"GET /../../etc/passwd HTTP/1.1\r\n" + host + b"\r\n", {404, 400}),
            (b"GET /api/grid HTTP/1.1\r\nHost: attacker.example:80\r\n\r\n", {403}),
            (b"GET /api/grid HTTP/1.1\r\n" + host + b"\r\n", {200}),
            (b"GET /api/grid HTTP/1.1\r\nHost: localhost:1\r\n\r\n", {200}),
        ]
        passes = sample(metrics(plant), "pollara_poll_passes_total")
        # A client that never finishes its request holds nothing the others need.
        slow = socket.create_connection(("127.0.0.1", port), timeout=5)
        slow.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ")
        try:
            for data, expected in cases:
                started = time.monotonic()
                reply = raw_request(port, data)
                self.assertIn(status_of(reply), expected, data[:60])
                self.assertLess(time.monotonic() - started, 2.0, data[:60])
        finally:
            slow.close()
        # The poll went on (a pass takes a while with a silent display).
        end = time.monotonic() + 15
        while sample(metrics(plant), "pollara_poll_passes_total") <= passes:
            self.assertLess(time.monotonic(), end, "the poll stopped")
            time.sleep(0.2)
        self.assertIsNone(plant.run.poll())

    def test_other_address_needs_the_token(self):
        plant = self.plant
        env = dict(os.environ)
        env.pop("POLLARA_HTTP_TOKEN", None)
        # Not on loopback without a token: refused before anything starts.
        run = plant.start_run("0.0.0.0:0", env=env, expect_page=False)
        self.assertEqual(run.wait(timeout=20), 1)
        self.assertIn("needs a token", plant.run_err.text())

        token_file = os.path.join(self.folder.name, "token")
        with open(token_file, "w") as file:
            file.write(TOKEN + "\n")
        plant.start_run("0.0.0.0:0", ["--http-token-file", token_file], env=env)
        try:
            plant.url = plant.url.replace("0.0.0.0", "127.0.0.1")
            for headers in ({}, {"Authorization": "Bearer wrong-token-0123456789"},
                            {"Authorization": "Bearer " + TOKEN[:-1]},
                            {"Cookie": "pollara_token=" + TOKEN + "x"}):
                with self.assertRaises(urllib.error.HTTPError) as refused:
                    plant.get("/api/grid", headers)
                self.assertEqual(refused.exception.code, 401, headers)
            self.assertEqual(plant.get("/metrics", {"Authorization": "Bearer " + TOKEN})[0], 200)
            # A first visit with the token sets the cookie and drops the token from the address.
            port = int(plant.url.rsplit(":", 1)[1].strip("/"))
            reply = raw_request(port, b"GET /?token=" + TOKEN.encode() +
                                b" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            self.assertEqual(status_of(reply), 303)
            self.assertIn(b"\r\nLocation: /\r\n", reply)
            self.assertIn(b"HttpOnly", reply)
            self.assertEqual(plant.get("/", {"Cookie": "pollara_token=" + TOKEN})[0], 200)
            # The address it sends the page back to is the path alone, encoded.
            reply = raw_request(port, b"GET /%0d%0aX-Injected:%20yes?token=" + TOKEN.encode() +
                                b" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            self.assertEqual(status_of(reply), 303)
            self.assertIn(b"\r\nLocation: /%0D%0AX-Injected%3A%20yes\r\n", reply)
        finally:
            self.assertEqual(plant.stop_run(), 0, plant.run_err.text())
        # The token is in no file of the program's directory and in none of its output.
        output = plant.run_out.text() + plant.run_err.text()
        self.assertNotIn(TOKEN, output)
        for root, _, files in os.walk(plant.home):
            for name in files:
                with open(os.path.join(root, name), "rb") as file:
                    self.assertNotIn(TOKEN.encode(), file.read(), name)


if __name__ == "__main__":
    unittest.main(verbosity=2)
