#!/usr/bin/env node
// Writes the grammar oem-board.tmLanguage.json and the language settings
// ../language-configuration.json from the compiler's own word lists in
// include/oem_resource_map.h: the category keywords, the keys of the
// general and rc_hdr sections with the form of their values, and the
// signal words. With
// --check it writes nothing and fails when a committed file differs from a
// fresh one, so a word added to the compiler cannot be forgotten here.
'use strict';

const fs = require('fs');
const path = require('path');

const root = path.resolve(__dirname, '..', '..', '..');
const outputs = {
  grammar: path.join(__dirname, 'oem-board.tmLanguage.json'),
  language: path.join(__dirname, '..', 'language-configuration.json'),
};

function fail(message) {
  process.stderr.write(`generate.js: ${message}\n`);
  process.exit(1);
}

function read(relative) {
  return fs.readFileSync(path.join(root, relative), 'utf8');
}

// The text between `start` and the first `end` after it.
function block(text, start, end, where) {
  const from = text.indexOf(start);
  if (from < 0) fail(`${where}: cannot find "${start}"`);
  const to = text.indexOf(end, from + start.length);
  if (to < 0) fail(`${where}: no "${end}" after "${start}"`);
  return text.slice(from + start.length, to);
}

function allMatches(text, re) {
  return [...text.matchAll(re)].map((m) => m.slice(1));
}

// ---------------------------------------------------------------- words

const mapHeader = 'include/oem_resource_map.h';
const header = read(mapHeader);

// Enumerators in order, up to CATEGORY_MAX: the index of a category.
const enumNames = allMatches(
  block(header, 'typedef enum {', '} category_type_t;', mapHeader),
  /^\s*CATEGORY_(\w+)\s*(?:=\s*0\s*)?,/gm,
).map(([name]) => name).filter((name) => name !== 'MAX');

const keywords = allMatches(
  block(header, 'oem_category_map[CATEGORY_COUNT] = {', '\n};', mapHeader),
  /\{"([a-z0-9_]+)",/g,
).map(([word]) => word);

if (keywords.length === 0 || keywords.length !== enumNames.length)
  fail(`${mapHeader}: ${keywords.length} category keywords for ${enumNames.length} categories`);
const categoryOf = new Map(enumNames.map((name, i) => [name, keywords[i]]));

const signals = allMatches(
  block(header, 'oem_signal_map[SIGNAL_COUNT] = {', '\n};', mapHeader),
  /\{"([a-z0-9_]+)",\s*CATEGORY_(\w+),\s*([01]),/g,
).map(([word, category, prefixed]) => {
  if (!categoryOf.has(category)) fail(`${mapHeader}: signal "${word}" of unknown CATEGORY_${category}`);
  return { word, category: categoryOf.get(category), prefixed: prefixed === '1' };
});
if (signals.length === 0) fail(`${mapHeader}: no signal words found`);

// The keys of general and rc_hdr lines and how each value is read. A form
// that is not known here stops the generation: say how it reads first.
const forms = {
  KEY_DECIMAL: 'decimal',
  KEY_CHARACTERS: 'characters',
  KEY_FLAG: 'decimal',
  KEY_VERSION: 'version',
};
const keys = allMatches(
  block(header, 'oem_key_map[KEY_COUNT] = {', '\n};', mapHeader),
  /\{"([a-z0-9_]+)",\s*CATEGORY_(\w+),\s*(\w+),/g,
).map(([word, category, form]) => {
  if (!categoryOf.has(category)) fail(`${mapHeader}: key "${word}" of unknown CATEGORY_${category}`);
  if (!(form in forms)) fail(`${mapHeader}: key "${word}" has the form ${form}, which this script does not know`);
  return { word, category: categoryOf.get(category), kind: forms[form] };
});
const sections = {};
for (const key of keys) (sections[key.category] = sections[key.category] || []).push(key);
for (const section of ['general', 'rc_hdr'])
  if (!sections[section]) fail(`${mapHeader}: no keys of ${section}`);

// ------------------------------------------------------------- patterns

const S = '.oem-board';
const escape = (word) => word.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const alternation = (words) => words.map(escape).join('|');

// A word ends at a space or where only trailing white space is left, which
// the compiler removes; any other character, a tab too, belongs to it.
const END = '(?=[ ]|\\s*$)';
// A word holds at least one character that is no white space: a tab left
// at the end of a line is removed with it, and is no word.
const WORD = `(?=[^ ]*\\S)[^ ]+?${END}`;
// The rest of a line from its first word on, when it has one.
const REST = '(?=.*\\S)[^ ].*?';

// A line pattern is built from pieces: strings of regex, captures made by
// cap(), and arrays of pieces.
const cap = (scope, regex) => ({ scope, regex });
function line(name, pieces) {
  let regex = '';
  const captures = {};
  let n = 0;
  const add = (piece) => {
    if (typeof piece === 'string') {
      regex += piece;
    } else if (!Array.isArray(piece)) {
      n++;
      captures[n] = { name: piece.scope + S };
      regex += '(';
      add(piece.regex);
      regex += ')';
    } else {
      for (const p of piece) add(p);
    }
  };
  add(pieces);
  const pattern = { match: regex };
  if (name) pattern.name = name + S;
  if (n) pattern.captures = captures;
  return pattern;
}

// Values as the compiler reads them. A word that does not read the way it
// looks (12z, a sign in a version, 0x in a decimal field) is marked invalid.
const value = {
  decimal: ['(?:', cap('constant.numeric.decimal', `[+-]?[0-9]+${END}`), '|',
    cap('invalid.illegal.value', WORD), ')'],
  version: ['(?:', cap('constant.numeric.hex', `0[xX][0-9A-Fa-f]*${END}`), '|',
    cap('constant.numeric.decimal', `[0-9]+${END}`), '|', cap('invalid.illegal.value', WORD), ')'],
  characters: [cap('string.unquoted.vendor-code', WORD)],
};

// What follows the last word a line reads: a note when it starts with #,
// else words the compiler drops without a message.
const TAIL = ['(?:[ ]+(?:', cap('comment.line.note', '#.*?'), '|',
  cap('invalid.illegal.ignored', REST), '))?\\s*$'];

const repository = {
  comment: {
    match: '^\\s*(#).*$',
    name: 'comment.line.number-sign' + S,
    captures: { 1: { name: 'punctuation.definition.comment' + S } },
  },
  // A space-indented line whose indentation goes on with a tab: the tab
  // becomes part of the first word, which then matches nothing.
  'tab-indented': {
    match: '^[ ]*[\\t\\v\\f].*\\S.*$',
    name: 'invalid.illegal.tab-indented' + S,
  },
};

function keyPatterns(keys) {
  return [
    ...keys.map((key) => line(`meta.key.${key.word}`, [
      '^[ ]+', cap('variable.other.key', `${escape(key.word)}${END}`),
      '(?:[ ]+', value[key.kind], TAIL, ')?\\s*$',
    ])),
    line('meta.key.unknown', ['^[ ]+', cap('invalid.illegal.unknown-key', WORD)]),
  ];
}

const allotment = line('meta.allotment', [
  '^[ ]+(?=[0-9])', value.decimal,
  '(?:[ ]+', value.decimal, '(?:[ ]+', value.decimal, TAIL, ')?)?\\s*$',
]);

function pinPatterns(category) {
  const own = signals.filter((s) => s.category === category);
  const patterns = [];
  const whole = own.filter((s) => !s.prefixed).map((s) => s.word);
  const prefixes = own.filter((s) => s.prefixed).map((s) => s.word);
  const gpio = ['(?:[ ]+', value.decimal, TAIL, ')?\\s*$'];
  if (whole.length)
    patterns.push(line('meta.pin', [
      '^[ ]+', cap('support.constant.signal', `(?:${alternation(whole)})${END}`), gpio,
    ]));
  // The instance number after a prefix is read like any number.
  if (prefixes.length)
    patterns.push(line('meta.pin', [
      '^[ ]+', cap('support.constant.signal', `(?:${alternation(prefixes)})`),
      '(?:', cap('constant.numeric.decimal', `[0-9]+${END}`), '|',
      cap('invalid.illegal.value', WORD), ')?', END, gpio,
    ]));
  // Any other word is no signal of this category and stops the compile.
  patterns.push(line('meta.pin', ['^[ ]+', cap('invalid.illegal.signal', WORD)]));
  return patterns;
}

// A section runs from its category line to the next line in column 0 that
// is no comment. Anything after the category word is not read.
function section(category) {
  let patterns;
  if (category in sections) patterns = keyPatterns(sections[category]);
  else patterns = [allotment, ...pinPatterns(category)];
  return {
    begin: `^(${escape(category)})${END}(?:[ ]+(?:(#.*?)|(${REST})))?\\s*$`,
    beginCaptures: {
      1: { name: 'keyword.control.category' + S },
      2: { name: 'comment.line.note' + S },
      3: { name: 'invalid.illegal.ignored' + S },
    },
    end: '^(?=[^\\s#])',
    name: `meta.section.${category}${S}`,
    patterns: [{ include: '#comment' }, { include: '#tab-indented' }, ...patterns],
  };
}

const topPatterns = [{ include: '#comment' }];
for (const category of keywords) {
  repository[`section-${category}`] = section(category);
  topPatterns.push({ include: `#section-${category}` });
}
// A line in column 0 that names no category, and a detail line above the
// first category line: both stop the compile.
topPatterns.push(
  { match: '^[^\\s#].*$', name: 'invalid.illegal.category' + S },
  { match: '^\\s+\\S.*$', name: 'invalid.illegal.no-category' + S },
);

const grammar = {
  $comment: 'Generated by syntaxes/generate.js from the compiler sources; do not edit.',
  name: 'OEM board configuration',
  scopeName: 'source.oem-board',
  fileTypes: ['board.cfg'],
  patterns: topPatterns,
  repository,
};
// Comments with #, no brackets in the language; a new line after a
// category line is indented, and a category word typed on an indented line
// goes back to column 0, where a category line has to stand.
const language = {
  comments: { lineComment: '#' },
  brackets: [],
  autoClosingPairs: [],
  surroundingPairs: [],
  wordPattern: '[A-Za-z0-9_+-]+',
  indentationRules: {
    increaseIndentPattern: '^[^\\s#]',
    decreaseIndentPattern: `^\\s+(?:${alternation(keywords)})$`,
  },
};

const texts = {
  grammar: JSON.stringify(grammar, null, 2) + '\n',
  language: JSON.stringify(language, null, 2) + '\n',
};
const stale = [];
for (const [which, file] of Object.entries(outputs)) {
  if (process.argv.includes('--check')) {
    const committed = fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
    if (committed !== texts[which]) stale.push(path.relative(root, file));
  } else {
    fs.writeFileSync(file, texts[which]);
  }
}
if (stale.length)
  fail(`${stale.join(', ')}: not what the compiler sources give; run node editors/vscode/syntaxes/generate.js`);
