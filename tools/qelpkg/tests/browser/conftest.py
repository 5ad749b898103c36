"""Fixtures of the viewer's browser tests: pages that qelpkg writes for the runs in examples/,
and one Chromium session per test module. Every test's page is checked afterwards for
requests that left it and for errors in its console."""

import base64
import json
import os
import pathlib
import struct
import subprocess
import sys
import zlib

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from chromium import chromium_session, open_viewer, wait_until_ready  # noqa: E402,F401

QELPKG = os.environ["QELPKG"]
EXAMPLES = pathlib.Path(os.environ["QEL_EXAMPLES"])
NETWORK = ("http:", "https:", "ws:", "wss:", "ftp:")


@pytest.fixture(scope="session")
def pages(tmp_path_factory):
    """The directory of the pages: run.html, aligned.html (--align) and compare.html."""
    directory = tmp_path_factory.mktemp("pages")

    def qelpkg(*arguments):
        subprocess.run([QELPKG, *arguments], cwd=directory, check=True)

    qelpkg("pack", str(EXAMPLES / "app.json"), "-o", "app.qel")
    for run in ("run", "run2"):
        qelpkg("profile", "build", "app.qel", str(EXAMPLES / f"{run}.out"),
               "--clock-hz", "1500000000", "-o", f"{run}.profile")
    qelpkg("profile", "view", "run.profile", "-o", "run.html")
    qelpkg("profile", "view", "run.profile", "--align", "-o", "aligned.html")
    qelpkg("profile", "view", "run.profile", "--compare", "run2.profile", "-o", "compare.html")
    return directory


@pytest.fixture(scope="module")
def browser():
    with chromium_session() as driver:
        yield driver


def requests(driver):
    """Each request the browser made since the last call: its URL and the document's."""
    made = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] == "Network.requestWillBeSent":
            params = message["params"]
            made.append((params["request"]["url"], params.get("documentURL", "")))
    return made


@pytest.fixture
def open_page(browser, pages):
    """Opens a page by name; afterwards, checks that it asked for nothing but itself (and
    blobs it made) and logged no error."""
    opened = []

    def open_named(name):
        browser.get_log("performance")
        browser.get_log("browser")
        path = pages / name
        open_viewer(browser, path)
        opened.append(path.resolve().as_uri())
        return browser

    yield open_named
    if opened:
        own = set(opened)
        foreign = [url for url, document in requests(browser)
                   if (document.split("#")[0] in own or url.startswith(NETWORK))
                   and url.split("#")[0] not in own and not url.startswith("blob:")]
        assert foreign == []
        errors = [entry for entry in browser.get_log("browser") if entry["level"] == "SEVERE"]
        assert errors == []


def png_rows(data):
    """The rows of an 8-bit RGB or RGBA PNG as lists of (r, g, b)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    position = 8
    compressed = b""
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        position += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            compressed += body
    assert depth == 8 and colour in (2, 6)
    channels = 3 if colour == 2 else 4
    stride = width * channels
    raw = zlib.decompress(compressed)
    rows = []
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, channels)])
        previous = line
    return rows


def screenshot_column(driver, x, top, bottom):
    """The colours of a screenshot of the one-pixel column at x from top to bottom (CSS
    pixels of the page)."""
    shot = driver.execute_cdp_cmd("Page.captureScreenshot", {
        "format": "png",
        "clip": {"x": x, "y": top, "width": 1, "height": bottom - top, "scale": 1},
    })
    return [row[0] for row in png_rows(base64.b64decode(shot["data"]))]
