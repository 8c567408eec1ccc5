#!/usr/bin/python3
"""The web viewer in a real browser: inside the sandbox it starts camhub, the
simulated camera playing its H.264 clip and webview, opens the page in headless
Chromium and drives it over the DevTools protocol as a person would: the video
plays (the decoded frame count advances and the canvas holds a picture), the
dashboard shows the camera's ISO, Record makes the camera start recording, the
joystick moves the gimbal and releasing it stops the gimbal. Then the edges a
user meets: webview ending mid-move and coming back, Recentre during a move,
camhub and the camera falling silent, a slow link (the sandbox's loopback
shaped to 40 kB/s for webview's side, below the clip's 56 kB/s), a phone held
sideways; the preset buttons and the streaming panel, through webview to
studio (and the page's word when studio is gone); the Media Source player; a
browser that goes away while moving the gimbal. Takes screenshots of the page
(PNG) on the way.

  webview_browser_test.py --bin BUILD/bin --clip CLIP --source SOURCE --screenshot PNG
"""
import asyncio
import base64
import json
import shutil
import subprocess
import sys
import time
import urllib.request

import websockets

from webview_box import (PAGE, WORK, UdpViewer, camsim_log, check, last_pan, pan_becomes, pan_speeds, run,
                         shape_webview_link, wait_for)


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

    async def key(self, kind, key):
        await self.call("Input.dispatchKeyEvent", type=kind, key=key, code=key, windowsVirtualKeyCode=39)

    async def text(self, element_id):
        return await self.js(f"document.getElementById('{element_id}').textContent")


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


async def edges_of_the_gimbal(page, box):
    """The gimbal must never be left turning: webview ending mid-move, the page
    coming back with the finger still down, a tap or Recentre while another
    speed is in force."""
    x, y, radius = await page.centre("joystick")
    await page.mouse("mousePressed", x, y)
    await page.mouse("mouseMoved", x + radius * 0.9, y)
    check(await pan_becomes(lambda pan: pan > 0, 5), "the joystick held to the right pans the gimbal")
    box.stop("webview")
    check(await pan_becomes(lambda pan: pan == 0, 3), "webview ending mid-move stops the gimbal")
    shown = await wait_for(lambda: page.js("document.getElementById('connection').textContent"
                                           " === 'no connection to the box'"), 3)
    check(shown, "the header says the box is out of reach")
    box.start("webview")
    check(await pan_becomes(lambda pan: pan > 0, 8),
          "back in touch with the finger still down, the page sends the speed it holds")
    await page.mouse("mouseReleased", x + radius * 0.9, y)
    check(await pan_becomes(lambda pan: pan == 0, 3), "lifting the finger then stops the gimbal")

    # A speed the page did not send is in force (another viewer's): a tap on
    # the joystick's centre, and Recentre, each stop it.
    viewer = UdpViewer()
    try:
        for what, act in (("a tap on the joystick", lambda: page.click("joystick")),
                          ("Recentre", lambda: page.click("recentre"))):
            viewer.speed(2000)
            if not check(await pan_becomes(lambda pan: pan == 0.5, 3), f"another viewer turns the gimbal ({what})"):
                continue
            await act()
            stopped = await pan_becomes(lambda pan: pan == 0, 3)
            await asyncio.sleep(0.5)  # camhub would send a speed still in force again within 30 ms
            check(stopped and last_pan() == 0, f"{what} stops a gimbal that the page thought still")
        check("camera: gimbal centre" in camsim_log() or "camera: gimbal next position" in camsim_log(),
              "Recentre recentres after stopping")
    finally:
        viewer.close()


async def silence(page, box):
    """What the page says must come from what arrives: camhub frozen, then the
    camera frozen, each for a few seconds."""
    box.freeze("camhub", True)
    try:
        silent = await wait_for(lambda: page.js("document.getElementById('connection').textContent"
                                                ".startsWith('camhub silent')"), 4)
        check(silent, "with camhub silent the header says so within 2-3 s")
        links = await page.js("[document.getElementById('link-telemetry').textContent,"
                              " document.getElementById('link-video').textContent]")
        check(links == ["unknown", "unknown"], f"the links no longer read connected ({links})")
        await page.click("photo")
        told = await wait_for(lambda: page.js("!document.getElementById('toast').hidden &&"
                                              " document.getElementById('toast').textContent"), 2)
        check(told == "Not delivered: camhub is silent", f"a control pressed meanwhile says so ({told!r})")
    finally:
        box.freeze("camhub", False)
    back = await wait_for(lambda: page.js("document.getElementById('connection').textContent === 'live'"), 6)
    check(back, "camhub back: the header reads live again")
    box.freeze("camsim", True)
    try:
        frozen = await wait_for(lambda: page.js("document.getElementById('connection').textContent === 'live · no video'"
                                                " && document.getElementById('stage-message').textContent"), 8)
        check(bool(frozen) and frozen.startswith("No video for"), f"with the camera stopped the picture is marked ({frozen!r})")
    finally:
        box.freeze("camsim", False)
    back = await wait_for(lambda: page.js("document.getElementById('connection').textContent === 'live'"), 6)
    check(back, "the camera back: live again")


async def slow_link(page):
    """A phone on poor Wi-Fi takes 40 kB/s of the clip's 56 kB/s: it must play
    fewer pictures, never old ones, and stay connected."""
    shape_webview_link(40000)
    try:
        before = await page.js("video.player.frames")
        await asyncio.sleep(10)
        # State messages wait in the same queue as the video: the time a
        # camera change takes to show is the browser's lag.
        await page.js("(() => { const s = document.getElementById('iso'); s.value = '800';"
                      " s.dispatchEvent(new Event('change')); })()")
        start = time.monotonic()
        shown = await wait_for(lambda: page.js("document.getElementById('iso-now').textContent === '800'"), 10, 0.05)
        lag = time.monotonic() - start
        # About 1.5 s here (0.5 s of video age, 16 kB in the kernel, the command's
        # round trip); over 5 s when the video is bounded by bytes only.
        check(shown and lag < 3.0, f"on a 40 kB/s link the page lags {lag:.1f} s behind the camera (at most 3 s)")
        after = await page.js("video.player.frames")
        gaps = await page.js("video.gaps")
        check(after > before + 30, f"the picture keeps moving ({before} -> {after} frames in 10 s)")
        check(gaps > 0, f"webview skipped late video and told the page ({gaps} gaps)")
        info = await page.text("video-info")
        check("skipped late video" in info, f"the page shows the skip ({info!r})")
        check(await page.text("connection") == "live", "the slow browser stays connected")
    finally:
        shape_webview_link(None)


async def phone_landscape(page, options):
    """An 844x390 phone held sideways: picture and joystick in view together,
    fingertip-sized controls, selects that follow the camera, readable
    settings; a screenshot for the README."""
    await page.call("Emulation.setDeviceMetricsOverride", width=844, height=390, deviceScaleFactor=1, mobile=True)
    await page.call("Emulation.setTouchEmulationEnabled", enabled=True)
    await page.open(PAGE)
    await wait_for(lambda: page.js("video.player.frames > 15"), 10)
    layout = await page.js("""(() => {
        const box = (id) => document.getElementById(id).getBoundingClientRect();
        const stage = box('stage'), stick = box('joystick');
        const small = [...document.querySelectorAll('header button, #live button, #live select')]
            .filter((e) => e.offsetParent).map((e) => [e.id || e.textContent, e.getBoundingClientRect()])
            .filter(([, r]) => r.width < 44 || r.height < 44).map(([name]) => name);
        return { stage: [stage.left, stage.top, stage.right, stage.bottom], stick: [stick.right, stick.bottom],
                 small, zoom: document.querySelector('meta[name=viewport]').content }; })()""")
    stage, stick = layout["stage"], layout["stick"]
    check(stage[3] <= 390 and stage[3] - stage[1] > 250 and stick[0] <= 844 and stick[1] <= 390,
          f"picture and joystick are both on screen at 844x390 (picture {stage}, joystick ends at {stick})")
    check(not layout["small"], f"every control is at least 44 px each way (smaller: {layout['small']})")
    check("user-scalable=no" not in layout["zoom"], "pinch-zoom is allowed")
    chosen = await wait_for(lambda: page.js("['video-mode', 'resolution', 'iso']"
                                            ".map((id) => document.getElementById(id).value).every((v) => v)"
                                            " && ['video-mode', 'resolution'].map((id) => document.getElementById(id).value)"), 5)
    check(bool(chosen), f"Exposure and Resolution show the camera's values ({chosen})")
    await asyncio.sleep(1)
    shot = await page.call("Page.captureScreenshot", format="png")
    with open(options.screenshot.replace(".png", "_landscape.png"), "wb") as png:
        png.write(base64.b64decode(shot["data"]))
    await page.click("photo")
    told = await wait_for(lambda: page.js("!document.getElementById('toast').hidden &&"
                                          " document.getElementById('toast').textContent"), 2)
    check(told == "Photo taken", f"Photo gives visible feedback ({told!r})")
    await page.click("tab-settings")
    settings = await wait_for(lambda: page.js("""(() => {
        const names = [...document.querySelectorAll('#config-table th')].map((th) => th.textContent);
        const secret = document.querySelector('#config-table input[aria-label="Access point passphrase"]');
        return names.length > 20 && { names, secret: secret && secret.type }; })()"""), 5)
    check(bool(settings) and "Video transcoding" in settings["names"] and "vte" not in settings["names"]
          and "osdbrdw" not in settings["names"], "the Settings tab shows readable names")
    check(bool(settings) and settings["secret"] == "password", "the access point passphrase is a password field")
    await page.click("tab-live")
    await page.call("Emulation.clearDeviceMetricsOverride")
    await page.call("Emulation.setTouchEmulationEnabled", enabled=False)


async def live_production(page, box):
    """The preset buttons and the streaming panel: each press goes through
    webview to studio's control port, and studio's answer comes back to the
    page. A preset set at one angle and recalled from another; a stream URL
    saved, a stream started that cannot reach its server (reconnecting, with
    the reason) and stopped; studio gone, and the page says so."""
    angle = lambda: page.js("+document.getElementById('angle-c').textContent")
    state = lambda: page.text("stream-state")
    check(await wait_for(lambda: page.js("document.getElementById('stream-state').textContent === 'off'"), 6),
          f"the streaming panel shows studio's stream state ({await state()!r})")

    await page.js("document.getElementById('preset-store').click(); document.querySelector('[data-preset=\"3\"]').click()")
    stored = await wait_for(lambda: page.js("document.querySelector('[data-preset=\"3\"]').classList.contains('stored')"), 5)
    check(stored, "Store then 3 makes preset 3 (the button shows it stored)")
    at_preset = await angle()
    x, y, radius = await page.centre("joystick")
    await page.mouse("mousePressed", x, y)
    await page.mouse("mouseMoved", x + radius * 0.9, y)
    for _ in range(80):
        if abs(await angle() - at_preset) > 15:
            break
        await asyncio.sleep(0.1)
    await page.mouse("mouseReleased", x + radius * 0.9, y)
    away = await angle()
    check(abs(away - at_preset) > 15, f"the joystick turned the gimbal away from the preset ({at_preset} -> {away})")
    await asyncio.sleep(0.5)
    await page.js("document.querySelector('[data-preset=\"3\"]').click()")
    reached = await wait_for(lambda: page.js("document.getElementById('recall-state').textContent === 'at the preset'"),
                             25, 0.25)
    back = await angle()
    check(reached and abs(back - at_preset) <= 2,
          f"3 turns the gimbal back to the preset ({away} -> {back}, stored at {at_preset}; "
          f"{await page.text('recall-state')!r})")

    await page.click("tab-settings")
    await page.js("document.getElementById('stream-url').value = 'rtmp://127.0.0.1:19350/live/secret-key';"
                  " document.getElementById('stream-url-save').click()")
    target = await wait_for(lambda: page.js("document.getElementById('stream-target').textContent ==="
                                            " 'rtmp://127.0.0.1:19350/live/***' && document.getElementById('stream-url').value === ''"), 5)
    check(target, "the stream URL saved from the Settings tab is shown with its key hidden")
    await page.click("tab-live")
    await page.js("document.getElementById('stream-toggle').click()")
    retrying = await wait_for(lambda: page.js("document.getElementById('stream-state').textContent"
                                              ".startsWith('reconnecting: ')"), 10, 0.25)
    check(retrying, f"Go live with no server there: the page shows the stream reconnecting and why ({await state()!r})")
    await page.js("document.getElementById('stream-toggle').click()")
    check(await wait_for(lambda: page.js("document.getElementById('stream-state').textContent === 'off'"), 5),
          f"Stop stream: off again ({await state()!r})")

    box.stop("studio")
    gone = await wait_for(lambda: page.js("document.getElementById('stream-state').textContent ==="
                                          " 'studio is not running on this box'"), 5)
    check(gone, f"studio gone: the page says so ({await state()!r})")


async def drive(options, box):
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

        await edges_of_the_gimbal(page, box)
        await silence(page, box)
        await slow_link(page)
        await phone_landscape(page, options)
        await live_production(page, box)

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


if __name__ == "__main__":
    sys.exit(run("webview_browser_test", ("--screenshot",), lambda options: start_chromium(), drive, 200))
