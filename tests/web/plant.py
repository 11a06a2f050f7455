"""A small plant for the web page's tests: pollara-sim with a few displays, an environment
that matches it, and `pollara-cli run --http` on it. Everything listens on 127.0.0.1 only."""
import os
import queue
import re
import signal
import subprocess
import threading
import time
import urllib.request

SIM_INI = """[Network]
LatencyMs=2

[Display 01]
Type=counting
Motion=CountUp
Rate=20

[Display 02]
Type=counting
Motion=CountUp
Rate=5
Fault={fault}

[Display 03]
Type=rate

[W400 001]
"""


class Output:
    """Every line a process prints, gathered by a thread; wait_for() finds one."""

    def __init__(self, stream):
        self.lines = []
        self._queue = queue.Queue()
        self._thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self._thread.start()

    def _read(self, stream):
        for line in stream:
            self.lines.append(line)
            self._queue.put(line)
        self._queue.put(None)

    def wait_for(self, pattern, timeout=20):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                line = self._queue.get(timeout=max(0.05, end - time.monotonic()))
            except queue.Empty:
                break
            if line is None:
                break
            match = re.search(pattern, line)
            if match:
                return match
        raise AssertionError("no line matching %r; got:\n%s" % (pattern, "".join(self.lines)))

    def text(self):
        """What was printed; all of it once the process has ended."""
        self._thread.join(timeout=5)
        return "".join(self.lines)


class Plant:
    def __init__(self, folder, bin_dir):
        self.folder = folder
        self.bin_dir = bin_dir
        self.home = os.path.join(folder, "home")
        os.makedirs(self.home, exist_ok=True)
        self.sim_ini = os.path.join(folder, "sim.ini")
        self.run = None
        self.run_out = self.run_err = None
        self.url = None
        self._write_sim("None")
        self.sim = subprocess.Popen(
            [os.path.join(bin_dir, "pollara-sim"), "--config", self.sim_ini, "--tcp", "0",
             "--dist-tcp", "0"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.sim_out = Output(self.sim.stdout)
        poll = self.sim_out.wait_for(r"^poll tcp (\S+)").group(1)
        dist = self.sim_out.wait_for(r"^dist tcp (\S+)").group(1)
        subprocess.run([os.path.join(bin_dir, "pollara-demo-env"), "--home", self.home, "--poll",
                        poll, "--dist", dist, "--config", self.sim_ini], check=True,
                       stdout=subprocess.DEVNULL)

    def _write_sim(self, fault):
        with open(self.sim_ini, "w") as file:
            file.write(SIM_INI.format(fault=fault))

    def set_fault(self, fault):
        """Display 02 answers with `fault` from now on (Silent: not at all)."""
        self._write_sim(fault)
        self.sim.send_signal(signal.SIGHUP)
        self.sim_out.wait_for(r"reloaded")

    def start_run(self, http="127.0.0.1:0", extra=(), env=None, expect_page=True):
        args = [os.path.join(self.bin_dir, "pollara-cli"), "run", "--home", self.home,
                "--http", http, *extra]
        self.run = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    text=True, env=env)
        self.run_out = Output(self.run.stdout)
        self.run_err = Output(self.run.stderr)
        if expect_page:
            self.url = self.run_out.wait_for(r"^Web page at (\S+)").group(1)
            self.run_out.wait_for(r"^DA pass 1 ")
        return self.run

    def stop_run(self):
        if self.run and self.run.poll() is None:
            self.run.send_signal(signal.SIGTERM)
            self.run.wait(timeout=20)
        code = self.run.returncode if self.run else None
        self.run = None
        return code

    def close(self):
        self.stop_run()
        if self.sim.poll() is None:
            self.sim.send_signal(signal.SIGTERM)
            try:
                self.sim.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.sim.kill()

    def get(self, path, headers=None, timeout=5):
        request = urllib.request.Request(self.url.rstrip("/") + path, headers=headers or {})
        with urllib.request.urlopen(request, timeout=timeout) as response:
            return response.status, response.read()
