"""Pages in headless Chromium, driven through the DevTools protocol over a
pipe (--remote-debugging-pipe: NUL-ended JSON messages on the browser's file
descriptors 3 and 4), so nothing beyond Python and the browser is needed.

    with Browser(chromium) as b:
        data = b.load(url, until="done", screenshot="page.png")

`load` waits until the page sets data-<until>="1" (or data-done="1") on
<body> and gives every data-* attribute of <body>, the page's console lines
and, with a screenshot, the box of its canvas.
"""
import base64
import json
import os
import shutil
import subprocess
import tempfile
import time

WINDOW = {"width": 1024, "height": 840}
PAGE_TIMEOUT_S = 600  # a stuck page, not a slow one


class Browser:
    def __init__(self, chromium):
        self.chromium = chromium

    def __enter__(self):
        self.profile = tempfile.mkdtemp(prefix="vorkel-chromium-")
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()

        def wire():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        self.process = subprocess.Popen(
            [self.chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--no-default-browser-check", "--disable-dev-shm-usage", "--autoplay-policy=no-user-gesture-required",
             "--remote-debugging-pipe", f"--user-data-dir={self.profile}",
             f"--window-size={WINDOW['width']},{WINDOW['height']}", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            # 3 and 4 kept too: the child closes what is not listed after wire().
            pass_fds=sorted({to_browser_r, from_browser_w, 3, 4}), preexec_fn=wire)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.next_id = 1
        self.buffer = b""
        self.events = []
        return self

    def __exit__(self, *exc):
        try:
            self.send("Browser.close")
        except Exception:
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)
        shutil.rmtree(self.profile, ignore_errors=True)

    def _read_message(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.from_browser, 1 << 20)
            if not chunk:
                raise RuntimeError("chromium closed its end of the protocol pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=None):
        mid = self.next_id
        self.next_id += 1
        message = {"id": mid, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        while True:
            m = self._read_message()
            if m.get("id") == mid:
                if "error" in m:
                    raise RuntimeError(f"{method}: {m['error']}")
                return m.get("result", {})
            if "method" in m:
                self.events.append(m)

    def _type(self, session, text):
        """Presses and releases each character's key, as a keyboard would."""
        for c in text:
            code = f"Digit{c}" if c.isdigit() else f"Key{c.upper()}"
            key = {"key": c, "code": code, "windowsVirtualKeyCode": ord(c.upper())}
            self.send("Input.dispatchKeyEvent", dict(key, type="keyDown", text=c), session)
            self.send("Input.dispatchKeyEvent", dict(key, type="keyUp"), session)

    def _screenshot(self, session, path):
        shot = self.send("Page.captureScreenshot", {"format": "png"}, session)
        with open(path, "wb") as f:
            f.write(base64.b64decode(shot["data"]))
        box = self.send("Runtime.evaluate", {
            "expression": "JSON.stringify(document.getElementById('screen').getBoundingClientRect())",
            "returnByValue": True}, session)
        return json.loads(box["result"]["value"])

    def _download_screenshot(self, session, folder):
        """Clicks the page's Screenshot button; the path of the PNG it saved."""
        self.send("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": folder})
        self.send("Runtime.evaluate", {"expression": "document.getElementById('shot').click()"}, session)
        started = time.monotonic()
        while time.monotonic() - started < 30:
            done = [n for n in os.listdir(folder) if n.endswith(".png")]
            if done:
                return os.path.join(folder, done[0])
            time.sleep(0.1)
        return None

    def live(self, url):
        return LivePage(self, url)

    def load(self, url, until="done", screenshot=None, type_when=None, text="", typing_screenshot=None,
             download_to=None):
        """`type_when`: once the page sets data-<type_when>="1", `text` is
        typed (and the page shot first into `typing_screenshot`).
        `download_to`: at the end the page's Screenshot button is clicked
        and the saved file's path is given as data["download"]."""
        target = self.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        s = lambda method, params=None: self.send(method, params, session)
        s("Runtime.enable")
        s("Page.enable")
        s("Emulation.setDeviceMetricsOverride", dict(WINDOW, deviceScaleFactor=1, mobile=False))
        self.events.clear()
        s("Page.navigate", {"url": url})
        started = time.monotonic()
        extra = {}
        while True:
            r = s("Runtime.evaluate", {
                "expression": "document.body ? JSON.stringify(Object.assign({}, document.body.dataset)) : '{}'",
                "returnByValue": True})
            data = json.loads(r["result"]["value"])
            if data.get(until) == "1" or data.get("done") == "1":
                break
            if type_when and data.get(type_when) == "1":
                if typing_screenshot:
                    extra["typingCanvasBox"] = self._screenshot(session, typing_screenshot)
                    typing_screenshot = None
                self._type(session, text)
                type_when = None
            if time.monotonic() - started > PAGE_TIMEOUT_S:
                data["timedOut"] = "1"
                break
            time.sleep(0.2)
        data.update(extra)
        if screenshot:
            data["canvasBox"] = self._screenshot(session, screenshot)
        if download_to:
            data["download"] = self._download_screenshot(session, download_to)
        console = []
        for e in self.events:
            if e.get("sessionId") != session:
                continue
            if e["method"] == "Runtime.consoleAPICalled":
                args = " ".join(str(a.get("value", a.get("description", ""))) for a in e["params"]["args"])
                console.append(f"{e['params']['type']}: {args}")
            elif e["method"] == "Runtime.exceptionThrown":
                console.append("exception: " + json.dumps(e["params"]["exceptionDetails"].get("text")))
        self.send("Target.closeTarget", {"targetId": target})
        return data, console


class LivePage:
    """A page kept open to be played with: its data-* attributes, keys
    pressed and released as a keyboard does, a script's value.

        with browser.live(url) as page:
            page.wait_for(lambda d: d.get("showStarted") == "1")
            page.press("KeyP")
    """

    # KeyboardEvent.code: key and Windows virtual-key code as a keyboard gives them.
    KEYS = {"KeyP": ("p", 80), "Period": (".", 190), "Tab": ("Tab", 9), "ArrowRight": ("ArrowRight", 39),
            "ArrowLeft": ("ArrowLeft", 37), "Home": ("Home", 36), "F1": ("F1", 112), "Escape": ("Escape", 27)}

    def __init__(self, browser, url):
        self.browser, self.url = browser, url

    def __enter__(self):
        b = self.browser
        self.target = b.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = b.send("Target.attachToTarget", {"targetId": self.target, "flatten": True})["sessionId"]
        self.send("Runtime.enable")
        self.send("Page.enable")
        self.send("Emulation.setDeviceMetricsOverride", dict(WINDOW, deviceScaleFactor=1, mobile=False))
        self.send("Page.navigate", {"url": self.url})
        return self

    def __exit__(self, *exc):
        self.browser.send("Target.closeTarget", {"targetId": self.target})

    def send(self, method, params=None):
        return self.browser.send(method, params, self.session)

    def evaluate(self, expression):
        return self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True})["result"].get("value")

    def data(self):
        return json.loads(self.evaluate(
            "document.body ? JSON.stringify(Object.assign({}, document.body.dataset)) : '{}'"))

    def wait_for(self, condition, timeout=PAGE_TIMEOUT_S):
        """The page's data once `condition(data)` holds (None if it never did)."""
        started = time.monotonic()
        while time.monotonic() - started < timeout:
            data = self.data()
            if condition(data):
                return data
            if data.get("ended") == "1" or data.get("done") == "1":
                return None
            time.sleep(0.1)
        return None

    def key(self, code, down):
        key, vk = self.KEYS[code]
        event = {"key": key, "code": code, "windowsVirtualKeyCode": vk, "type": "keyDown" if down else "keyUp"}
        if down and len(key) == 1:
            event["text"] = key
        self.send("Input.dispatchKeyEvent", event)

    def press(self, code):
        self.key(code, True)
        self.key(code, False)


class StaticServer:
    """`python3 -m http.server` on a free port of 127.0.0.1 for `folder`."""

    def __init__(self, folder):
        self.folder = folder

    def __enter__(self):
        import re
        import sys
        self.process = subprocess.Popen(
            [sys.executable, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", self.folder],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        port = re.search(r"port (\d+)", self.process.stdout.readline()).group(1)
        self.base = f"http://127.0.0.1:{port}/"
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait()
