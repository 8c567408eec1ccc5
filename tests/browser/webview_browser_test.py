#!/usr/bin/python3
"""The web viewer in a real browser: inside the sandbox it starts camhub, the
simulated camera playing its H.264 clip and webview, opens the page in headless
Chromium and drives it over the DevTools protocol as a person would: the video
plays (the decoded frame count advances and the canvas holds a picture), the
dashboard shows the camera's ISO, Record makes the camera start recording, the
joystick moves the gimbal and releasing it stops the gimbal. Then the same with
the Media Source player, and a browser that goes away while moving the gimbal.
Takes a screenshot of the page (PNG) on the way.

  webview_browser_test.py --bin BUILD/bin --clip CLIP --source SOURCE --screenshot PNG
"""
import argparse
import asyncio
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import time
import urllib.request

import websockets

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


class Page:
    """One page target of Chromium, spoken to over its DevTools WebSocket."""

    def __init__(self, socket):
        self.socket, self.next_id, self.pending = socket, 0, {}
        self.reader = asyncio.ensure_future(self.read())

    async def read(self):
        async for text in self.socket:
            message = json.loads(text)
            future = self.pending.pop(message.get("id"), None)
            if future and not future.done():
                future.set_result(message)

    async def call(self, method, **params):
        self.next_id += 1
        future = asyncio.get_running_loop().create_future()
        self.pending[self.next_id] = future
        await self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        message = await asyncio.wait_for(future, 15)
        if "error" in message:
            raise RuntimeError(f"{method}: {message['error']}")
        return message["result"]

    async def js(self, expression):
        result = await self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        return result["result"].get("value")

    async def centre(self, element_id):
        return await self.js(f"(() => {{ const r = document.getElementById('{element_id}').getBoundingClientRect();"
                             " return [r.left + r.width / 2, r.top + r.height / 2, r.width / 2]; })()")

    async def mouse(self, kind, x, y):
        await self.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left",
                        buttons=0 if kind == "mouseReleased" else 1, clickCount=1)

    async def click(self, element_id):
        x, y, _ = await self.centre(element_id)
        await self.mouse("mousePressed", x, y)
        await self.mouse("mouseReleased", x, y)

    async def open(self, url):
        await self.call("Page.navigate", url=url)
        await wait_for(lambda: self.js("document.readyState === 'complete' && typeof video !== 'undefined'"), 10)


def start_box(options):
    os.makedirs(WORK, exist_ok=True)
    shutil.copy(f"{options.source}/packaging/quelvarin-pocket.conf", "/boot/quelvarin-pocket.conf")
    with open("/boot/quelvarin-pocket.conf") as src, open(f"{WORK}/quelvarin.conf", "w") as dst:
        dst.write(src.read().replace("\r\n", "\n"))
    programs = []
    for name, argv in [("camhub", [f"{options.bin}/camhub"]),
                       ("camsim", [f"{options.bin}/camsim", "--clip", options.clip]),
                       ("webview", [f"{options.bin}/webview", "--bind", "127.0.0.1", "--port", "8080"])]:
        log = open(f"{WORK}/{name}.log", "w")
        programs.append(subprocess.Popen(argv, cwd=WORK, stdout=log, stderr=subprocess.STDOUT))
    return programs


def start_chromium():
    argv = [shutil.which("chromium") or "chromium", "--headless=new", "--no-sandbox", "--disable-gpu",
            "--no-first-run", "--disable-extensions", "--autoplay-policy=no-user-gesture-required",
            f"--user-data-dir={WORK}/chromium", "--window-size=1280,1000", "--remote-debugging-port=9222",
            "about:blank"]
    return subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=open(f"{WORK}/chromium.log", "w"))


def page_socket_url():
    for _ in range(100):
        try:
            with urllib.request.urlopen("http://127.0.0.1:9222/json/list", timeout=1) as answer:
                pages = [t for t in json.load(answer) if t["type"] == "page"]
                if pages:
                    return pages[0]["webSocketDebuggerUrl"]
        except OSError:
            pass
        time.sleep(0.1)
    raise RuntimeError("Chromium's DevTools did not come up")


def pan_speeds(log):
    return [float(m) for m in re.findall(r"camera: gimbal speed pan=(-?[0-9.]+)", log)]


async def drive(options):
    async with websockets.connect(page_socket_url(), max_size=None) as socket:
        page = Page(socket)
        await page.call("Page.enable")
        await page.open(PAGE)

        # The video plays: decoded frames advance and the canvas holds a picture.
        frames = await wait_for(lambda: page.js("video.player.frames > 15 && video.player.frames"), 15)
        check(bool(frames), f"WebCodecs decodes the camera's H.264 ({frames} frames)")
        await asyncio.sleep(2)
        later = await page.js("video.player.frames")
        check(later and frames and later > frames + 5, f"the frame count advances ({frames} -> {later} in 2 s)")
        colours = await page.js("(() => { const c = document.getElementById('video');"
                                " const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
                                " const seen = new Set(); for (let i = 0; i < d.length; i += 4 * 97)"
                                " seen.add(d[i] << 16 | d[i + 1] << 8 | d[i + 2]); return seen.size; })()")
        check(colours and colours > 8, f"the canvas is not blank ({colours} colours sampled)")

        # The dashboard shows the camera's ISO, and follows a change made on the page.
        iso = await wait_for(lambda: page.js("document.getElementById('iso-now').textContent !== '?' &&"
                                             " document.getElementById('iso-now').textContent"), 5)
        check(iso == "auto", f"the dashboard shows camsim's ISO ({iso})")
        await page.js("(() => { const s = document.getElementById('iso'); s.value = '400';"
                      " s.dispatchEvent(new Event('change')); })()")
        iso = await wait_for(lambda: page.js("document.getElementById('iso-now').textContent === '400'"), 5)
        check(iso and "camera: ISO 400" in camsim_log(), "choosing ISO 400 reaches the camera and the dashboard")

        # Record.
        await page.click("record")
        started = await wait_for(lambda: asyncio.sleep(0, "camera: record start" in camsim_log()), 5)
        check(started, 'pressing Record makes camsim log "record start"')
        shown = await wait_for(lambda: page.js("document.getElementById('recording').textContent.startsWith('REC')"), 5)
        check(shown, "the dashboard shows the recording")
        await page.js("document.getElementById('histogram-toggle').click()")

        # The joystick: held to the right the gimbal pans, released it stops.
        x, y, radius = await page.centre("joystick")
        before = await page.js("+document.getElementById('angle-c').textContent")
        await page.mouse("mousePressed", x, y)
        await page.mouse("mouseMoved", x + radius * 0.9, y)
        moving = await wait_for(lambda: asyncio.sleep(0, any(p > 0 for p in pan_speeds(camsim_log()))), 5)
        check(moving, f"the joystick moves the gimbal (camsim: pan speeds {pan_speeds(camsim_log())[-3:]})")
        await asyncio.sleep(1.2)
        await page.call("Page.captureScreenshot", format="png")  # let the frame settle before the real one
        shot = await page.call("Page.captureScreenshot", format="png")
        with open(options.screenshot, "wb") as png:
            png.write(base64.b64decode(shot["data"]))
        await page.mouse("mouseReleased", x + radius * 0.9, y)
        stopped = await wait_for(lambda: asyncio.sleep(0, pan_speeds(camsim_log())[-1:] == [0.0]), 5)
        check(stopped, "releasing the joystick stops the gimbal (camsim: pan speed 0)")
        await asyncio.sleep(0.5)  # the last attitude reports of the move arrive
        turned = await page.js("+document.getElementById('angle-c').textContent")
        await asyncio.sleep(0.6)
        held = await page.js("+document.getElementById('angle-c').textContent")
        check(turned != before and abs(held - turned) <= 2,
              f"the dashboard's pan angle moved and then holds ({before} -> {turned} -> {held})")

        # The Media Source fallback plays the same stream.
        await page.open(PAGE + "?mse=1")
        frames = await wait_for(lambda: page.js("video.player.frames > 15 && video.player.frames"), 15)
        check(bool(frames), f"Media Source Extensions play the stream ({frames} frames)")
        page.reader.cancel()

    # A browser that goes away while moving the gimbal: webview stops it.
    async with websockets.connect("ws://127.0.0.1:8080/ws") as browser:
        await browser.send(json.dumps({"speed": [2000, 0, 0]}))
        moving = await wait_for(lambda: asyncio.sleep(0, pan_speeds(camsim_log())[-1:] == [0.5]), 5)
        check(moving, "a browser's gimbal speed reaches the camera")
    stopped = await wait_for(lambda: asyncio.sleep(0, pan_speeds(camsim_log())[-1:] == [0.0]), 5)
    check(stopped, "webview stops the gimbal when that browser disconnects")


def main():
    parser = argparse.ArgumentParser()
    for name in ("--bin", "--clip", "--source", "--screenshot"):
        parser.add_argument(name, required=True)
    options = parser.parse_args()
    if os.environ.get("QP_SANDBOX") != "1":
        print("webview_browser_test: runs only inside the sandbox (build/bin/sandbox)", file=sys.stderr)
        return 125
    programs = start_box(options)
    chromium = start_chromium()
    try:
        asyncio.run(asyncio.wait_for(drive(options), 90))
    except Exception as error:  # a failed step ends the run; the logs say why
        check(False, f"the browser session ran to its end ({error!r})")
    finally:
        for process in [chromium] + programs:
            process.terminate()
        for process in [chromium] + programs:
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
    if failures:
        for name in ("camsim", "webview", "camhub"):
            print(f"--- {name}.log (last 15 lines)\n" + "".join(open(f"{WORK}/{name}.log", errors="replace").readlines()[-15:]))
    print(f"screenshot: {options.screenshot}")
    print(f"{len(passed)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
