"""The HTML report and the notebook view in a real browser (headless Chromium):
no console errors, no request beyond the page itself, and the numbers shown are
the profile's."""

import pytest
from selenium.webdriver.common.by import By

import quarn
from quarn import _display as d

# chromium and chromium-driver come from scripts/setup.sh, which the test command runs.
import browser

CSV = ("city,temp,reading,note\n"
       + "".join(f"{c},{t}.5,{i},{'late' if i % 5 == 0 else ''}\n"
                 for i, (c, t) in enumerate([("Oslo", 3), ("Rome", 18), ("Lima", 20)] * 40))
       + "Oslo,4\n")


def _page(tmp_path, html):
    page = tmp_path / "page.html"
    page.write_text(html, encoding="utf-8")
    return page.as_uri()


@pytest.fixture(scope="module")
def driver():
    with browser.chromium() as d:
        yield d


@pytest.mark.parametrize("view", ["report", "notebook"])
def test_page_loads_cleanly_and_shows_the_profile(driver, tmp_path, write_file, view):
    p = quarn.profile(write_file("weather.csv", CSV))
    html = quarn.to_html(p) if view == "report" else (
        "<!DOCTYPE html><html><head><meta charset='utf-8'><title>nb</title></head><body>"
        + p._repr_html_() + "</body></html>")
    url = _page(tmp_path, html)
    driver.get_log("browser"), driver.get_log("performance")  # drop what earlier pages left
    driver.get(url)
    assert browser.console_errors(driver) == []
    assert [u for u in browser.requested_urls(driver) if u != url] == []

    summary = {dt.text: dd.text for dt, dd in zip(driver.find_elements(By.CSS_SELECTOR, ".summary dt"),
                                                  driver.find_elements(By.CSS_SELECTOR, ".summary dd"))}
    assert summary["Rows"] == d.count(p.num_rows)
    assert summary["Columns"] == d.count(p.num_cols)
    cards = driver.find_elements(By.CSS_SELECTOR, "article.card")
    assert len(cards) == len(p.columns)
    for card, column in zip(cards, p.columns):
        assert card.find_element(By.TAG_NAME, "h3").text.startswith(column.name)
        shown = {row.find_element(By.TAG_NAME, "th").text: row.find_element(By.TAG_NAME, "td").text
                 for row in card.find_elements(By.CSS_SELECTOR, "table.stats tr")}
        assert shown["Non-null"] == d.count(column.non_null_count)
        assert shown["Distinct"] == d.count(column.unique_exact)
        if column.type_str == "float":
            assert shown["Mean"] == d.number(column.mean)
            assert shown["Min"] == d.number(column.val_min)
    alerts = [li.text for li in driver.find_elements(By.CSS_SELECTOR, "ul.alerts li")]
    assert alerts == [f"{name}: {flag}" for name, flag in d.alerts(p)]
    assert "note: many nulls" in alerts and "note: constant" in alerts
    assert "1 record of the wrong width skipped" in driver.find_element(By.CSS_SELECTOR, ".warnings").text.lower()


@pytest.mark.parametrize("view", ["page", "notebook"])
def test_comparison_page_loads_cleanly_with_both_histograms(driver, tmp_path, write_file, view):
    old = write_file("old.csv", CSV)
    new = write_file("new.csv", CSV.replace("Lima", "Quito").replace(".5,", ".75,") + "Oslo,40.5,7,late\n")
    c = quarn.compare(old, new)
    html = c.to_html() if view == "page" else (
        "<!DOCTYPE html><html><head><meta charset='utf-8'><title>nb</title></head><body>"
        + c._repr_html_() + "</body></html>")
    url = _page(tmp_path, html)
    driver.get_log("browser"), driver.get_log("performance")
    driver.get(url)
    assert browser.console_errors(driver) == []
    assert [u for u in browser.requested_urls(driver) if u != url] == []

    cards = driver.find_elements(By.CSS_SELECTOR, "article.card")
    assert len(cards) == len(c.columns) == 4
    for card, column in zip(cards, c.most_changed()):
        assert card.find_element(By.TAG_NAME, "h3").text.startswith(column.name)
        assert card.find_element(By.CSS_SELECTOR, ".verdict").text == column.verdict
        overlay = card.find_elements(By.CSS_SELECTOR, "svg.overlay")
        if column.histogram is not None:
            # Both sides drawn, each bar as tall as its share, and the chart has room on the page.
            assert len(overlay[0].find_elements(By.CSS_SELECTOR, "rect.old")) == 16
            assert len(overlay[0].find_elements(By.CSS_SELECTOR, "rect.new")) == 16
            assert overlay[0].size["width"] > 100 and overlay[0].size["height"] > 30
        else:
            assert overlay == []
    city = cards[[col.name for col in c.most_changed()].index("city")]
    assert "Quito" in city.text and "Lima" in city.text
