#!/usr/bin/env python3
"""Writes OUT/offline.json: every file of the browser build in OUT that the service worker keeps
for offline play, with the hash of its content (so a new build fetches only what changed) and
its size; the build's version is the hash of the whole list.

    tools/web-offline-list.py OUT
"""
import hashlib
import json
import os
import sys

# Asked of the service every time, never kept: the worker itself and this list.
NEVER_KEPT = {"sw.js", "offline.json"}


def main(out):
    files = {}
    for folder, _, names in os.walk(out):
        for name in names:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, out)
            if rel.endswith(".gz") or rel in NEVER_KEPT:
                continue
            with open(path, "rb") as f:
                data = f.read()
            files[rel] = {"hash": hashlib.sha256(data).hexdigest()[:32], "size": len(data)}
    files = dict(sorted(files.items()))
    version = hashlib.sha256(json.dumps(files, sort_keys=True).encode()).hexdigest()[:32]
    with open(os.path.join(out, "offline.json"), "w") as f:
        json.dump({"version": version, "files": files}, f, separators=(",", ":"))


if __name__ == "__main__":
    main(sys.argv[1])
