"""Fails unless each speed table that scripts/speed-tables writes is in its page: the
lines that bound it, a table between them and the line that says at which commit, on
which date and on which machine it was measured.

usage: check_speed_tables.py docs/speed.md:model docs/sweeps.md:sweep docs/python.md:python
"""
import re
import sys
from pathlib import Path

MEASURED = re.compile(r"^Measured by `scripts/speed-tables` at commit [0-9a-f]{7,40}\b.* on "
                      r"\d{4}-\d{2}-\d{2} \d{2}:\d{2} UTC, on .+ cores .+; load average ", re.MULTILINE)


def problem(page: Path, name: str) -> str:
    """What is wrong with the table `name` of `page`; empty when nothing is."""
    text = page.read_text(encoding="utf-8")
    block = re.search(r"<!-- speed: {0} begin -->\n(.*?)<!-- speed: {0} end -->".format(re.escape(name)), text,
                      re.S)
    if not block:
        return f"{page}: no lines '<!-- speed: {name} begin -->' and '<!-- speed: {name} end -->'"
    rows = [line for line in block.group(1).splitlines() if line.startswith("|")]
    if len(rows) < 3:
        return f"{page}: the {name} table has no rows: run scripts/speed-tables"
    if not MEASURED.search(block.group(1)):
        return f"{page}: the {name} table does not say the commit, date and machine it was measured on"
    return ""


def main(arguments):
    problems = [p for p in (problem(Path(a.rsplit(":", 1)[0]), a.rsplit(":", 1)[1]) for a in arguments) if p]
    for p in problems:
        print(p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
