"""The HTML report: a well-formed self-contained page with every column, its
histogram as SVG bars, its values, the correlations, and every text from the
data escaped."""

from html.parser import HTMLParser

import pyarrow as pa
import pytest

import quarn

VOID = {"meta", "br", "hr", "img", "input", "link", "col", "area", "base", "source", "wbr"}

HOSTILE_NAMES = ["<script>alert(1)</script>", "a&b \"q\" 'x'", "</article><h1>", "plain"]
HOSTILE_VALUE = "<img src=x onerror=alert(1)>"


class Node:
    def __init__(self, tag, attrs, parent=None):
        self.tag, self.attrs, self.parent = tag, dict(attrs), parent
        self.children = []
        self.text_parts = []

    @property
    def text(self):
        return "".join(self.text_parts) + "".join(c.text for c in self.children)

    def find_all(self, tag, cls=None):
        for child in self.children:
            if child.tag == tag and (cls is None or cls in child.attrs.get("class", "").split()):
                yield child
            yield from child.find_all(tag, cls)


class StrictTree(HTMLParser):
    """Builds a tree and fails on any end tag that does not close the open element."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = Node("#root", [])
        self.current = self.root
        self.doctype = None

    def handle_decl(self, decl):
        self.doctype = decl

    def handle_starttag(self, tag, attrs):
        node = Node(tag, attrs, self.current)
        self.current.children.append(node)
        if tag not in VOID:
            self.current = node

    def handle_startendtag(self, tag, attrs):
        self.current.children.append(Node(tag, attrs, self.current))

    def handle_endtag(self, tag):
        assert self.current.tag == tag, f"</{tag}> closes <{self.current.tag}>"
        self.current = self.current.parent

    def handle_data(self, data):
        self.current.text_parts.append(data)


def _walk(node):
    for child in node.children:
        yield child
        yield from _walk(child)


def _all_tags(node):
    return {child.tag for child in _walk(node)}


def parse(page: str) -> Node:
    tree = StrictTree()
    tree.feed(page)
    tree.close()
    assert tree.current is tree.root, f"<{tree.current.tag}> left open"
    assert tree.doctype == "DOCTYPE html"
    return tree.root


def _csv_with_hostile_names(tmp_path):
    header = ",".join('"' + n.replace('"', '""') + '"' for n in HOSTILE_NAMES)
    rows = [f'{i},"{HOSTILE_VALUE if i % 2 else "ok"}",{i * 1.5},{i * 3 + 1}' for i in range(1, 41)]
    path = tmp_path / "hostile<b>.csv"
    path.write_text(header + "\n" + "\n".join(rows) + "\n", encoding="utf-8")
    return path


def _arrow_with_hostile_names():
    return pa.table({
        HOSTILE_NAMES[0]: list(range(1, 41)),
        HOSTILE_NAMES[1]: [HOSTILE_VALUE if i % 2 else "ok" for i in range(1, 41)],
        HOSTILE_NAMES[2]: [i * 1.5 for i in range(1, 41)],
        HOSTILE_NAMES[3]: [i * 3 + 1 for i in range(1, 41)],
    })


@pytest.fixture(params=["csv", "arrow"])
def hostile_profile(request, tmp_path):
    if request.param == "csv":
        return quarn.profile(_csv_with_hostile_names(tmp_path))
    return quarn.profile(_arrow_with_hostile_names(), name="hostile<b>.csv")


def test_page_is_well_formed_and_has_a_card_per_column(hostile_profile):
    root = parse(quarn.to_html(hostile_profile))
    cards = list(root.find_all("article", "card"))
    assert len(cards) == len(hostile_profile.columns) == 4
    for card, column in zip(cards, hostile_profile.columns):
        heading = next(card.find_all("h3"))
        assert heading.text == column.name + column.type_str
    assert next(root.find_all("h1")).text == "hostile<b>.csv"
    assert next(root.find_all("title")).text.startswith("hostile<b>.csv")


def test_texts_from_the_data_never_become_markup(hostile_profile):
    page = quarn.to_html(hostile_profile)
    root = parse(page)
    tags = _all_tags(root)
    assert "script" not in tags and "img" not in tags
    assert [n.tag for n in root.find_all("h1")] == ["h1"]  # the name "</article><h1>" stayed text
    values = [li.text for li in root.find_all("li")]
    assert HOSTILE_VALUE in values
    assert "<script>" not in page and HOSTILE_VALUE not in page


def test_page_needs_nothing_from_outside(hostile_profile):
    page = quarn.to_html(hostile_profile)
    root = parse(page)
    assert _all_tags(root).isdisjoint({"script", "link", "img", "iframe", "object", "embed"})
    for node in _walk(root):
        assert not {"src", "href"} & node.attrs.keys(), node.tag
    style = next(root.find_all("style")).text
    assert "url(" not in style and "@import" not in style


def test_histograms_are_svg_bars_of_the_bins(hostile_profile):
    root = parse(quarn.to_html(hostile_profile))
    cards = list(root.find_all("article", "card"))
    for card, column in zip(cards, hostile_profile.columns):
        charts = list(card.find_all("svg", "histogram"))
        if column.type_str not in ("int", "float"):
            assert charts == []
            continue
        (chart,) = charts
        bars = list(chart.find_all("rect"))
        assert len(bars) == 16
        counts = [int(bar.text.rsplit(": ", 1)[1].replace(",", "")) for bar in bars]
        assert counts == column.histogram_bins
        heights = [float(bar.attrs["height"]) for bar in bars]
        tallest = max(range(16), key=lambda i: column.histogram_bins[i])
        assert heights[tallest] == max(heights)
        assert all(h == 0 for h, c in zip(heights, counts) if c == 0)


def test_frequency_bars_and_quantile_boxes(hostile_profile):
    root = parse(quarn.to_html(hostile_profile))
    for card, column in zip(root.find_all("article", "card"), hostile_profile.columns):
        bars = [bar for chart in card.find_all("svg", "frequencies") for bar in chart.find_all("rect")]
        assert len(bars) == len(column.frequent_values)
        counts = [int(bar.text.rsplit(": ", 1)[1].lstrip("~").replace(",", "")) for bar in bars]
        assert counts == [n for _, n in column.frequent_values]
        boxes = list(card.find_all("svg", "quantiles"))
        assert len(boxes) == (1 if column.quantiles else 0)
        if boxes:
            assert "exact" in boxes[0].text if column.quantiles_exact else "approximate" in boxes[0].text


def test_values_and_correlations_are_listed(hostile_profile):
    root = parse(quarn.to_html(hostile_profile))
    text_card = list(root.find_all("article", "card"))[1]
    assert sorted(li.text for li in text_card.find_all("li")) == sorted([HOSTILE_VALUE, "ok"])
    rows = [[td.text for td in tr.find_all("td")] for tr in root.find_all("tr")
            if tr.parent.tag == "tbody"]
    expected = [[r.col_a, r.col_b] for r in hostile_profile.correlations]
    assert expected, "the three numeric columns are perfectly correlated"
    assert [row[:2] for row in rows] == expected


def test_control_characters_in_names_are_shown_not_sent():
    result = quarn.profile(pa.table({"bell\x07\x1b[2J": [1, 2]}))
    root = parse(quarn.to_html(result))
    assert next(root.find_all("h3")).text.startswith("bell\\x07\\x1b[2J")


def test_write_html_writes_the_same_page(tmp_path):
    result = quarn.profile(_arrow_with_hostile_names())
    target = tmp_path / "out.html"
    quarn.write_html(result, target)
    assert target.read_text(encoding="utf-8") == quarn.to_html(result)
