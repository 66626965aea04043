"""Regenerates docs/report.png: the HTML report of data/sample.csv as headless
Chromium shows it. Run from the repository root with the project's .venv:
    .venv/bin/python scripts/report_screenshot.py
"""

import os
import pathlib
import sys
import tempfile

root = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(root / "tests"))

import quarn  # noqa: E402
from browser import chromium  # noqa: E402


def main() -> None:
    os.chdir(root)  # a relative path: the page shows it, and it must name no machine
    profile = quarn.profile("data/sample.csv")
    with tempfile.TemporaryDirectory() as tmp:
        page = pathlib.Path(tmp) / "report.html"
        quarn.write_html(profile, page)
        with chromium(1280, 1600) as driver:
            driver.get(page.as_uri())
            driver.save_screenshot(str(root / "docs" / "report.png"))
    print("docs/report.png written")


if __name__ == "__main__":
    main()
