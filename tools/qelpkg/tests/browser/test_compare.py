"""Two runs side by side, in Chromium: the run in examples/ and a second run of the same
package (run2.out), in which tile 0's steps take 250 and 150 cycles instead of 200 and 200,
and tile 17's 140 and 60 instead of 150 and 50."""

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from conftest import screenshot_column

SLOWER = (0xD6, 0x27, 0x28)
FASTER = (0x17, 0xBE, 0xCF)


def tables(driver):
    """Each table of the summary as rows of cell texts, the header row first."""
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('#summary table'), (table) =>"
        "  Array.from(table.rows, (row) => Array.from(row.cells, (cell) => cell.textContent)));")


def test_two_runs_and_their_comparison(open_page):
    driver = open_page("compare.html")
    state = driver.execute_script("return qelView.state()")
    assert state == {"runs": 2, "tiles": 2, "samples": 8, "matches": 0,
                     "range_us": [0, pytest.approx(400 / 1500)],
                     "visible_us": [0, pytest.approx(400 / 1500)]}
    headings = [h.text for h in driver.find_elements(By.CSS_SELECTOR, "#summary h2")]
    assert headings == ["Comparison: 600 → 600 cycles, +0 (+0.0%)",
                        "Kernels (click to highlight)",
                        "Steps that changed most (click to show)"]
    kinds, kernels, steps = tables(driver)
    assert kinds == [["kind", "old cycles", "new cycles", "change", "%"],
                     ["Compute", "200", "250", "+50", "+25.0%"],
                     ["Exchange", "200", "150", "-50", "-25.0%"],
                     ["Idle", "50", "60", "+10", "+20.0%"],
                     ["Synchronization", "150", "140", "-10", "-6.7%"]]
    assert kernels == [["kernel", "old cycles", "new cycles", "change", "%"],
                       ["gemm_f32_accumulate", "200", "250", "+50", "+25.0%"],
                       ["multicast", "200", "150", "-50", "-25.0%"],
                       ["(none)", "50", "60", "+10", "+20.0%"],
                       ["barrier", "150", "140", "-10", "-6.7%"]]
    assert steps == [["tile", "index", "operation", "old", "new", "%"],
                     ["0", "0", "accumulate", "200", "250", "+25.0%"],
                     ["0", "1", "operation.4", "200", "150", "-25.0%"],
                     ["17", "0", "wait", "150", "140", "-6.7%"],
                     ["17", "1", "rest", "50", "60", "+20.0%"]]
    assert driver.execute_script("return qelView.describe(17, 0, 1)") == (
        "run: new\n"
        "tile: 17\n"
        "index: 0\n"
        "local index: 0\n"
        "operation: wait\n"
        "kernel: barrier\n"
        "kind: Synchronization\n"
        "phase: 4\n"
        "epoch: 5\n"
        "start cycle: 500\n"
        "end cycle: 640\n"
        "cycles: 140\n"
        "µs: 0.09333\n"
        "at: 0.000 µs to 0.09333 µs\n"
        "exchange event cycles: 0\n"
        "metadata: none\n"
        "exchange activities: none")
    assert driver.execute_script("return qelView.describe(17, 0)").startswith(
        "run: old\ntile: 17\nindex: 0\n")
    assert driver.execute_script("return qelView.find('A')") == 6


def test_changed_steps_and_kernels_can_be_picked(open_page):
    driver = open_page("compare.html")
    rows = driver.find_elements(By.CSS_SELECTOR, "#summary table")[2].find_elements(
        By.CSS_SELECTOR, "tbody tr")
    rows[1].click()
    assert driver.find_element(By.ID, "details").text.startswith(
        "run: new\ntile: 0\nindex: 1\n")
    start, stop = driver.execute_script("return qelView.state().visible_us")
    assert start <= 250 / 1500 and 400 / 1500 <= stop

    multicast = driver.find_elements(By.CSS_SELECTOR, "#summary table")[1].find_elements(
        By.CSS_SELECTOR, "tbody tr")[1]
    multicast.click()
    assert driver.find_element(By.ID, "matches").text == "kernel multicast: 2 steps"
    assert driver.execute_script("return qelView.state().matches") == 2
    multicast.click()
    assert driver.find_element(By.ID, "matches").text == ""
    assert driver.execute_script("return qelView.state().matches") == 0


def test_changed_steps_are_tinted(open_page):
    driver = open_page("compare.html")
    # Tile 0's exchange of the new run, 25% faster.
    driver.execute_script("qelView.setRange(0.2, 0.25)")
    left, top, width, height = driver.execute_script(
        "const b = document.getElementById('canvas').getBoundingClientRect();"
        "return [b.left, b.top, b.width, b.height];")

    def tints():
        column = screenshot_column(driver, int(left + width * 0.75), int(top), int(top + height))
        return {name for name, colour in (("slower", SLOWER), ("faster", FASTER))
                if any(all(abs(a - b) <= 3 for a, b in zip(pixel, colour)) for pixel in column)}

    assert tints() == {"faster"}
    driver.execute_script("qelView.setRange(0.01, 0.05)")
    assert tints() == {"slower"}
    threshold = driver.find_element(By.ID, "threshold")
    threshold.clear()
    threshold.send_keys("30")
    WebDriverWait(driver, 30).until(lambda d: tints() == set())
