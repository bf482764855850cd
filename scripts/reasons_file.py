"""Reads a reasons file of the source checks: one "name<separator>reason" per line, "#" opens a comment
line, and lines without the separator say nothing."""
import os


def read_reasons(path, separator):
    """The reasons by name, none when the file is absent. The separator is the first one on the line, so
    names that hold ":" (as "Class::member") need the separator ": "."""
    reasons = {}
    if os.path.exists(path):
        with open(path, encoding="utf-8") as handle:
            for line in handle:
                line = line.strip()
                if line and not line.startswith("#") and separator in line:
                    name, reason = line.split(separator, 1)
                    reasons[name.strip()] = reason.strip()
    return reasons
