"""Reads a clipboard HTML text with python's html.parser and prints, as JSON, the cell texts per
row (a <br> as a line feed) and the elements left open at its end."""
import json
import sys
from html.parser import HTMLParser


class Cells(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self.open, self.cell = [], [], None

    def handle_starttag(self, tag, attrs):
        if tag == "br":
            if self.cell is not None:
                self.cell += "\n"
            return
        self.open.append(tag)
        if tag == "tr":
            self.rows.append([])
        elif tag == "td":
            self.cell = ""

    def handle_endtag(self, tag):
        if not self.open or self.open[-1] != tag:
            raise SystemExit("unbalanced </%s> with %s open" % (tag, self.open))
        self.open.pop()
        if tag == "td":
            self.rows[-1].append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


parser = Cells()
with open(sys.argv[1], encoding="utf-8") as f:
    parser.feed(f.read())
parser.close()
print(json.dumps({"rows": parser.rows, "open": parser.open}))
