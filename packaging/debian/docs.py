"""Writes the two files Debian wants in /usr/share/doc/<package>/: the
changelog in Debian's own format (gzip -9, from CHANGELOG.md, one entry per
released version) and copyright in the machine-readable format (from LICENSE).

Usage: docs.py CHANGELOG.md LICENSE PACKAGE "MAINTAINER" OUT_DIR
"""
import datetime
import gzip
import os
import re
import sys
import textwrap


def changelog_entries(text):
    """(version, date, [paragraph, ...]) for each released version."""
    entries = []
    for block in re.split(r"^## ", text, flags=re.M)[1:]:
        head, _, body = block.partition("\n")
        m = re.match(r"\[(\d+\.\d+\.\d+[^\]]*)\] - (\d{4}-\d{2}-\d{2})", head)
        if not m:
            continue  # [Unreleased]
        paragraphs, current = [], None
        for line in body.splitlines():
            if line.startswith("### "):
                current = None
                paragraphs.append(("head", line[4:].strip()))
            elif line.startswith("- "):
                current = ["bullet", line[2:].strip()]
                paragraphs.append(current)
            elif line.strip() == "":
                current = None
            elif current is not None:
                current[1] += " " + line.strip()
            else:
                current = ["text", line.strip()]
                paragraphs.append(current)
        entries.append((m.group(1), m.group(2), paragraphs))
    return entries


def debian_changelog(entries, package, maintainer):
    out = []
    for version, date, paragraphs in entries:
        out += ["%s (%s) unstable; urgency=medium" % (package, version), ""]
        for kind, words in paragraphs:
            if kind == "head" and out[-1] != "":
                out.append("")
            if kind == "bullet":
                out += textwrap.wrap(words, 79, initial_indent="  * ", subsequent_indent="    ",
                                     break_on_hyphens=False)
            elif kind == "head":
                out += ["  " + words + ":"]
            else:
                out += textwrap.wrap(words, 79, initial_indent="  ", subsequent_indent="  ",
                                     break_on_hyphens=False)
        day = datetime.date.fromisoformat(date)
        stamp = "%s, %02d %s %d 00:00:00 +0000" % (
            ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")[day.weekday()], day.day,
            ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov",
             "Dec")[day.month - 1], day.year)
        out += ["", " -- %s  %s" % (maintainer, stamp), ""]
    return "\n".join(out)


def debian_copyright(licence):
    lines = licence.splitlines()
    holder = next(l for l in lines if l.startswith("Copyright"))
    body = lines[lines.index(holder) + 1:]
    while body and not body[0].strip():
        body.pop(0)
    out = ["Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
           "Upstream-Name: VeltPlg", "",
           "Files: *",
           "Copyright: " + re.sub(r"^Copyright (\(c\) )?", "", holder),
           "License: Expat"]
    out += [" " + l if l.strip() else " ." for l in body]
    return "\n".join(out) + "\n"


def main():
    changelog, licence, package, maintainer, out_dir = sys.argv[1:]
    os.makedirs(out_dir, exist_ok=True)
    with open(changelog, encoding="utf-8") as f:
        text = debian_changelog(changelog_entries(f.read()), package, maintainer)
    with open(os.path.join(out_dir, "changelog.gz"), "wb") as f:
        # mtime 0 and no file name: the same bytes on every build.
        with gzip.GzipFile(filename="", mode="wb", fileobj=f, compresslevel=9, mtime=0) as gz:
            gz.write(text.encode("utf-8"))
    with open(licence, encoding="utf-8") as f:
        copyright_text = debian_copyright(f.read())
    with open(os.path.join(out_dir, "copyright"), "w", encoding="utf-8") as f:
        f.write(copyright_text)


if __name__ == "__main__":
    main()
