#pragma once
// The clipboard tests' reader of an exported HTML table, run with python3.

// Parses the HTML on standard input and prints the text of every cell, one per line (line
// breaks inside a cell as "\n"), or fails when tags are left open or closed out of order.
inline const char *kHtmlTableChecker = R"PY(
import sys
from html.parser import HTMLParser
VOID = {"br"}
class Checker(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack, self.cells, self.cell = [], [], None
    def handle_starttag(self, tag, attrs):
        if tag in VOID:
            if self.cell is not None: self.cell.append("\\n")
            return
        self.stack.append(tag)
        if tag == "td": self.cell = []
    def handle_endtag(self, tag):
        if not self.stack or self.stack[-1] != tag:
            sys.exit("unbalanced </%s> with open %r" % (tag, self.stack))
        self.stack.pop()
        if tag == "td":
            self.cells.append("".join(self.cell)); self.cell = None
    def handle_data(self, data):
        if self.cell is not None: self.cell.append(data)
c = Checker()
c.feed(sys.stdin.read()); c.close()
if c.stack: sys.exit("left open: %r" % c.stack)
print("\n".join(c.cells))
)PY";
