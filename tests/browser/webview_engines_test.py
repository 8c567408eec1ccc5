#!/usr/bin/python3
"""The web viewer in the other browser engines Debian ships: Firefox ESR,
driven over WebDriver BiDi (built into Firefox; Debian has no geckodriver),
and WebKitGTK, driven over classic WebDriver by Debian's WebKitWebDriver on a
virtual X display. Inside the sandbox, against the same box as the Chromium
test: the page says it is live, each video path (WebCodecs, then Media Source)
plays the camera's H.264 or, where the engine cannot, the page says so itself
(the run records why), the dashboard shows the camera's ISO, Record reaches
the camera, the joystick moves the gimbal and releasing it stops it.

  webview_engines_test.py --engine firefox|webkit --bin BUILD/bin --clip CLIP --source SOURCE
"""
import asyncio
import json
import os
import shutil
import subprocess
import sys
import urllib.request

import websockets

from webview_box import PAGE, WORK, camsim_log, check, pan_becomes, run, wait_for

FIREFOX_PORT, WEBDRIVER_PORT = 9223, 4444


def bidi_value(remote):
    """A WebDriver BiDi remote value as a Python value."""
    kind, value = remote.get("type"), remote.get("value")
    if kind in ("array", "set"):
        return [bidi_value(item) for item in value]
    if kind == "object":
        return {key if isinstance(key, str) else bidi_value(key): bidi_value(item) for key, item in value}
    return None if kind in ("null", "undefined") else value


class Firefox:
    """Firefox ESR over its built-in WebDriver BiDi."""

    @staticmethod
    def start():
        profile = f"{WORK}/firefox"
        shutil.rmtree(profile, ignore_errors=True)
        os.makedirs(profile)
        with open(f"{profile}/user.js", "w") as prefs:
            prefs.write('user_pref("remote.active-protocols", 1);\nuser_pref("media.autoplay.default", 0);\n')
        return subprocess.Popen(["firefox-esr", "--headless", "--no-remote", "--profile", profile,
                                 "--remote-debugging-port", str(FIREFOX_PORT), "--window-size=1280,1000", "about:blank"],
                                stdout=subprocess.DEVNULL, stderr=open(f"{WORK}/firefox.log", "w"))

    async def connect(self):
        for _ in range(150):
            try:
                self.socket = await websockets.connect(f"ws://127.0.0.1:{FIREFOX_PORT}/session", max_size=None)
                break
            except OSError:
                await asyncio.sleep(0.2)
        self.next_id = 0
        await self.call("session.new", capabilities={})
        self.context = (await self.call("browsingContext.getTree"))["contexts"][0]["context"]

    async def call(self, method, **params):
        self.next_id += 1
        await self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(await asyncio.wait_for(self.socket.recv(), 15))
            if message.get("id") == self.next_id:
                if message.get("type") == "error":
                    raise RuntimeError(f"{method}: {message.get('message')}")
                return message["result"]

    async def open(self, url):
        await self.call("browsingContext.navigate", context=self.context, url=url, wait="complete")

    async def js(self, expression):
        result = await self.call("script.evaluate", expression=expression, target={"context": self.context},
                                 awaitPromise=True, resultOwnership="none")
        if result["type"] != "success":
            raise RuntimeError(f"{expression}: {result['exceptionDetails']['text']}")
        return bidi_value(result["result"])

    async def pointer(self, steps):
        await self.call("input.performActions", context=self.context, actions=[
            {"type": "pointer", "id": "finger", "parameters": {"pointerType": "mouse"}, "actions": steps}])

    async def close(self):
        await self.socket.close()


class WebKit:
    """WebKitGTK's MiniBrowser over WebKitWebDriver (classic WebDriver, HTTP)."""

    @staticmethod
    def start():
        # WebKitGTK draws on X even when nobody looks: a virtual display.
        return subprocess.Popen(["xvfb-run", "-a", "-s", "-screen 0 1280x1000x24", "WebKitWebDriver",
                                 f"--port={WEBDRIVER_PORT}"],
                                stdout=subprocess.DEVNULL, stderr=open(f"{WORK}/webkit.log", "w"))

    def request(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(f"http://127.0.0.1:{WEBDRIVER_PORT}{path}", data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=30) as answer:
            return json.load(answer)["value"]

    async def call(self, method, path, body=None):
        return await asyncio.to_thread(self.request, method, path, body)

    async def connect(self):
        options = {"args": ["--automation"]}
        for _ in range(150):
            try:
                session = await self.call("POST", "/session", {"capabilities": {"alwaysMatch": {
                    "browserName": "MiniBrowser", "webkitgtk:browserOptions": options}}})
                break
            except OSError:
                await asyncio.sleep(0.2)
        self.path = f"/session/{session['sessionId']}"

    async def open(self, url):
        await self.call("POST", f"{self.path}/url", {"url": url})

    async def js(self, expression):
        return await self.call("POST", f"{self.path}/execute/async",
                               {"script": f"Promise.resolve({expression}).then(arguments[0])", "args": []})

    async def pointer(self, steps):
        await self.call("POST", f"{self.path}/actions", {"actions": [
            {"type": "pointer", "id": "finger", "parameters": {"pointerType": "mouse"}, "actions": steps}]})

    async def close(self):
        await self.call("DELETE", self.path)


ENGINES = {"firefox": Firefox, "webkit": WebKit}


async def video_path(browser, url, name):
    """One video path of the page: it plays, or the page itself says why not."""
    await browser.open(url)
    await wait_for(lambda: browser.js("document.readyState === 'complete' && typeof video !== 'undefined'"), 10)
    frames = await wait_for(lambda: browser.js("video.player && video.player.frames > 15 && video.player.frames"), 15)
    why = await browser.js("video.unplayable || (video.player ? '' : 'no player')")
    player = await browser.js("video.player ? video.player.name : 'none'")
    if frames:
        check(True, f"{name}: plays the camera's H.264 ({frames} frames, player {player})")
    elif why:
        shown = await wait_for(lambda: browser.js("!document.getElementById('stage-message').hidden &&"
                                                  " document.getElementById('stage-message').textContent"), 3)
        print(f"note {name}: this engine cannot play it here: {why}")
        check(shown == why, f"{name}: the page says it cannot play, instead of a black box ({shown!r})")
    else:
        check(False, f"{name}: neither plays nor says why (player {player})")


async def drive(options, box):
    browser = ENGINES[options.engine]()
    await browser.connect()
    try:
        await browser.open(PAGE)
        live = await wait_for(lambda: browser.js("document.getElementById('connection').textContent === 'live'"), 10)
        check(live, "the header reads live")
        iso = await wait_for(lambda: browser.js("document.getElementById('iso-now').textContent !== '?' &&"
                                                " document.getElementById('iso-now').textContent"), 5)
        check(iso == "auto", f"the dashboard shows the camera's ISO ({iso})")
        await browser.js("document.getElementById('record').click()")
        started = await wait_for(lambda: asyncio.sleep(0, "camera: record start" in camsim_log()), 5)
        check(started, "Record reaches the camera")

        await browser.js("document.getElementById('joystick').scrollIntoView({block: 'center'})")
        x, y, radius = await browser.js("(() => { const r = document.getElementById('joystick').getBoundingClientRect();"
                                        " return [r.left + r.width / 2, r.top + r.height / 2, r.width / 2]; })()")
        await browser.pointer([{"type": "pointerMove", "x": int(x), "y": int(y)}, {"type": "pointerDown", "button": 0},
                               {"type": "pointerMove", "x": int(x + radius * 0.9), "y": int(y), "duration": 100}])
        check(await pan_becomes(lambda pan: pan > 0, 5), "the joystick moves the gimbal")
        await browser.pointer([{"type": "pointerUp", "button": 0}])
        check(await pan_becomes(lambda pan: pan == 0, 5), "releasing it stops the gimbal")

        await video_path(browser, PAGE, "WebCodecs")
        await video_path(browser, PAGE + "?mse=1", "Media Source")
    finally:
        await browser.close()


if __name__ == "__main__":
    engine = sys.argv[sys.argv.index("--engine") + 1] if "--engine" in sys.argv else ""
    sys.exit(run(f"webview_engines_test ({engine})", ("--engine",), lambda options: ENGINES[options.engine].start(),
                 drive, 100))
