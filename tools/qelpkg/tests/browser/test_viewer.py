"""The viewer of one run, in Chromium: pages of the run in examples/ at 1.5 GHz. Tile 0's
steps take 200 cycles each across a counter wrap; tile 17's take 150 and 50."""

import pytest
from selenium.common.exceptions import JavascriptException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

from conftest import screenshot_column, wait_until_ready

# Without --align, the axis starts at tile 17's first step, 500 cycles; tile 0 starts at
# 4294967000 and ends 400 cycles later.
RUN_END_US = (4294967400 - 500) / 1500
ALIGNED_END_US = 400 / 1500


def state(driver):
    return driver.execute_script("return qelView.state()")


def visible(driver):
    return state(driver)["visible_us"]


def set_range(driver, start, end):
    driver.execute_script("qelView.setRange(arguments[0], arguments[1])", start, end)


def canvas_box(driver):
    return driver.execute_script(
        "const b = document.getElementById('canvas').getBoundingClientRect();"
        "return [b.left, b.top, b.width, b.height];")


def test_lanes_and_samples(open_page):
    driver = open_page("run.html")
    assert state(driver) == {
        "runs": 1, "tiles": 2, "samples": 4, "matches": 0,
        "range_us": [0, pytest.approx(RUN_END_US)],
        "visible_us": [0, pytest.approx(RUN_END_US)],
    }
    driver = open_page("aligned.html")
    assert state(driver)["range_us"] == [0, pytest.approx(ALIGNED_END_US)]


def test_details_of_known_samples(open_page):
    driver = open_page("run.html")
    assert driver.execute_script("return qelView.describe(17, 1)") == (
        "tile: 17\n"
        "index: 1\n"
        "local index: 1\n"
        "operation: rest\n"
        "kernel: (none)\n"
        "kind: Idle\n"
        "phase: 4\n"
        "epoch: 6\n"
        "start cycle: 650\n"
        "end cycle: 700\n"
        "cycles: 50\n"
        "µs: 0.03333\n"
        "at: 0.1000 µs to 0.1333 µs\n"
        "exchange event cycles: 0\n"
        "metadata: none\n"
        "exchange activities: none")
    driver = open_page("aligned.html")
    details = (
        "tile: 0\n"
        "index: 1\n"
        "local index: 1\n"
        "operation: operation.4\n"
        "kernel: multicast\n"
        "kind: Exchange\n"
        "phase: 1\n"
        "epoch: 3\n"
        "start cycle: 4294967200\n"
        "end cycle: 104\n"
        "cycles: 200\n"
        "µs: 0.1333\n"
        "at: 0.1333 µs to 0.2667 µs\n"
        "exchange event cycles: 6\n"
        "metadata:\n"
        "  reason: LayoutRearrangement\n"
        "exchange activities:\n"
        "  Receive, fanout 1, paired, cycles 50 to 60")
    assert driver.execute_script("return qelView.describe(0, 1, 0)") == details
    assert driver.find_element(By.ID, "details").text == details
    for call, message in (("qelView.describe(4, 0)", "run 0 has no tile 4"),
                          ("qelView.describe(0, 2)", "tile 0 of run 0 has no sample 2"),
                          ("qelView.describe(0, 0, 1)", "run 1 has no tile 0"),
                          ("qelView.setRange(1, 1)", "setRange needs two finite numbers")):
        with pytest.raises(JavascriptException, match=message):
            driver.execute_script(call)


def test_search_counts_highlights_and_jumps(open_page):
    driver = open_page("run.html")
    # Operations accumulate, operation.4, wait, rest; kernels gemm_f32_accumulate, multicast,
    # barrier and none.
    for text, matches in (("A", 3), ("gemm", 1), ("GEMM_F32", 1), ("rest", 1), ("zzz", 0),
                          ("", 0)):
        assert driver.execute_script("return qelView.find(arguments[0])", text) == matches, text
        assert state(driver)["matches"] == matches
    search = driver.find_element(By.ID, "search")
    search.send_keys("multicast")
    assert driver.find_element(By.ID, "matches").text == "1 match"
    search.send_keys(Keys.ENTER)
    assert driver.find_element(By.ID, "details").text.startswith("tile: 0\nindex: 1\n")
    # From the selection on, lane by lane, around to the first lane again.
    search.clear()
    search.send_keys("a")
    for tile, index in ((17, 0), (0, 0), (0, 1)):
        search.send_keys(Keys.ENTER)
        details = driver.find_element(By.ID, "details").text
        assert details.startswith(f"tile: {tile}\nindex: {index}\n")


def test_keys_zoom_and_pan(open_page):
    driver = open_page("aligned.html")
    driver.execute_script("document.getElementById('lanes').focus()")
    end = ALIGNED_END_US

    def press(key):
        ActionChains(driver).send_keys(key).perform()
        return visible(driver)

    start, stop = press("w")
    assert stop - start == pytest.approx(end * 0.8)
    start, stop = press("W")
    assert stop - start == pytest.approx(end * 0.64)
    start, stop = press("s")
    assert stop - start == pytest.approx(end * 0.8)
    before = visible(driver)
    after = press("d")
    assert after[0] == pytest.approx(min(before[0] + 0.15 * end * 0.8, end * 0.2))
    left = press("a")[0]
    assert left < after[0]
    assert press(Keys.ARROW_RIGHT)[0] > left
    assert press(Keys.ARROW_LEFT)[0] == pytest.approx(left)
    assert press("0") == [0, pytest.approx(end)]


def test_wheel_zooms_around_the_pointer_and_drag_pans(open_page):
    driver = open_page("aligned.html")
    canvas = driver.find_element(By.ID, "canvas")
    whole = visible(driver)
    ActionChains(driver).scroll_from_origin(ScrollOrigin.from_element(canvas, 300, 0), 0,
                                            -200).perform()
    zoomed = visible(driver)
    assert zoomed[0] > whole[0] and zoomed[1] < whole[1]
    # The time under the pointer stays where it was: the pointer lies right of the centre, so
    # the left edge moves further than the right one.
    assert zoomed[0] - whole[0] > whole[1] - zoomed[1]
    ActionChains(driver).scroll_from_origin(ScrollOrigin.from_element(canvas, 300, 0), 0,
                                            200).perform()
    assert visible(driver) == [pytest.approx(whole[0]), pytest.approx(whole[1])]

    set_range(driver, 0.1, 0.15)
    ActionChains(driver).move_to_element(canvas).click_and_hold().move_by_offset(-150, 0) \
        .move_by_offset(-50, 0).release().perform()
    start, stop = visible(driver)
    assert start > 0.1 and stop - start == pytest.approx(0.05)


def kind_colours(driver):
    pairs = driver.execute_script(
        "return Array.from(document.querySelectorAll('#legend label'), (label) =>"
        "  [label.textContent, getComputedStyle(label.querySelector('.swatch')).backgroundColor]);")
    return {name: tuple(int(c) for c in colour[4:-1].split(",")) for name, colour in pairs}


def kinds_in_column(driver, colours):
    """The kinds whose colours a screenshot shows down the canvas at three quarters of its
    width, in order from the top."""
    left, top, width, height = canvas_box(driver)
    found = []
    for pixel in screenshot_column(driver, int(left + width * 0.75), int(top), int(top + height)):
        for name, colour in colours.items():
            if all(abs(a - b) <= 3 for a, b in zip(pixel, colour)) and name not in found:
                found.append(name)
    return found


def test_screenshot_shows_kind_colours_where_steps_lie(open_page):
    driver = open_page("aligned.html")
    colours = kind_colours(driver)
    assert set(colours) == {"Exchange", "Compute", "Synchronization", "Idle"}
    # Tile 0 computes until 0.1333 µs, tile 17 waits until 0.1 µs.
    set_range(driver, 0.01, 0.09)
    assert kinds_in_column(driver, colours) == ["Compute", "Synchronization"]
    # Then tile 0 exchanges, and tile 17 rests until 0.1333 µs.
    set_range(driver, 0.11, 0.13)
    assert kinds_in_column(driver, colours) == ["Compute", "Idle"]
    set_range(driver, 0.15, 0.25)
    assert kinds_in_column(driver, colours) == ["Exchange"]

    # A kind hidden in the legend is not drawn.
    exchange = driver.find_element(By.XPATH, "//*[@id='legend']/label[contains(., 'Exchange')]")
    exchange.click()
    WebDriverWait(driver, 30).until(lambda d: kinds_in_column(d, colours) == [])
    exchange.click()
    WebDriverWait(driver, 30).until(lambda d: kinds_in_column(d, colours) == ["Exchange"])

    # A click on the step selects it.
    left, top, width, height = canvas_box(driver)
    column = screenshot_column(driver, int(left + width * 0.75), int(top), int(top + height))
    row = next(y for y, pixel in enumerate(column)
               if all(abs(a - b) <= 3 for a, b in zip(pixel, colours["Exchange"])))
    canvas = driver.find_element(By.ID, "canvas")
    ActionChains(driver).move_to_element_with_offset(
        canvas, int(width * 0.25), int(row + 3 - height / 2)).click().perform()
    assert driver.find_element(By.ID, "details").text.startswith("tile: 0\nindex: 1\n")


def test_view_is_kept_in_the_url(open_page):
    driver = open_page("aligned.html")
    set_range(driver, 0.05, 0.2)
    driver.execute_script("qelView.find('gemm')")
    WebDriverWait(driver, 30).until(
        lambda d: "q=gemm" in d.execute_script("return location.hash"))
    driver.refresh()
    wait_until_ready(driver)
    assert visible(driver) == [pytest.approx(0.05), pytest.approx(0.2)]
    assert state(driver)["matches"] == 1
    assert driver.find_element(By.ID, "search").get_attribute("value") == "gemm"


def test_saves_the_view_as_png(open_page, tmp_path):
    driver = open_page("aligned.html")
    driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": str(tmp_path)})
    driver.find_element(By.ID, "save").click()
    saved = tmp_path / "profile.png"
    WebDriverWait(driver, 60).until(lambda d: saved.exists() and saved.stat().st_size > 0)
    assert saved.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
