#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Packs a folder into a zip that is the same bytes at every build of the same files.

Usage: make_zip.py OUT.zip FOLDER CHANGELOG
The entries are the folder and everything in it, in the order of their names, each dated
SOURCE_DATE_EPOCH when it is set and otherwise the newest release's time in CHANGELOG
(debian/changelog), with the same permissions and no owner.
"""

import email.utils
import os
import sys
import time
import zipfile


def release_time(changelog):
    """Seconds since 1970 of the first trailer line (" -- name <mail>  date") of a changelog."""
    with open(changelog, encoding="utf-8") as lines:
        for line in lines:
            if line.startswith(" -- ") and "  " in line[4:]:
                stamp = line[4:].split("  ", 1)[1].strip()
                return int(email.utils.parsedate_to_datetime(stamp).timestamp())
    raise ValueError(f"{changelog} names no release date")


def entries(folder):
    """The folder's own path and every path inside it, relative to its parent, sorted."""
    parent = os.path.dirname(os.path.abspath(folder))
    found = [os.path.abspath(folder)]
    for root, dirs, files in os.walk(folder):
        found += [os.path.abspath(os.path.join(root, name)) for name in dirs + files]
    return sorted((os.path.relpath(path, parent).replace(os.sep, "/"), path) for path in found)


def main():
    out, folder, changelog = sys.argv[1:4]
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    seconds = int(epoch) if epoch else release_time(changelog)
    # A zip keeps its times as the local time of no zone, from 1980 on.
    date = time.gmtime(max(seconds, 315532800))[:6]
    with zipfile.ZipFile(out + ".new", "w", zipfile.ZIP_DEFLATED, compresslevel=9) as zip_file:
        for name, path in entries(folder):
            is_dir = os.path.isdir(path)
            info = zipfile.ZipInfo(name + "/" if is_dir else name, date)
            info.create_system = 3  # Unix, so that the permissions below are read
            info.external_attr = ((0o40755 if is_dir else 0o100644) << 16) | (0x10 if is_dir else 0)
            if is_dir:
                zip_file.writestr(info, b"")
            else:
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as data:
                    zip_file.writestr(info, data.read(), compresslevel=9)
    os.replace(out + ".new", out)


if __name__ == "__main__":
    main()
