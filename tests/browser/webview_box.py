"""What the browser tests of the web viewer share: the box in the sandbox
(camhub, the simulated camera playing its H.264 clip, webview, studio), each program
of which a test may stop, freeze or start again; the loopback shaped like poor
Wi-Fi; another viewer application on UDP; the camera's log; the checks.
"""
import argparse
import asyncio
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time

WORK = "/run/webtest"
PAGE = "http://127.0.0.1:8080/"
failures = []
passed = []


def check(condition, what):
    (passed if condition else failures).append(what)
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    return condition


def camsim_log():
    with open(f"{WORK}/camsim.log", errors="replace") as log:
        return log.read()


async def wait_for(predicate, seconds, step=0.1):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = await predicate()
        if value:
            return value
        await asyncio.sleep(step)
    return await predicate()


class Box:
    """The programs of the box in the sandbox, each of which a test may stop,
    freeze or start again."""

    def __init__(self, options):
        self.argv = {"camhub": [f"{options.bin}/camhub"],
                     "camsim": [f"{options.bin}/camsim", "--clip", options.clip],
                     "webview": [f"{options.bin}/webview", "--bind", "127.0.0.1", "--port", "8080"],
                     "studio": [f"{options.bin}/studio"]}
        self.processes = {}
        for name in self.argv:
            self.start(name)

    def start(self, name):
        log = open(f"{WORK}/{name}.log", "a")
        self.processes[name] = subprocess.Popen(self.argv[name], cwd=WORK, stdout=log, stderr=subprocess.STDOUT)

    def stop(self, name):
        process = self.processes[name]
        process.terminate()
        process.wait(5)

    def freeze(self, name, frozen):
        self.processes[name].send_signal(signal.SIGSTOP if frozen else signal.SIGCONT)

    def end(self):
        for process in self.processes.values():
            process.send_signal(signal.SIGCONT)
            process.terminate()
        for process in self.processes.values():
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()


def shape_webview_link(bytes_per_second):
    """Slows what webview sends (TCP source port 8080) on the sandbox's loopback
    to a phone on poor Wi-Fi: Ethernet-sized packets and a short queue, as an
    access point has; None lifts it."""
    subprocess.run(["tc", "qdisc", "del", "dev", "lo", "root"], stderr=subprocess.DEVNULL)
    if bytes_per_second is None:
        subprocess.run(["ip", "link", "set", "lo", "mtu", "65536"], check=True)
        return
    subprocess.run(["ip", "link", "set", "lo", "mtu", "1500"], check=True)
    rate = f"{bytes_per_second * 8}bit"
    for command in (["qdisc", "add", "dev", "lo", "root", "handle", "1:", "htb", "default", "10", "r2q", "1000"],
                    ["class", "add", "dev", "lo", "parent", "1:", "classid", "1:10", "htb", "rate", "10gbit"],
                    ["class", "add", "dev", "lo", "parent", "1:", "classid", "1:20", "htb", "rate", rate,
                     "burst", "3000", "quantum", "1500"],
                    ["qdisc", "add", "dev", "lo", "parent", "1:20", "pfifo", "limit", "10"],
                    ["filter", "add", "dev", "lo", "parent", "1:", "protocol", "ip", "u32",
                     "match", "ip", "sport", "8080", "0xffff", "flowid", "1:20"]):
        subprocess.run(["tc"] + command, check=True)


def start_box(options):
    os.makedirs(WORK, exist_ok=True)
    for name in ("camhub", "camsim", "webview", "studio"):
        open(f"{WORK}/{name}.log", "w").close()
    if os.path.exists("/boot/quelvarin-studio.conf"):
        os.remove("/boot/quelvarin-studio.conf")
    shutil.copy(f"{options.source}/packaging/quelvarin-pocket.conf", "/boot/quelvarin-pocket.conf")
    with open("/boot/quelvarin-pocket.conf") as src, open(f"{WORK}/quelvarin.conf", "w") as dst:
        dst.write(src.read().replace("\r\n", "\n"))
    return Box(options)


def pan_speeds(log):
    return [float(m) for m in re.findall(r"camera: gimbal speed pan=(-?[0-9.]+)", log)]


def last_pan():
    speeds = pan_speeds(camsim_log())
    return speeds[-1] if speeds else 0.0


async def pan_becomes(predicate, seconds):
    return await wait_for(lambda: asyncio.sleep(0, predicate(last_pan())), seconds)


class UdpViewer:
    """Another viewer application of camhub, on UDP port 4242."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.send(b"\x00\x00")  # hello

    def send(self, payload):
        self.socket.sendto(b"B" + bytes(11) + payload, ("127.0.0.1", 4242))

    def speed(self, pan):
        self.send(b"\x05\x01" + struct.pack("<hhh", pan, 0, 0))

    def close(self):
        self.send(b"\x01")  # goodbye
        self.socket.close()


def run(test_name, options_wanted, start_browser, drive, seconds):
    """The whole of a browser test: the options, the box, the browser (a
    process), the drive (a coroutine taking the options and the box), the end
    of everything it started and the summary. Returns the exit status."""
    parser = argparse.ArgumentParser()
    for name in ("--bin", "--clip", "--source") + options_wanted:
        parser.add_argument(name, required=True)
    options = parser.parse_args()
    if os.environ.get("QP_SANDBOX") != "1":
        print(f"{test_name}: runs only inside the sandbox (build/bin/sandbox)", file=sys.stderr)
        return 125
    box = start_box(options)
    browser = start_browser(options)
    try:
        asyncio.run(asyncio.wait_for(drive(options, box), seconds))
    except Exception as error:  # a failed step ends the run; the logs say why
        check(False, f"the browser session ran to its end ({error!r})")
    finally:
        browser.terminate()
        try:
            browser.wait(5)
        except subprocess.TimeoutExpired:
            browser.kill()
        box.end()
    if failures:
        for name in ("camsim", "webview", "camhub", "studio"):
            with open(f"{WORK}/{name}.log", errors="replace") as log:
                print(f"--- {name}.log (last 15 lines)\n" + "".join(log.readlines()[-15:]))
    print(f"{len(passed)} passed, {len(failures)} failed")
    return 1 if failures else 0
