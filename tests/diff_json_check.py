#!/usr/bin/env python3
"""Checks oem_tool --json --diff= documents.

    diff_json_check.py SCHEMA DOCUMENT...

Each document must validate against the schema (JSON Schema 2020-12), list
the members of every object in the schema's order (for a change, the order
of the branch of its kind), and say that boards differ exactly when it
lists a board change. Exit status 0; 1 with the reason on standard error
when a document fails a check.
"""

import json
import sys

from jsonschema import Draft202012Validator


def pairs_in_order(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError('a key appears twice: %s' % keys)
    return dict(pairs)


def resolve(schema, node):
    while '$ref' in node:
        node = schema['$defs'][node['$ref'].split('/')[-1]]
    return node


def branch_of(schema, node, value):
    """The schema of an object value: of a oneOf, the branch it matches."""
    node = resolve(schema, node)
    for branch in node.get('oneOf', []):
        branch = resolve(schema, branch)
        if 'properties' in branch and Draft202012Validator(
                dict(branch, **{'$defs': schema['$defs']})).is_valid(value):
            return branch
    return node


def check_order(schema, node, value, where):
    if isinstance(value, dict):
        node = branch_of(schema, node, value)
        order = list(node.get('properties', {}))
        keys = list(value)
        if keys != [k for k in order if k in value]:
            raise ValueError('%s: members %s are not in the order %s' % (where, keys, order))
        for key in keys:
            check_order(schema, node['properties'][key], value[key], where + '.' + key)
    elif isinstance(value, list):
        node = resolve(schema, node)
        for i, item in enumerate(value):
            check_order(schema, node.get('items', {}), item, '%s[%d]' % (where, i))


def check(schema, path):
    with open(path, encoding='utf-8') as f:
        doc = json.load(f, object_pairs_hook=pairs_in_order)
    errors = sorted(Draft202012Validator(schema).iter_errors(doc), key=str)
    if errors:
        raise ValueError('%s: %s' % (path, errors[0].message))
    check_order(schema, schema, doc, path)
    if doc['boards_differ'] != bool(doc['changes']):
        raise ValueError('%s: boards_differ does not follow the changes' % path)


def main():
    with open(sys.argv[1], encoding='utf-8') as f:
        schema = json.load(f)
    Draft202012Validator.check_schema(schema)
    try:
        for path in sys.argv[2:]:
            check(schema, path)
    except ValueError as e:
        print(e, file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
