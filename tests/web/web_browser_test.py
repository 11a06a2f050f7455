"""The web page in a real browser (headless chromium through WebDriver) against pollara-sim
and `pollara-cli run --http`: every display's row is shown, a counter changes within 2 s, a
display made silent shows its failure, the trends page draws a line with a gap, the message
displays show their lines, and the page logs no console error. With POLLARA_WEB_SCREENSHOTS=DIR
it also leaves a screenshot of each page there."""
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from plant import Plant  # noqa: E402

BIN = os.environ["POLLARA_BIN_DIR"]
CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
DRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print("SKIPPED: python3-selenium is not installed (scripts/setup installs it)")
    sys.exit(77)
if not (os.path.exists(CHROMIUM) and os.path.exists(DRIVER)):
    print("SKIPPED: chromium or chromium-driver is not installed (scripts/setup installs them)")
    sys.exit(77)


class WebBrowserTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.plant = Plant(self.folder.name, BIN)
        self.plant.start_run()
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                     "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--window-size=1100,900",
                     "--user-data-dir=" + os.path.join(self.folder.name, "profile")):
            options.add_argument(flag)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.browser = webdriver.Chrome(service=Service(DRIVER), options=options)
        self.shots = os.environ.get("POLLARA_WEB_SCREENSHOTS")

    def tearDown(self):
        self.browser.quit()
        self.plant.close()
        self.folder.cleanup()

    def wait(self, condition, seconds, message):
        return WebDriverWait(self.browser, seconds, poll_frequency=0.05).until(
            lambda _: condition(), message)

    def cell(self, address, column):
        return self.browser.execute_script(
            "const row = document.querySelector(`#grids tr[data-address='${arguments[0]}']`);"
            "return row ? row.cells[arguments[1]].textContent : null;", address, column)

    def shoot(self, name):
        if self.shots:
            os.makedirs(self.shots, exist_ok=True)
            self.browser.save_screenshot(os.path.join(self.shots, name + ".png"))

    def test_page(self):
        browser = self.browser
        browser.get(self.plant.url)
        # Every display's row; counter 01 counts on within 2 s.
        self.wait(lambda: len(browser.find_elements(By.CSS_SELECTOR, "#grids tbody tr")) == 3,
                  5, "the three displays' rows")
        self.wait(lambda: self.cell("01", 3) not in (None, ""), 5, "a count of display 01")
        count = self.cell("01", 3)
        started = time.monotonic()
        self.wait(lambda: self.cell("01", 3) != count, 2, "display 01's count changes")
        changed_after = time.monotonic() - started
        self.shoot("live")

        # Display 02 made silent shows "Comm. Failed" on a failed row; then it answers again.
        self.plant.set_fault("Silent")
        self.wait(lambda: self.cell("02", 5) == "Comm. Failed", 15, "display 02 fails")
        row_class = browser.execute_script(
            "return document.querySelector(\"#grids tr[data-address='02']\").className")
        self.assertEqual(row_class, "failed")
        self.shoot("live-failure")
        self.plant.set_fault("None")
        self.wait(lambda: self.cell("02", 5) == "Waiting", 15, "display 02 answers again")
        time.sleep(0.6)  # the history's writer commits every quarter second

        # The trends: a line for each display, with a gap where 02 failed.
        browser.get(self.plant.url + "#trends")
        self.wait(lambda: browser.execute_script(
            "return typeof plot !== 'undefined' && plot !== null && plot.data.length === 4"),
            10, "the trend is drawn")
        browser.execute_script("document.getElementById('value').value = 'Display Value';"
                               "document.getElementById('draw').click();")
        time.sleep(0.5)
        self.wait(lambda: browser.execute_script(
            "return plot.series[2].label.startsWith('02') && plot.data[2].some(v => v !== null "
            "&& v !== undefined)"), 10, "display 02's line")
        gap = browser.execute_script(
            "const v = plot.data[2].filter(x => x !== undefined);"
            "const first = v.findIndex(x => x !== null);"
            "const hole = v.indexOf(null, first);"
            "return first >= 0 && hole > first && v.slice(hole).some(x => x !== null);")
        self.assertTrue(gap, "a gap between good values of display 02")
        painted = browser.execute_script(
            "const canvas = document.querySelector('#chart canvas');"
            "const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width,"
            " canvas.height).data;"
            "let n = 0; for (let i = 3; i < pixels.length; i += 4) if (pixels[i]) ++n;"
            "return n;")
        self.assertGreater(painted, 500, "the canvas is not blank")
        csv = browser.find_element(By.ID, "csv").get_attribute("href")
        self.assertIn("/api/history.csv?", csv)
        self.shoot("trends")

        # The message displays and the link statistics.
        browser.get(self.plant.url + "#messages")
        self.wait(lambda: len(browser.find_elements(By.CSS_SELECTOR, "#message-table tbody tr"))
                  >= 1, 10, "the message displays' rows")
        self.shoot("messages")
        browser.get(self.plant.url + "#links")
        self.wait(lambda: len(browser.find_elements(By.CSS_SELECTOR, "#link-table tbody tr"))
                  >= 4, 10, "the link statistics' rows")
        self.shoot("links")

        if self.shots:  # the live grid on a phone's narrow screen
            browser.set_window_size(390, 844)
            browser.get(self.plant.url + "#live")
            self.wait(lambda: self.cell("01", 3) not in (None, ""), 5, "the grid on a phone")
            self.shoot("phone")

        errors = [entry for entry in browser.get_log("browser") if entry["level"] == "SEVERE"]
        self.assertEqual(errors, [])
        print("counter changed on the page after %.2f s" % changed_after)


if __name__ == "__main__":
    unittest.main(verbosity=2)
