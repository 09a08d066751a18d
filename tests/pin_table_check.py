#!/usr/bin/env python3
"""Reads oem_tool --csv= and --markdown= output back and compares it with
--json= of the same image, field by field.

    pin_table_check.py JSON CSV MARKDOWN [JSON CSV MARKDOWN]...

The CSV is read with Python's csv module (RFC 4180: one header row, CRLF
line ends, every row as wide as the header); the Markdown tables are split
at their unescaped pipes and their cells unescaped. Both must hold the
identity of the JSON document's block, and for each of its device views
that passed its check, in order, the used pin slots in GPIO order and the
owned instances in table order. Exit status 0; 1 with the first difference
on standard error.
"""

import csv
import io
import json
import sys

CSV_HEADER = ['record', 'hw_version', 'gpio', 'slot', 'input_id', 'input', 'input_name',
              'output_id', 'output', 'output_name', 'instance', 'core', 'func', 'purpose',
              'file', 'board_id', 'module_type', 'vendor', 'resource_version']

# The signal words of each category, as the labels name them.
WORDS = {
    'uart': {'tx', 'rx', 'rts', 'cts'}, 'spi': {'cs', 'clk', 'miso', 'mosi'},
    'i2c': {'sda', 'scl'}, 'pwm': {'pwma', 'pwmb'}, 'ledc': {'ledout'},
    'zc': {'up', 'down'}, 'pa': {'tx_en', 'rx_en', 'gain'},
}


class Mismatch(Exception):
    pass


def expect(what, got, want):
    if got != want:
        raise Mismatch('%s: %r, expected %r' % (what, got, want))


def raw(obj, key):
    """A string member of the document as the bytes it stands for."""
    if key + '_bytes' in obj:
        return bytes(obj[key + '_bytes'])
    return obj[key].encode('utf-8')


def instance_name(signal):
    p = signal and signal['peripheral']
    return '' if not p else '%s%d' % (p['category'], p['instance'])


def pin_instances(pin):
    names = [instance_name(pin['input']), instance_name(pin['output'])]
    names = [n for n in names if n]
    if len(names) == 2 and names[0] == names[1]:
        names = names[:1]
    return ' '.join(names)


def check_label(what, label, signal):
    """The label is "INSTANCE WORD", with a word of the instance's category."""
    instance = instance_name(signal)
    if not instance:
        expect(what, label, '')
        return
    first, _, word = label.partition(' ')
    expect(what + ' instance', first, instance)
    if word not in WORDS[signal['peripheral']['category']]:
        raise Mismatch('%s: %r is no signal word of %s' % (what, word, instance))


def sound_views(doc):
    """The views whose rebuilt table passed its check, as (version, table)."""
    return [(v['hw_version'], v['table']) for v in doc['device_views']
            if 'table' in v and 'pins' in v['table']]


def expected_instances(table):
    return [('%s%d' % (category, e['index']), str(e['core']), str(e['purpose']))
            for category, entries in table['peripherals'].items() for e in entries]


def by_gpio(table):
    return sorted(table['pins'], key=lambda p: (p['gpio'], p['slot']))


# ------------------------------------------------------------------- CSV

def compare_pin_row(where, row, pin):
    for key in ('gpio', 'slot', 'core', 'func', 'purpose'):
        expect('%s %s' % (where, key), row[key], str(pin[key]))
    for side in ('input', 'output'):
        signal = pin[side]
        expect('%s %s_id' % (where, side), row[side + '_id'], '' if signal is None else str(signal['id']))
        expect('%s %s_name' % (where, side), row[side + '_name'],
               (signal and signal['name']) or '')
        check_label('%s %s' % (where, side), row[side], signal)
    expect(where + ' instance', row['instance'], pin_instances(pin))


def check_line_ends(text):
    """Outside quoted fields every line ends with CR LF, the last one too."""
    quoted = False
    for i, c in enumerate(text):
        if c == '"':
            quoted = not quoted
        elif not quoted and c == '\n' and text[i - 1:i] != '\r':
            raise Mismatch('a line ends with LF alone')
        elif not quoted and c == '\r' and text[i + 1:i + 2] != '\n':
            raise Mismatch('a CR without LF')
    if not text.endswith('\r\n'):
        raise Mismatch('the last line has no CR LF')


def check_csv(doc, text):
    check_line_ends(text)
    rows = list(csv.reader(io.StringIO(text, newline='')))
    expect('header', rows[0], CSV_HEADER)
    for i, row in enumerate(rows):
        expect('row %d width' % i, len(row), len(CSV_HEADER))
    records = [dict(zip(CSV_HEADER, row)) for row in rows[1:]]
    board = records.pop(0)
    expect('first record', board['record'], 'board')
    expect('file', board['file'], doc['file']['name'])
    block = doc['block']
    if 'board_id' in block:
        for key in ('board_id', 'module_type', 'resource_version'):
            expect(key, board[key], str(block[key]))
        expect('vendor', board['vendor'], block['vendor']['code'])
    for version, table in sound_views(doc):
        where = '0x%08x' % version
        for pin in by_gpio(table):
            row = records.pop(0)
            expect(where + ' record', (row['record'], row['hw_version']), ('pin', where))
            compare_pin_row('%s gpio %d' % (where, pin['gpio']), row, pin)
        for instance in expected_instances(table):
            row = records.pop(0)
            expect(where + ' record', (row['record'], row['hw_version']), ('instance', where))
            expect(where + ' instance', (row['instance'], row['core'], row['purpose']), instance)
            expect(where + ' empty fields', [k for k in CSV_HEADER if row[k]],
                   ['record', 'hw_version', 'instance', 'core', 'purpose'])
    expect('records after the last view', records, [])


# -------------------------------------------------------------- Markdown

PUNCTUATION = set('!"#$%&\'()*+,-./:;<=>?@[\\]^_`{|}~')


def split_row(line):
    """The cells of a table row, split at the pipes that no backslash escapes."""
    if not (line.startswith('| ') and line.endswith(' |')):
        raise Mismatch('not a table row: %r' % line)
    cells, cell, i = [], '', 1
    while i < len(line) - 1:
        if line[i] == '\\':
            cell += line[i:i + 2]
            i += 2
        elif line[i] == '|':
            cells.append(cell)
            cell = ''
            i += 1
        else:
            cell += line[i]
            i += 1
    cells.append(cell)
    for c in cells:
        if not (c.startswith(' ') and c.endswith(' ')):
            raise Mismatch('a cell without its spaces: %r' % line)
    return [c[1:-1] for c in cells]


def cell_bytes(cell):
    """Markdown's backslash escapes, then the pin map's text rule: \\\\ and \\xNN."""
    text, i = '', 0
    while i < len(cell):
        if cell[i] == '\\' and i + 1 < len(cell) and cell[i + 1] in PUNCTUATION:
            text += cell[i + 1]
            i += 2
        else:
            text += cell[i]
            i += 1
    out, i = b'', 0
    while i < len(text):
        if text.startswith('\\\\', i):
            out += b'\\'
            i += 2
        elif text.startswith('\\x', i):
            out += bytes([int(text[i + 2:i + 4], 16)])
            i += 4
        else:
            out += text[i].encode('utf-8')
            i += 1
    return out


def table_at(lines, at, header, align):
    """The rows of the table whose header starts at lines[at]; where it ends."""
    expect('table header', lines[at], header)
    expect('table alignment', lines[at + 1], align)
    rows, at = [], at + 2
    while at < len(lines) and lines[at].startswith('|'):
        rows.append(split_row(lines[at]))
        at += 1
    return rows, at


PIN_HEADER = ('| gpio | slot | input | input matrix | output | output matrix | instance | core '
              '| func | purpose |')
PIN_ALIGN = '| ---: | ---: | --- | --- | --- | --- | --- | ---: | ---: | ---: |'


def matrix_cell(signal):
    if signal is None:
        return ''
    return str(signal['id']) + (' ' + signal['name'] if signal['name'] else '')


def check_markdown(doc, text):
    if not text.endswith('\n') or '\r' in text:
        raise Mismatch('lines must end with LF alone')
    lines = text.split('\n')[:-1]
    expect('title', lines[:2], ['# Pin assignment', ''])
    rows, at = table_at(lines, 2, '| file | board id | module type | vendor | resource version |',
                        '| --- | ---: | ---: | --- | ---: |')
    expect('identity rows', len(rows), 1)
    identity = rows[0]
    expect('file', cell_bytes(identity[0]), raw(doc['file'], 'name'))
    block = doc['block']
    if 'board_id' in block:
        expect('identity', identity[1:3] + identity[4:],
               [str(block['board_id']), str(block['module_type']), str(block['resource_version'])])
        expect('vendor', cell_bytes(identity[3]), raw(block['vendor'], 'code'))
    else:
        expect('identity of a broken block', identity[1:], ['', '', '', ''])
    for version, table in sound_views(doc):
        where = '0x%08x' % version
        expect(where + ' heading', lines[at:at + 3], ['', '## hw_version ' + where, ''])
        pins, at = table_at(lines, at + 3, PIN_HEADER, PIN_ALIGN)
        expect(where + ' pins', len(pins), len(table['pins']))
        for row, pin in zip(pins, by_gpio(table)):
            w = '%s gpio %d' % (where, pin['gpio'])
            expect(w, row[0:2] + row[6:], [str(pin['gpio']), str(pin['slot']),
                                           pin_instances(pin), str(pin['core']),
                                           str(pin['func']), str(pin['purpose'])])
            for label, matrix, side in ((row[2], row[3], 'input'), (row[4], row[5], 'output')):
                check_label('%s %s' % (w, side), label, pin[side])
                expect('%s %s matrix' % (w, side), matrix, matrix_cell(pin[side]))
        expect(where + ' gap', lines[at], '')
        instances, at = table_at(lines, at + 1, '| instance | core | purpose |',
                                 '| --- | ---: | ---: |')
        expect(where + ' instances', [tuple(r) for r in instances], expected_instances(table))
    expect('lines after the last view', lines[at:], [])


def main(paths):
    if not paths or len(paths) % 3:
        sys.exit('usage: pin_table_check.py JSON CSV MARKDOWN...')
    for i in range(0, len(paths), 3):
        doc_path, csv_path, md_path = paths[i:i + 3]
        with open(doc_path, 'rb') as f:
            doc = json.loads(f.read().decode('utf-8'))
        try:
            with open(csv_path, 'rb') as f:
                check_csv(doc, f.read().decode('utf-8'))
            with open(md_path, 'rb') as f:
                check_markdown(doc, f.read().decode('utf-8'))
        except (Mismatch, IndexError, KeyError, UnicodeDecodeError) as e:
            sys.exit('%s: %s' % (doc_path, e))


if __name__ == '__main__':
    main(sys.argv[1:])
