#!/usr/bin/env python3
"""What the web configurator's page costs beside the reader's own time.

    python3 python/bench/web_timing.py [BUILD_FOLDER] [ROUNDS]

Serves python3 -m kaveno web over the simulated readers (a kaVeno, a luMaro
and a peKudo reader) and drives Debian's headless chromium through selenium:

- from opening the address to the readers listed, and to the first reader's
  configuration shown as a form;
- from pressing "Write" (after "Review") to the read-back shown, as the page
  itself measures it (performance.now() around the exchange);

next to the library's own time for the same calls, made through the package
in a process of its own against the same simulated reader: the scan of the
three families (what the listed readers come from), one configuration read,
and one write_config with its read-back. Prints medians in milliseconds.
"""
from __future__ import annotations

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
PYTHON = HERE.parent
READERS = "zarn,lumaro,pekudo"


def library_times(environment: dict[str, str], rounds: int) -> dict[str, float]:
    code = f"""
import json, time, kaveno
from kaveno.web.readers import Readers
def ms(body):
    start = time.perf_counter(); body(); return (time.perf_counter() - start) * 1000
readers = Readers()
scan = [ms(readers.scan) for _ in range({rounds})]
readers.close()
with kaveno.open() as site:
    reader = site[0]
    read = [ms(reader.read_config) for _ in range({rounds})]
    write = [ms(lambda n=n: reader.write_config({{"IDBitCnts": {{"iIDBitCnt": 26 + n % 2}}}}))
             for n in range({rounds})]
print(json.dumps({{"scan": scan, "read": read, "write": write}}))
"""
    done = subprocess.run([sys.executable, "-c", code], env=environment, capture_output=True,
                          text=True, check=True)
    return {k: statistics.median(v) for k, v in json.loads(done.stdout).items()}


def page_times(environment: dict[str, str], rounds: int) -> dict[str, float]:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait

    server = subprocess.Popen([sys.executable, "-m", "kaveno", "web", "--json"],
                              stdout=subprocess.PIPE, text=True, env=environment)
    profile = tempfile.mkdtemp(prefix="kaveno-bench-")
    try:
        assert server.stdout is not None
        url = json.loads(server.stdout.readline())["url"]
        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic",
                         "--no-first-run", "--disable-background-networking",
                         "--disable-component-update", "--disable-sync",
                         f"--user-data-dir={profile}", "--window-size=1280,900"):
            options.add_argument(argument)
        driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
        wait = WebDriverWait(driver, 60, poll_frequency=0.005)
        listed, form, written = [], [], []
        try:
            driver.get(url)  # the token becomes a cookie; later rounds open the page itself
            for n in range(rounds):
                start = time.perf_counter()
                driver.get(url if n == 0 else url.split("?", 1)[0])
                wait.until(lambda d: d.find_element(By.TAG_NAME, "body")
                           .get_attribute("data-readers"))
                listed.append((time.perf_counter() - start) * 1000)
                driver.find_elements(By.CSS_SELECTOR, "#readers tbody th button")[0].click()
                wait.until(lambda d: d.find_elements(By.ID, "f-IDBitCnts-iIDBitCnt")
                           and not d.find_element(By.ID, "progress").is_displayed())
                form.append((time.perf_counter() - start) * 1000)
                field = driver.find_element(By.ID, "f-IDBitCnts-iIDBitCnt")
                field.send_keys(Keys.CONTROL, "a")
                field.send_keys(str(26 + n % 2 if field.get_attribute("value") != str(26 + n % 2)
                                    else 28))
                driver.find_element(By.ID, "review").click()
                wait.until(lambda d: d.find_element(By.ID, "write").is_enabled())
                driver.find_element(By.ID, "write").click()
                wait.until(lambda d: d.find_element(By.TAG_NAME, "body")
                           .get_attribute("data-written"))
                written.append(float(driver.execute_script(
                    "const v = document.body.dataset.written; delete document.body.dataset.written;"
                    " return v")))
        finally:
            driver.quit()
        return {"listed": statistics.median(listed), "form": statistics.median(form),
                "written": statistics.median(written)}
    finally:
        server.terminate()
        server.wait(timeout=30)
        shutil.rmtree(profile, ignore_errors=True)


def main() -> int:
    build = Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve()
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    library = os.environ.get("KAVENO_LIBRARY") or str(build / "sdk" / "libkaVenoAPI.so.7")
    with tempfile.TemporaryDirectory() as folder:
        base = {**os.environ, "KAVENO_LIBRARY": library, "PYTHONPATH": str(PYTHON),
                "PYTHONDONTWRITEBYTECODE": "1"}
        own = library_times({**base, "KAVENO_SIM": READERS,
                             "KAVENO_SIM_STATE": os.path.join(folder, "library.state")}, rounds)
        page = page_times({**base, "KAVENO_SIM": READERS,
                           "KAVENO_SIM_STATE": os.path.join(folder, "page.state")}, rounds)
    print(f"median of {rounds} rounds, milliseconds")
    print(f"open the address -> readers listed        page {page['listed']:8.1f}"
          f"   library scan of the three families {own['scan']:8.1f} (made once at start)")
    print(f"open the address -> first form shown      page {page['form']:8.1f}"
          f"   library configuration read         {own['read']:8.1f}")
    print(f"press Write -> read-back shown            page {page['written']:8.1f}"
          f"   library write_config + read-back   {own['write']:8.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
