"""The web configurator in a real browser (Debian's chromium, headless, through
chromedriver and python3-selenium) against simulated readers: one test per
task a person does on the page. Each test saves a screenshot into
KAVENO_WEB_SCREENSHOTS (CTest sets it to a folder of the build)."""
from __future__ import annotations

import os
import shutil
import tempfile
from pathlib import Path
from typing import Any, Callable, Iterator

import pytest
from conftest import needs_library
from webserver import WebServer, web  # noqa: F401 - the fixture

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
CHROMEDRIVER = shutil.which("chromedriver")
try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
    SELENIUM = True
except ImportError:
    SELENIUM = False

MISSING = [name for name, found in (("chromium", CHROMIUM), ("chromium-driver", CHROMEDRIVER),
                                    ("python3-selenium", SELENIUM)) if not found]
pytestmark = [needs_library, pytest.mark.skipif(
    bool(MISSING), reason="the browser tests need Debian's " + ", ".join(MISSING)
    + " (scripts/install-build-deps.sh --test installs them)")]

KAVENO, LUMARO, PEKUDO = 0, 1, 2
WAIT = 30


@pytest.fixture(scope="module")
def browser() -> Iterator[Any]:
    profile = tempfile.mkdtemp(prefix="kaveno-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic",
                     "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage",
                     f"--user-data-dir={profile}", "--window-size=1280,900", "--lang=en"):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    yield driver
    driver.quit()
    shutil.rmtree(profile, ignore_errors=True)


@pytest.fixture
def shot(request: pytest.FixtureRequest, browser: Any, tmp_path: Path) -> Callable[[str], Path]:
    """Saves a screenshot of the page under the test's name (and a suffix)."""
    folder = Path(os.environ.get("KAVENO_WEB_SCREENSHOTS") or tmp_path)
    folder.mkdir(parents=True, exist_ok=True)

    def save(suffix: str = "") -> Path:
        path = folder / f"{request.node.name}{suffix}.png"
        assert browser.save_screenshot(str(path)), f"no screenshot at {path}"
        return path
    return save


def until(driver: Any, condition: Callable[[Any], Any], what: str) -> Any:
    """Waits for the page to reach a state (the page's own signal, never a pause)."""
    return WebDriverWait(driver, WAIT).until(condition, message=f"the page never showed {what}")


def element(driver: Any, id_: str) -> Any:
    return driver.find_element(By.ID, id_)


def idle(driver: Any) -> bool:
    return not driver.find_element(By.ID, "progress").is_displayed()


def open_page(driver: Any, web: WebServer) -> None:
    driver.get(web.url)
    until(driver, lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-readers"),
          "the readers")


def choose(driver: Any, number: int) -> None:
    """Opens a reader with the keyboard: its button takes the focus, Enter opens it."""
    button = driver.find_elements(By.CSS_SELECTOR, "#readers tbody th button")[number]
    button.send_keys(Keys.ENTER)
    until(driver, lambda d: "selected" in (d.find_elements(By.CSS_SELECTOR, "#readers tbody tr")
                                           [number].get_attribute("class") or "")
          and d.find_elements(By.CSS_SELECTOR, "#groups input") and idle(d),
          f"the configuration of reader {number + 1}")


def field(driver: Any, *path: str) -> Any:
    return element(driver, "f-" + "-".join(path))


def retype(input_: Any, text: str) -> None:
    input_.send_keys(Keys.CONTROL, "a")
    input_.send_keys(Keys.BACKSPACE)
    input_.send_keys(text)


def show(driver: Any, target: Any | None = None) -> None:
    """Scrolls the element into the middle of the window (the top of the page without one)."""
    if target is None:
        driver.execute_script("window.scrollTo(0, 0)")
    else:
        driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", target)


def requests_sent(driver: Any) -> list[str]:
    return driver.execute_script(
        "return performance.getEntriesByType('resource').map(e => e.name)")


def test_page_lists_a_reader_of_each_family(browser: Any, web: WebServer,
                                            shot: Callable[[str], Path]) -> None:
    open_page(browser, web)
    rows = browser.find_elements(By.CSS_SELECTOR, "#readers tbody tr")
    cells = [[c.text for c in row.find_elements(By.CSS_SELECTOR, "th, td")] for row in rows]
    assert [c[1] for c in cells] == ["kaveno", "lumaro", "pekudo"]
    assert cells[0][2:5] == ["KVZ2-4000-U1", "2.5.1.0-1187", "4660"]
    assert all(c[5].startswith("usb (sim:") for c in cells)
    # The token left the address bar for a cookie the page's scripts cannot read.
    assert browser.current_url == f"http://127.0.0.1:{web.port}/"
    assert "kaveno_web" not in browser.execute_script("return document.cookie")
    shot("")


def test_change_review_write_and_reload(browser: Any, web: WebServer,
                                        shot: Callable[[str], Path]) -> None:
    open_page(browser, web)
    choose(browser, KAVENO)
    bits = field(browser, "IDBitCnts", "iIDBitCnt")
    old = bits.get_attribute("value")
    new = "26" if old != "26" else "27"
    assert element(browser, "write").get_attribute("disabled")
    retype(bits, new)
    element(browser, "review").send_keys(Keys.ENTER)
    until(browser, lambda d: d.find_element(By.ID, "diff").is_displayed() and idle(d), "the diff")
    row = browser.find_element(By.CSS_SELECTOR, '#diff tr[data-field="IDBitCnts.iIDBitCnt"]')
    assert [c.text for c in row.find_elements(By.TAG_NAME, "td")][1:3] == [old, new]
    assert len(browser.find_elements(By.CSS_SELECTOR, "#diff tbody tr")) == 1
    assert browser.switch_to.active_element.get_attribute("id") == "diff"
    shot("-review")
    write = element(browser, "write")
    assert write.is_enabled()
    sent = len(requests_sent(browser))
    # Pressed twice in a row: the first press disables every action until it ends.
    browser.execute_script("const b = document.getElementById('write'); b.click(); b.click();")
    until(browser, lambda d: "read back" in d.find_element(By.ID, "status").text and idle(d),
          "the read-back")
    writes = [url for url in requests_sent(browser)[sent:] if url.endswith("/write")]
    assert len(writes) == 1
    assert element(browser, "f-IDBitCnts-iIDBitCnt-outcome").text == "✓ kept"
    show(browser, element(browser, "f-IDBitCnts-iIDBitCnt"))
    shot("-written")
    browser.refresh()
    until(browser, lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-readers"),
          "the readers after a reload")
    choose(browser, KAVENO)
    assert field(browser, "IDBitCnts", "iIDBitCnt").get_attribute("value") == new


def test_out_of_range_value_is_marked_and_nothing_is_sent(browser: Any, web: WebServer,
                                                          shot: Callable[[str], Path]) -> None:
    open_page(browser, web)
    choose(browser, KAVENO)
    state = web.state_bytes()
    sent = len(requests_sent(browser))
    bits = field(browser, "IDBitCnts", "iIDBitCnt")
    retype(bits, "300")
    assert bits.get_attribute("aria-invalid") == "true"
    error = element(browser, "f-IDBitCnts-iIDBitCnt-error")
    assert "1 to 127" in error.text
    # The error is part of the field's description, so a screen reader announces it.
    assert error.get_attribute("id") in bits.get_attribute("aria-describedby").split()
    assert not element(browser, "write").is_enabled()
    assert not element(browser, "review").is_enabled()
    bits.send_keys(Keys.ENTER)  # submitting the form from the field sends nothing either
    browser.execute_script("document.getElementById('write').click()")
    show(browser, bits)
    shot("")
    # Only the card panel's polls went out: no preview, no write.
    assert [url for url in requests_sent(browser)[sent:] if not url.endswith("/card")] == []
    assert web.state_bytes() == state


def test_load_a_protected_file_shows_its_change_list(browser: Any, web: WebServer,
                                                     shot: Callable[[str], Path],
                                                     tmp_path: Path) -> None:
    # A file saved while the reader held 29 ID bits in its first configuration.
    assert web.post(f"/api/readers/{KAVENO}/write",
                    {"changes": {"IDBitCnts": {"iIDBitCnt": 29}}}).status == 200
    saved = tmp_path / "site.hwg+"
    saved.write_bytes(web.get(f"/api/readers/{KAVENO}/file").body)
    assert web.post(f"/api/readers/{KAVENO}/write",
                    {"changes": {"IDBitCnts": {"iIDBitCnt": 18}}}).status == 200
    open_page(browser, web)
    choose(browser, KAVENO)
    state = web.state_bytes()
    element(browser, "load-file").send_keys(str(saved))
    until(browser, lambda d: d.find_element(By.ID, "file-changes").is_displayed() and idle(d),
          "the file's change list")
    rows = [[c.text for c in r.find_elements(By.TAG_NAME, "td")]
            for r in browser.find_elements(By.CSS_SELECTOR, "#file-changes tbody tr")]
    assert rows == [["Configuration 1", "IDBitCnts.iIDBitCnt", "18", "29"]]
    assert web.state_bytes() == state  # checked, not loaded
    show(browser, element(browser, "file-panel"))
    shot("")
    element(browser, "file-load").send_keys(Keys.ENTER)
    until(browser, lambda d: d.find_element(By.ID, "confirm").is_displayed(), "the confirmation")
    element(browser, "confirm-ok").send_keys(Keys.ENTER)
    until(browser, lambda d: "loaded" in d.find_element(By.ID, "status").text and idle(d),
          "the loaded file")
    assert field(browser, "IDBitCnts", "iIDBitCnt").get_attribute("value") == "29"


def test_card_panel_shows_the_card_presented(browser: Any, web: WebServer,
                                             shot: Callable[[str], Path]) -> None:
    open_page(browser, web)
    choose(browser, KAVENO)
    until(browser, lambda d: d.find_element(By.ID, "card").is_displayed(), "the card")
    # The simulated reader holds a 26-bit card 02 F6 23 AF.
    assert [element(browser, f"card-{k}").text for k in ("bits", "hex", "decimal")] == [
        "26", "02f623af", str(0x02F623AF)]
    assert element(browser, "card-binary").text == format(0x02F623AF, "026b")
    show(browser)
    shot("")
    # A luMaro reader's card: the characters cut from the swiped card's track.
    choose(browser, LUMARO)
    until(browser, lambda d: d.find_element(By.ID, "card-text").is_displayed(), "the swiped card")
    assert element(browser, "card-text").text == "4111111111111111 (16)"
    assert not element(browser, "card-bits").is_displayed()
    shot("-lumaro")


def test_pekudo_chart_draws_points(browser: Any, web: WebServer,
                                   shot: Callable[[str], Path]) -> None:
    open_page(browser, web)
    choose(browser, PEKUDO)
    until(browser, lambda d: int(d.find_element(By.ID, "chart").get_attribute("data-points")
                                 or 0) >= 3, "three measured distances")
    assert element(browser, "distance-now").text == "Now 12 inches, someone in range."
    # Points are drawn in the line's colour, not only counted.
    drawn = browser.execute_script("""
        const c = document.getElementById('chart');
        const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let n = 0;
        for (let i = 0; i < data.length; i += 4)
            if (data[i] === 0x0b && data[i + 1] === 0x5c && data[i + 2] === 0xad) n++;
        return n;""")
    assert drawn > 20
    assert "now 12 inches" in element(browser, "chart").get_attribute("aria-label")
    shot("")
