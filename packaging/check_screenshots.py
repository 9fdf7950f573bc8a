#!/usr/bin/python3
# Checks that each screenshot of the AppStream metadata shows what its caption says: the image's
# address names a picture in this repository (docs/ on the main branch), the picture carries the
# same caption, which scripts/screenshot-picker.sh writes into it (the PNG's Description) as it
# takes it, and the caption has a Japanese translation. A picture taken otherwise, or a caption
# changed without taking the picture again, fails.
#
# Usage: check_screenshots.py METAINFO.xml SOURCE-FOLDER
import os
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree

LANG = "{http://www.w3.org/XML/1998/namespace}lang"


def png_texts(path):
    """The tEXt entries of a PNG file, keyword to text."""
    with open(path, "rb") as file:
        data = file.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG picture")
    texts, at = {}, 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"tEXt":
            keyword, _, text = data[at + 8:at + 8 + length].partition(b"\0")
            texts[keyword.decode("latin-1")] = text.decode("latin-1")
        at += 12 + length
    return texts


def main():
    metainfo, root = sys.argv[1], sys.argv[2]
    failures = []
    screenshots = ElementTree.parse(metainfo).findall("screenshots/screenshot")
    if not screenshots:
        failures.append("the metadata has no screenshot")
    for screenshot in screenshots:
        captions = {caption.get(LANG): (caption.text or "").strip()
                    for caption in screenshot.findall("caption")}
        image = (screenshot.findtext("image") or "").strip()
        caption = captions.get(None, "")
        if not captions.get("ja"):
            failures.append("%s: the caption '%s' has no Japanese translation" % (image, caption))
        match = re.fullmatch(r"https://raw\.githubusercontent\.com/[^/]+/[^/]+/main/(docs/[^/]+\.png)",
                             image)
        if not match:
            failures.append("%s: not a picture of docs/ on the main branch" % image)
            continue
        path = os.path.join(root, match.group(1))
        try:
            shows = png_texts(path).get("Description")
        except (OSError, ValueError) as error:
            failures.append("%s: %s" % (match.group(1), error))
            continue
        if shows is None:
            failures.append("%s carries no caption: it was not taken by scripts/screenshot-picker.sh"
                            % match.group(1))
        elif shows != caption:
            failures.append("%s shows '%s', the caption says '%s': take the picture again "
                            "(scripts/screenshot-picker.sh) or correct the caption"
                            % (match.group(1), shows, caption))
        else:
            print("%s: %s" % (match.group(1), caption))
    for failure in failures:
        print("FAIL: " + failure, file=sys.stderr)
    return 1 if failures else 0


sys.exit(main())
