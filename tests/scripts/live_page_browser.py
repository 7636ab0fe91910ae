#!/usr/bin/env python3
"""Drives headless Chromium over its DevTools pipe for test_live_view.sh: opens a live page,
runs a command once the page is ready (the command records a trace), waits until the page holds
a number of records, then saves the page's DOM and a screenshot.

    live_page_browser.py CHROMIUM URL BEFORE RECORDS DOM PNG COMMAND [SCRIPT]

BEFORE is the number of records the page must hold before the command runs; SCRIPT, a
JavaScript expression evaluated in the page just before the command, acts as a user would.
"""
import base64
import fcntl
import json
import os
import subprocess
import sys
import tempfile
import time


class Browser:
    def __init__(self, chromium, profile):
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()
        # Out of the way of 3 and 4 first: --remote-debugging-pipe reads commands on fd 3 and
        # writes answers on fd 4.
        high_read = fcntl.fcntl(to_browser_read, fcntl.F_DUPFD_CLOEXEC, 10)
        high_write = fcntl.fcntl(from_browser_write, fcntl.F_DUPFD_CLOEXEC, 10)
        os.close(to_browser_read)
        os.close(from_browser_write)

        def child():
            os.dup2(high_read, 3)
            os.dup2(high_write, 4)

        flags = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--hide-scrollbars",
                 "--window-size=1280,720", "--remote-debugging-pipe",
                 "--user-data-dir=" + profile, "about:blank"]
        if os.getuid() == 0:
            flags.insert(0, "--no-sandbox")
        self.process = subprocess.Popen([chromium] + flags, preexec_fn=child, close_fds=False,
                                        stderr=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        os.close(high_read)
        os.close(high_write)
        self.next_id = 0
        self.buffer = b""
        self.session = None

    def call(self, method, params=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if self.session is not None and not method.startswith(("Target.", "Browser.")):
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        while True:
            while b"\0" not in self.buffer:
                chunk = os.read(self.from_browser, 65536)
                if not chunk:
                    raise RuntimeError("Chromium closed its pipe")
                self.buffer += chunk
            raw, self.buffer = self.buffer.split(b"\0", 1)
            answer = json.loads(raw)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(method + ": " + json.dumps(answer["error"]))
                return answer.get("result", {})

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        return result.get("result", {}).get("value")

    def close(self):
        try:
            self.call("Browser.close")
        except RuntimeError:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()


def wait_for(browser, expression, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if browser.evaluate(expression):
            return True
        time.sleep(0.1)
    return False


def main():
    chromium, url, before, records, dom, png, command = sys.argv[1:8]
    script = sys.argv[8] if len(sys.argv) > 8 else ""
    with tempfile.TemporaryDirectory() as profile:
        browser = Browser(chromium, profile)
        try:
            target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
            browser.session = browser.call("Target.attachToTarget",
                                           {"targetId": target, "flatten": True})["sessionId"]
            browser.call("Page.enable")
            browser.call("Page.navigate", {"url": url})
            if not wait_for(browser, "document.body && document.body.hasAttribute('data-ready-ms')", 20):
                sys.exit("the page did not get ready")
            if not wait_for(browser, "+(document.body.getAttribute('data-records') || 0) >= " + before, 10):
                sys.exit("the page did not take in the first %s records" % before)
            before = browser.evaluate("document.body.getAttribute('data-records')")
            if script:
                browser.evaluate(script)
            subprocess.run(command, shell=True, check=True)
            if not wait_for(browser, "+(document.body.getAttribute('data-records') || 0) >= " + records, 10):
                sys.exit("the page holds %s records, expected %s" % (
                    browser.evaluate("document.body.getAttribute('data-records')"), records))
            time.sleep(0.5)
            with open(dom, "w", encoding="utf-8") as out:
                out.write(browser.evaluate("document.documentElement.outerHTML"))
            shot = browser.call("Page.captureScreenshot", {"format": "png"})["data"]
            with open(png, "wb") as out:
                out.write(base64.b64decode(shot))
            print("records before the command: " + str(before))
        finally:
            browser.close()


if __name__ == "__main__":
    main()
