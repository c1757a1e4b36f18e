"""Request logs that fake services append to while a test reads them.

A record is one JSON line written with one system call, so a reader sees
whole records; a reader still stops at the first line that is not a whole
record, since a read may overlap a write that has not yet landed.
"""

import json
import os


def append_record(path, entry):
    line = (json.dumps(entry, ensure_ascii=False) + "\n").encode("utf-8")
    fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    try:
        written = 0
        while written < len(line):
            written += os.write(fd, line[written:])
    finally:
        os.close(fd)


def read_records(path):
    try:
        with open(path, "rb") as log:
            data = log.read()
    except FileNotFoundError:
        return []
    records = []
    for line in data.split(b"\n")[:-1]:
        if not line.strip():
            continue
        try:
            records.append(json.loads(line.decode("utf-8")))
        except ValueError:
            break
    return records
