"""Debian's Chromium under Selenium, headless, as root, on a machine without a network.

Shared by the viewer's browser tests and bench/viewer. The flags keep a closed network from
making Chromium slow or flaky: nothing is fetched in the background, every host name fails to
resolve and any connection goes to a port that refuses it.
"""

import contextlib
import pathlib
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
WINDOW = (1400, 900)


@contextlib.contextmanager
def chromium_session(extra_flags=()):
    """A Chromium session with its own profile directory, closed on exit."""
    with tempfile.TemporaryDirectory(prefix="qel-chromium-") as profile:
        options = Options()
        options.binary_location = CHROMIUM
        for flag in (
            "--headless",
            "--no-sandbox",
            "--disable-gpu",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--no-first-run",
            "--no-default-browser-check",
            "--disable-extensions",
            "--disable-dev-shm-usage",
            f"--user-data-dir={profile}",
            f"--window-size={WINDOW[0]},{WINDOW[1]}",
            "--force-device-scale-factor=1",
            "--proxy-server=127.0.0.1:9",
            "--host-resolver-rules=MAP * ~NOTFOUND",
            *extra_flags,
        ):
            options.add_argument(flag)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
        driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        try:
            driver.set_script_timeout(120)
            driver.set_page_load_timeout(120)
            yield driver
        finally:
            driver.quit()


def open_viewer(driver, page):
    """Opens a viewer page from its file and waits until its first frame is drawn."""
    driver.get(pathlib.Path(page).resolve().as_uri())
    wait_until_ready(driver)


def wait_until_ready(driver):
    """Waits until the page's viewer has drawn its first frame."""
    failure = driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "window.qelView.ready.then(() => done(null), (error) => done(String(error)));")
    if failure is not None:
        raise AssertionError(f"the viewer failed: {failure}")
