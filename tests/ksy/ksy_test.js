#!/usr/bin/env node
// Checks docs/oem-image.ksy against the images oem_tool writes and reads.
//
//   node ksy_test.js --tool OEM_TOOL --source SOURCE_DIR --work SCRATCH_DIR
//
// Builds a JavaScript parser from the .ksy with the Kaitai Struct compiler
// (debug mode, so every field records where it starts and ends), then for
// every fixture image (each bundled board compiled by the tool, and the
// image fuzz corpora):
//
//  - an image that `--json=` accepts must parse, every byte of it must lie
//    in exactly one leaf field, and the parsed fields must equal those of
//    the JSON report: block identity, each table's offset, storage, base,
//    header, diff records, pins and peripherals;
//  - the CRCs are recomputed from the bytes the parser assigned (the check
//    byte over the block, each table's CRC-32 over its complete bytes,
//    differential tables rebuilt on their base from the parsed records)
//    and must equal the stored values and the JSON's computed ones;
//  - an image that `--json=` refuses for its structure (the chain or a
//    record out of range, a differential length too big, too many tables)
//    must make the parser throw. Images refused for a CRC only may parse;
//    where they do, the recomputed CRCs must fail where the tool's did.
//
// Damaged copies of a good image (cut short, a record made too long) are
// added to the refusal cases. Exit status 0 when all pass, 1 on a failure,
// 77 when Node lacks the npm packages (run `npm ci` in this directory),
// unless OEM_TOOL_REQUIRE_KSY is set.
'use strict';

const fs = require('fs');
const path = require('path');
const { execFileSync, spawnSync } = require('child_process');

const SKIP = 77;

function args() {
  const a = {};
  for (let i = 2; i + 1 < process.argv.length; i += 2)
    a[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
  for (const k of ['tool', 'source', 'work'])
    if (!a[k]) {
      console.error('usage: ksy_test.js --tool OEM_TOOL --source SOURCE_DIR --work SCRATCH_DIR');
      process.exit(1);
    }
  return a;
}

function loadPackages() {
  try {
    return {
      compiler: require('kaitai-struct-compiler'),
      KaitaiStream: require('kaitai-struct/KaitaiStream'),
      YAML: require('yaml'),
    };
  } catch (e) {
    console.log('the .ksy test needs the npm packages of ' + path.join(__dirname, 'package.json') +
                ': run `npm ci` in ' + __dirname + ' (Debian: apt-get install nodejs npm)');
    console.log(String(e.message).split('\n')[0]);
    process.exit(process.env.OEM_TOOL_REQUIRE_KSY ? 1 : SKIP);
  }
}

/* ------------------------------------------------------------- checking */

let failures = 0;
let current = '';

function fail(message) {
  failures++;
  console.log('FAIL ' + current + ': ' + message);
}

// Compares a parsed value with the report's; for arrays, names the first
// entry that differs.
function same(actual, expected, what) {
  if (JSON.stringify(actual) === JSON.stringify(expected))
    return true;
  if (Array.isArray(actual) && Array.isArray(expected)) {
    let i = 0;
    while (JSON.stringify(actual[i]) === JSON.stringify(expected[i]))
      i++;
    what += ' [' + i + '] (' + actual.length + ' parsed, ' + expected.length + ' in the report)';
    actual = actual[i];
    expected = expected[i];
  }
  fail(what + ': parsed ' + JSON.stringify(actual) + ', report ' + JSON.stringify(expected));
  return false;
}

/* --------------------------------------------------------------- CRC-32 */

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++)
      c = c & 1 ? (c >>> 1) ^ 0xedb88320 : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes)
    c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

/* ------------------------------------------------------------- coverage */

// The leaf fields of a parsed object, as absolute [start, end) ranges. A
// field read from a substream (a `size:` field with a type) counts from
// where that substream starts in its parent.
function leafRanges(obj, base, name, out) {
  for (const [field, d] of Object.entries(obj._debug)) {
    const value = obj[field];
    const entries = d.arr ? d.arr.map((e, i) => [e, value[i], field + '[' + i + ']'])
                          : [[d, value, field]];
    for (const [e, v, label] of entries) {
      const where = name + '.' + label;
      if (v && typeof v === 'object' && v._debug) {
        leafRanges(v, v._io === obj._io ? base : base + e.start, where, out);
      } else if (e.end > e.start) {
        out.push([base + e.start, base + e.end, where]);
      }
    }
  }
  return out;
}

function checkCoverage(parsed, size) {
  const ranges = leafRanges(parsed, 0, 'image', []).sort((x, y) => x[0] - y[0]);
  let at = 0;
  for (const [start, end, where] of ranges) {
    if (start > at)
      return fail('bytes ' + at + '..' + (start - 1) + ' belong to no field (next: ' + where + ')');
    if (start < at)
      return fail(where + ' at ' + start + ' overlaps the field before it, which ends at ' + at);
    at = end;
  }
  if (at !== size)
    fail('bytes ' + at + '..' + (size - 1) + ' belong to no field');
}

/* ------------------------------------------------------- rebuilt tables */

const TABLE_LEN = 642;
const HDR_LEN = 16;
const PERIPHERALS = ['uart', 'pwm', 'adc', 'ledc', 'spi', 'i2c', 'spinlock', 'dma', 'gptimer',
                     'mailbox', 'wdg'];

// Every table of the chain as its 642 complete bytes, table 0 first; a
// differential table rebuilt from its own header bytes, its base's body
// (the first earlier table of its diff_hw_ver) and its parsed records.
function tablesOf(parsed, image) {
  const tables = [{ start: 202, whole: true, bytes: image.slice(202, 202 + TABLE_LEN),
                    header: parsed.block.table0.header, records: [], base: null }];
  const chain = parsed.chain || [];
  chain.forEach((t, i) => {
    const start = parsed._debug.chain.arr[i].start;
    const entry = { start, whole: t.header.mode === 0, header: t.header, base: null, records: [] };
    if (entry.whole) {
      entry.bytes = image.slice(start, start + TABLE_LEN);
    } else {
      entry.base = tables.findIndex(b => b.header.hwVersion === t.header.diffHwVer);
      entry.records = t.body.records;
      entry.bytes = new Uint8Array(TABLE_LEN);
      entry.bytes.set(image.slice(start, start + HDR_LEN));
      if (entry.base >= 0)
        entry.bytes.set(tables[entry.base].bytes.slice(HDR_LEN), HDR_LEN);
      for (const r of t.body.records)
        entry.bytes.set(r.data, r.offset);
    }
    tables.push(entry);
  });
  return tables;
}

function headerJson(h) {
  return { crc: h.crc, hw_version: h.hwVersion, diff_hw_ver: h.diffHwVer, length: h.length,
           mode: h.mode, have_next: h.haveNext ? 1 : 0, resv: h.resv };
}

function pinsJson(body) {
  const pins = [];
  body.pins.forEach((p, slot) => {
    if (p.gpio !== 255)
      pins.push({ slot, gpio: p.gpio, core: p.core, func: p.func, purpose: p.purpose,
                  input: p.inid === 255 ? null : p.inid, output: p.outid === 255 ? null : p.outid });
  });
  return pins;
}

function peripheralsJson(body) {
  const all = {};
  for (const name of PERIPHERALS) {
    all[name] = [];
    body[name].forEach((e, index) => {
      if (e.core !== 255)
        all[name].push({ index, core: e.core, purpose: e.purpose });
    });
  }
  return all;
}

/* ------------------------------------------------------------ one image */

// The report rebuilds version 2, as --parse= does: a device of a version
// that no table has reads every table up to the 3001-byte bound after the
// block, so the report's verdict covers the whole chain, as the .ksy does.
function report(tool, file) {
  const r = spawnSync(tool, ['--hw-ver=2', '--json=' + file], { encoding: 'utf8' });
  if (r.error)
    throw r.error;
  return JSON.parse(r.stdout);
}

function parse(OemImage, KaitaiStream, image) {
  const parsed = new OemImage(new KaitaiStream(image));
  parsed._read();
  return parsed;
}

// The errors of a refused image are the runtime's own: a read past the end
// of the data or a failed `valid`, not a fault of the generated code.
function isRefusal(KaitaiStream, e) {
  return e instanceof KaitaiStream.EOFError || /^Validation[A-Za-z]*Error$/.test(e.name);
}

const STRUCTURAL = ['out_of_range', 'diff_length', 'record_range', 'too_many_tables'];

function compare(parsed, image, doc, ResourceTable, KaitaiStream) {
  const block = parsed.block;
  same(block.oemCrc, doc.block.check_byte.stored, 'check byte');
  const computed = crc32(image.slice(1, 1031)) >>> 24;
  same(computed, doc.block.check_byte.computed, 'check byte computed over bytes 1..1030');
  if (doc.block.check_byte.ok) {
    same(block.boardId, doc.block.board_id, 'board_id');
    same(block.moduleType, doc.block.module_type, 'module_type');
    same(block.vendorId, doc.block.vendor.number, 'vendor number');
    if (!doc.block.vendor.code_bytes) {
      let code = '';
      for (const c of [block.vendorId >> 8, block.vendorId & 0xff]) {
        if (c === 0)
          break;
        code += String.fromCharCode(c);
      }
      same(code, doc.block.vendor.code, 'vendor code');
    }
    same(block.boardCfgVer, doc.block.resource_version, 'resource_version');
  }
  if (doc.file.size <= 4096)
    same(image.length, doc.file.size, 'file size');

  const tables = tablesOf(parsed, image);
  if (doc.ok)
    same(tables.length, doc.tables.length, 'number of tables');
  doc.tables.forEach((jt, i) => {
    const t = tables[i];
    if (!t)
      return fail('table ' + i + ' of the report is not in the parse');
    const what = 'table ' + i + ' ';
    same(t.start, jt.offset, what + 'offset');
    same(t.whole ? 'whole' : 'differences', jt.stored, what + 'storage');
    same(t.whole ? null : t.base, jt.base, what + 'base');
    same(t.records.map(r => ({ offset: r.offset, length: r.length })), jt.records,
         what + 'diff records');
    const complete = new ResourceTable(new KaitaiStream(t.bytes));
    complete._read();
    same(headerJson(complete.header), jt.header, what + 'header');
    const crc = crc32(t.bytes.slice(4));
    same({ stored: complete.header.crc, computed: crc, ok: complete.header.crc === crc },
         jt.crc, what + 'CRC-32 over bytes 4..641 of the complete table');
    if (jt.pins) {
      same(pinsJson(complete.body), jt.pins.map(p => ({
        slot: p.slot, gpio: p.gpio, core: p.core, func: p.func, purpose: p.purpose,
        input: p.input && p.input.id, output: p.output && p.output.id })), what + 'pins');
      same(peripheralsJson(complete.body), jt.peripherals, what + 'peripherals');
    }
  });
}

// A damaged image must be refused by both: the tool reads a file cut short
// as if zeros followed, so it may refuse it for a CRC only.
function checkImage(name, image, ctx, isDamaged) {
  current = name;
  const file = path.join(ctx.work, 'image.bin');
  fs.writeFileSync(file, image);
  const doc = report(ctx.tool, file);
  if (isDamaged && doc.ok)
    return fail('the tool accepts the damaged image');
  const refused = isDamaged || (!doc.ok && STRUCTURAL.includes(doc.error.kind));
  let parsed;
  try {
    parsed = parse(ctx.OemImage, ctx.KaitaiStream, image);
  } catch (e) {
    if (!isRefusal(ctx.KaitaiStream, e))
      return fail('the parser broke: ' + (e.stack || e));
    if (doc.ok)
      fail('the parser refused an image the tool accepts: ' + e.message);
    return refused ? 'refused' : 'skipped';
  }
  if (refused)
    return fail('the parser accepted an image the tool refuses (' + doc.error.message + ')');
  if (doc.ok)
    checkCoverage(parsed, image.length);
  if (doc.ok && ctx.written.has(name))
    same(parsed.trailing.length, 0, 'bytes after the chain of an image the tool wrote');
  compare(parsed, image, doc, ctx.OemImage.ResourceTable, ctx.KaitaiStream);
  return doc.ok ? 'parsed' : 'parsed, the tool refuses it (' + doc.error.kind + ')';
}

/* ------------------------------------------------------------- fixtures */

function fixtures(ctx) {
  const list = [];
  for (const dir of ['examples', 'tests/boards']) {
    for (const f of fs.readdirSync(path.join(ctx.source, dir)).sort()) {
      if (!f.endsWith('.cfg'))
        continue;
      const out = path.join(ctx.work, path.basename(f, '.cfg') + '.bin');
      execFileSync(ctx.tool, ['--input=' + path.join(ctx.source, dir, f), '--output=' + out]);
      const name = dir + '/' + f;
      ctx.written.add(name);
      list.push([name, fs.readFileSync(out)]);
    }
  }
  for (const dir of fs.readdirSync(path.join(ctx.source, 'fuzz/corpus')).sort()) {
    if (!dir.startsWith('image'))
      continue;
    for (const f of fs.readdirSync(path.join(ctx.source, 'fuzz/corpus', dir)).sort())
      list.push(['fuzz/corpus/' + dir + '/' + f,
                 fs.readFileSync(path.join(ctx.source, 'fuzz/corpus', dir, f))]);
  }
  return list;
}

// Damaged copies of the image of examples/three-levels.cfg, a block and
// three differential tables: each one the tool refuses for its structure.
function damaged(list) {
  const good = list.find(([n]) => n === 'examples/three-levels.cfg')[1];
  const cut = (n) => good.slice(0, good.length - n);
  const withByte = (pos, value) => {
    const copy = Buffer.from(good);
    copy[pos] = value;
    return copy;
  };
  return [
    ['three-levels cut by one byte', cut(1)],
    ['three-levels cut inside the last header', cut(30)],
    ['three-levels cut after the block', good.slice(0, 1031)],
    // Table 1's first record (at 1047) says 20 data bytes: past its 20 bytes of records.
    ['three-levels with a record past its table\'s records', withByte(1049, 20)],
    // Table 3's length (at 1116) says 255: past the end of the file.
    ['three-levels with a length past the end of the file', withByte(1116, 255)],
  ];
}

// The image of examples/minimal.cfg followed by header-only differential
// tables on table 0 (each equal to it), `count` tables in all, every CRC
// sealed: 128 tables are the most a chain may hold.
function chainOf(list, count) {
  const minimal = list.find(([n]) => n === 'examples/minimal.cfg')[1];
  const image = Buffer.alloc(1031 + (count - 1) * HDR_LEN);
  minimal.copy(image, 0, 0, 1031);
  const hwVersion = image.readUInt32LE(202 + 4);
  image[202 + 14] |= 4;
  for (let i = 1; i < count; i++) {
    const at = 1031 + (i - 1) * HDR_LEN;
    image.writeUInt32LE(hwVersion + i, at + 4);
    image.writeUInt32LE(hwVersion, at + 8);
    image.writeUInt16LE(0, at + 12);
    image.writeUInt16LE(0xfff9 | (i + 1 < count ? 4 : 0), at + 14);
    const complete = Buffer.from(image.subarray(202, 202 + TABLE_LEN));
    image.copy(complete, 0, at, at + HDR_LEN);
    image.writeUInt32LE(crc32(complete.subarray(4)), at);
  }
  image.writeUInt32LE(crc32(image.subarray(206, 202 + TABLE_LEN)), 202);
  image[0] = crc32(image.subarray(1, 1031)) >>> 24;
  return image;
}

/* ----------------------------------------------------------------- main */

async function main() {
  const a = args();
  const { compiler, KaitaiStream, YAML } = loadPackages();
  const ksyPath = path.join(a.source, 'docs/oem-image.ksy');
  const ksy = YAML.parse(fs.readFileSync(ksyPath, 'utf8'));
  const files = await compiler.compile('javascript', ksy, null, true);
  const code = files['OemImage.js'];
  if (!code)
    throw new Error('the compiler wrote no OemImage.js but ' + Object.keys(files).join(', '));
  fs.mkdirSync(a.work, { recursive: true });
  fs.writeFileSync(path.join(a.work, 'OemImage.js'), code);
  const mod = { exports: {} };
  new Function('module', 'exports', 'require', code)(mod, mod.exports, require);
  const ctx = { tool: a.tool, source: a.source, work: a.work, KaitaiStream,
                OemImage: mod.exports.OemImage, written: new Set() };

  const list = fixtures(ctx);
  const cases = list.map(([name, image]) => [name, image, false])
    .concat([['a chain of 128 tables', chainOf(list, 128), false]])
    .concat(damaged(list).map(([name, image]) => [name, image, true]))
    .concat([['a chain of 129 tables', chainOf(list, 129), true]]);
  const counts = {};
  for (const [name, image, isDamaged] of cases) {
    const before = failures;
    const outcome = checkImage(name, image, ctx, isDamaged);
    if (failures === before)
      console.log('ok   ' + name + ': ' + outcome);
    counts[outcome] = (counts[outcome] || 0) + 1;
  }
  console.log(cases.length + ' images: ' +
              JSON.stringify(counts) + (failures ? ', ' + failures + ' failure(s)' : ''));
  process.exit(failures ? 1 : 0);
}

main().catch(e => {
  console.log('FAIL ' + (e.stack || e));
  process.exit(1);
});
