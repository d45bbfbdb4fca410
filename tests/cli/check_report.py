#!/usr/bin/env python3
"""Checks one report of dravik-cli --json against its verb's published schema.

    check_report.py SCHEMA_FOLDER VERB < report

The schemas leave objects open, since within version 1 fields may be added;
here every object the schemas describe is closed, so that a field the tool
prints and no schema names fails as surely as a missing or mistyped one.
Prints "holds" and exits 0 when the report holds; prints the reasons and
exits 1 when it does not. A test requires the word, so that a checker that
never ran, or printed nothing, fails too.
"""

import copy
import json
import pathlib
import sys

import jsonschema


def closed(schema):
    """The schema with no room for undescribed fields in its objects."""
    if isinstance(schema, dict):
        out = {key: closed(value) for key, value in schema.items()}
        if out.get("type") == "object" and "properties" in out:
            out.setdefault("additionalProperties", False)
        return out
    if isinstance(schema, list):
        return [closed(item) for item in schema]
    return schema


def no_duplicates(pairs):
    keys = [key for key, _ in pairs]
    repeated = sorted({key for key in keys if keys.count(key) > 1})
    if repeated:
        raise ValueError("a field given twice: " + ", ".join(repeated))
    return dict(pairs)


def no_constants(name):
    raise ValueError(f"{name} is no JSON number")


def main():
    folder, verb = pathlib.Path(sys.argv[1]), sys.argv[2]
    schemas = {path.name.split(".")[0]: json.loads(path.read_text(encoding="utf-8"))
               for path in sorted(folder.glob("*.schema.json"))}
    problems = []
    # Every file stands alone, so a part shared by name must read the same in each.
    shared = {}
    for name, schema in schemas.items():
        jsonschema.Draft202012Validator.check_schema(schema)
        for part, body in schema.get("$defs", {}).items():
            first = shared.setdefault(part, (name, body))
            if first[1] != body:
                problems.append(f"$defs/{part} differs between {first[0]} and {name}")
    if verb not in schemas:
        problems.append(f"no schema for the verb {verb!r} in {folder}")
    else:
        text = sys.stdin.buffer.read()
        try:
            report = json.loads(text.decode("utf-8"), object_pairs_hook=no_duplicates,
                                parse_constant=no_constants)
        except ValueError as e:
            problems.append(f"not one JSON object in UTF-8: {e}")
        else:
            validator = jsonschema.Draft202012Validator(closed(copy.deepcopy(schemas[verb])))
            for error in sorted(validator.iter_errors(report), key=lambda e: list(e.path)):
                where = "/".join(str(p) for p in error.absolute_path) or "(the report)"
                problems.append(f"{where}: {error.message}")
    for problem in problems:
        print(f"{verb}: {problem}")
    if not problems:
        print("holds")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
