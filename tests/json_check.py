#!/usr/bin/env python3
"""Checks oem_tool --json= documents and renders them as --parse= reports.

    json_check.py SCHEMA DOCUMENT...

Each document must validate against the schema (JSON Schema 2020-12), list
the members of every object in the schema's order, and carry beside each
string that has a "..._bytes" array exactly the characters those bytes stand
for. For each DOCUMENT the script then writes DOCUMENT.report, the lines that
--parse= prints for the same image, built from the document's values alone,
DOCUMENT.message, what --parse= prints on standard error (empty when the
image passed), and DOCUMENT.chain, one line per table with what the text
report does not show: its offset, how it is stored, its base and records. Exit status 0; 1 with the reason on standard error when a
document fails a check. One run checks many documents, as loading the
validator takes longer than checking.
"""

import codecs
import json
import sys

from jsonschema import Draft202012Validator


def bytes_as_characters(error):
    """Bytes outside valid UTF-8 stand for the characters U+0080..U+00FF."""
    bad = error.object[error.start:error.end]
    return ''.join(chr(b) for b in bad), error.end


codecs.register_error('oem-bytes', bytes_as_characters)


def pairs_in_order(pairs):
    """Keeps the members' order, which a dict also does, and rejects a key twice."""
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError('a key appears twice: %s' % keys)
    return dict(pairs)


def resolve(schema, node):
    while '$ref' in node and 'properties' not in node:
        node = schema['$defs'][node['$ref'].split('/')[-1]]
    return node


def object_branch(schema, node):
    """The schema of an object value: for "null or object", the object."""
    node = resolve(schema, node)
    for branch in node.get('oneOf', []):
        branch = resolve(schema, branch)
        if 'properties' in branch:
            return branch
    return node


def check_order(schema, node, value, where):
    if isinstance(value, dict):
        node = object_branch(schema, node)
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


def check_raw_bytes(value, where):
    if isinstance(value, dict):
        for key, member in value.items():
            if key.endswith('_bytes'):
                text = value[key[:-len('_bytes')]]
                raw = bytes(member)
                if raw.decode('utf-8', 'oem-bytes') != text:
                    raise ValueError('%s.%s does not give %r' % (where, key, text))
                try:
                    raw.decode('utf-8')
                    raise ValueError('%s.%s beside a string that is valid UTF-8' % (where, key))
                except UnicodeDecodeError:
                    pass
            check_raw_bytes(member, where + '.' + key)
    elif isinstance(value, list):
        for i, item in enumerate(value):
            check_raw_bytes(item, '%s[%d]' % (where, i))


def raw(obj, key):
    """A string member as the bytes it stands for."""
    if key + '_bytes' in obj:
        return bytes(obj[key + '_bytes'])
    return obj[key].encode('utf-8')


def signed32(value):
    return value - (1 << 32) if value >= 1 << 31 else value


def matrix_id(signal):
    return 255 if signal is None else signal['id']


def dump(table):
    h = table['header']
    lines = ['resource info, crc:0x%08x, hw_version:0x%08x, mode:%d, diff hw_ver:0x%08x, '
             'length:%d, have next:%d' % (h['crc'], h['hw_version'], h['mode'],
                                          h['diff_hw_ver'], h['length'], h['have_next'])]
    if not table['crc']['ok']:
        return lines
    lines.append('resource crc check pass')
    for pin in table['pins']:
        lines.append('pin info, index:%d, gpio:%d, core:%d, func:%d, inid:%d, outid:%d, '
                     'purpose:%d' % (pin['slot'], pin['gpio'], pin['core'], pin['func'],
                                     matrix_id(pin['input']), matrix_id(pin['output']),
                                     pin['purpose']))
    for category, entries in table['peripherals'].items():
        for e in entries:
            lines.append('%s info, index:%d, core:%d, purpose:%d'
                         % (category, e['index'], e['core'], e['purpose']))
    lines.append('')
    return lines


def render(doc):
    """The --parse= report of the image, as bytes."""
    out = [b'open oem bin file(' + raw(doc['file'], 'name') + b') succeed']
    block = doc['block']
    if not block['check_byte']['ok']:
        return out
    vendor = block['vendor']['number']
    # The text report shows the stored bytes from byte 44 on, up to a zero.
    vendor_text = bytes([vendor & 0xFF, vendor >> 8]).split(b'\0')[0]
    text = ['board id:%d' % block['board_id'],
            'module type:%d' % signed32(block['module_type'])]
    out += [t.encode() for t in text]
    out.append(b'vendor id:' + vendor_text)
    text = ['resource version:%d' % block['resource_version']]
    tables = doc['tables']
    if tables:
        for t in tables[1:]:
            text.append('find next rc, offset:%d' % t['offset'])
            text.append('full resource table' if t['stored'] == 'whole'
                        else 'differential resource table')
        text.append('total of %d resource table' % len(tables))
    for t in tables:
        text.append('============= resource counter:%d =============' % t['index'])
        text += dump(t)
    for view in doc['device_views']:
        text.append('parse hw version:0x%08x' % view['hw_version'])
        if 'matched' in view:
            text.append('match resource counter:%d' % (view['matched'] + 1))
        if view.get('chain'):
            text.append('get diff deep:%d, array:%s' % (
                len(view['chain']), ''.join('%d, ' % k for k in view['chain'])))
        if 'table' in view:
            text.append('============= resource hw version:0x%08x =============' % view['hw_version'])
            text += dump(view['table'])
    return out + [t.encode() for t in text]


def check(schema, path):
    with open(path, 'rb') as f:
        doc = json.loads(f.read().decode('utf-8'), object_pairs_hook=pairs_in_order)
    errors = sorted(Draft202012Validator(schema).iter_errors(doc), key=lambda e: list(e.path))
    if errors:
        raise ValueError('; '.join('%s: %s' % ('/'.join(map(str, e.path)), e.message)
                                   for e in errors[:5]))
    check_order(schema, schema, doc, 'document')
    check_raw_bytes(doc, 'document')
    return doc


def chain_lines(doc):
    return ''.join('table %d offset %d %s base %s records%s\n' % (
        t['index'], t['offset'], t['stored'], 'null' if t['base'] is None else t['base'],
        ''.join(' %d:%d' % (r['offset'], r['length']) for r in t['records']))
        for t in doc['tables'])


def main():
    with open(sys.argv[1], encoding='utf-8') as f:
        schema = json.load(f)
    Draft202012Validator.check_schema(schema)
    for path in sys.argv[2:]:
        try:
            doc = check(schema, path)
        except (ValueError, UnicodeDecodeError) as e:
            sys.stderr.write('%s: invalid document: %s\n' % (path, e))
            return 1
        with open(path + '.report', 'wb') as f:
            f.write(b''.join(line + b'\n' for line in render(doc)))
        with open(path + '.message', 'w', encoding='utf-8') as f:
            f.write('' if doc['ok'] else doc['error']['message'] + '\n')
        with open(path + '.chain', 'w', encoding='utf-8') as f:
            f.write(chain_lines(doc))
    return 0


if __name__ == '__main__':
    sys.exit(main())
