// The grammar on whole boards that compile: the bundled examples and, with
// OEM_TOOL set to an oem_tool binary, what its decompiler writes for each
// of them. Such boards must have no word marked invalid and no word left
// without a scope of its own; and their first lines must match the
// language's first-line pattern where the documentation says they do.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const vsctm = require('vscode-textmate');
const oniguruma = require('vscode-oniguruma');

const here = path.resolve(__dirname, '..');
const examples = path.resolve(here, '..', '..', 'examples');
const manifest = JSON.parse(fs.readFileSync(path.join(here, 'package.json'), 'utf8'));
const grammarPath = path.join(here, 'syntaxes', 'oem-board.tmLanguage.json');

let grammarPromise;
function loadGrammar() {
  if (!grammarPromise) {
    const wasm = fs.readFileSync(require.resolve('vscode-oniguruma/release/onig.wasm'));
    const onigLib = oniguruma
      .loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.length))
      .then(() => ({
        createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
        createOnigString: (text) => new oniguruma.OnigString(text),
      }));
    const registry = new vsctm.Registry({
      onigLib,
      loadGrammar: async (scopeName) =>
        scopeName === 'source.oem-board'
          ? vsctm.parseRawGrammar(fs.readFileSync(grammarPath, 'utf8'), grammarPath)
          : null,
    });
    grammarPromise = registry.loadGrammar('source.oem-board');
  }
  return grammarPromise;
}

// Every word that is invalid or has no scope beyond the section it is in.
async function complaints(name, text) {
  const grammar = await loadGrammar();
  const found = [];
  let stack = vsctm.INITIAL;
  text.split(/\r?\n/).forEach((line, i) => {
    const result = grammar.tokenizeLine(line, stack);
    stack = result.ruleStack;
    for (const token of result.tokens) {
      const word = line.slice(token.startIndex, token.endIndex);
      if (!word.trim()) continue;
      const at = `${name}:${i + 1}:${token.startIndex + 1} '${word}'`;
      const invalid = token.scopes.find((s) => s.startsWith('invalid.'));
      if (invalid) found.push(`${at}: ${invalid}`);
      else if (token.scopes.every((s) => s.startsWith('source.') || s.startsWith('meta.')))
        found.push(`${at}: no scope of its own`);
    }
  });
  return found;
}

function exampleFiles() {
  const names = fs.readdirSync(examples).filter((n) => n.endsWith('.cfg')).sort();
  assert.ok(names.length > 0, `no boards in ${examples}`);
  return names;
}

test('the examples have no invalid or unscoped word', async () => {
  for (const name of exampleFiles()) {
    const text = fs.readFileSync(path.join(examples, name), 'utf8');
    assert.deepStrictEqual(await complaints(name, text), []);
  }
});

test('decompiled examples have no invalid or unscoped word', async (t) => {
  const tool = process.env.OEM_TOOL;
  if (!tool) {
    t.skip('OEM_TOOL is not set');
    return;
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'oem-board-'));
  try {
    for (const name of exampleFiles()) {
      const image = path.join(dir, `${name}.bin`);
      execFileSync(tool, [`--input=${path.join(examples, name)}`, `--output=${image}`]);
      const text = execFileSync(tool, [`--decompile=${image}`], { encoding: 'utf8' });
      assert.match(text, /^# /, 'the decompiler starts with a comment line');
      assert.deepStrictEqual(await complaints(`decompiled ${name}`, text), []);
      assert.match(text.split('\n')[0], new RegExp(manifest.contributes.languages[0].firstLine),
        'the decompiler\'s header line is recognised');
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('first-line pattern', () => {
  const firstLine = new RegExp(manifest.contributes.languages[0].firstLine);
  const firstLineOf = (name) => fs.readFileSync(path.join(examples, name), 'utf8').split('\n')[0];
  const cases = [
    [firstLineOf('board.cfg'), true],
    [firstLineOf('minimal.cfg'), true],
    ['# Board configuration of my-board.bin, written by oem_tool --decompile=.', true],
    ['general', true],
    ['rc_hdr', true],
    ['# My board, first revision', false],
    ['[general]', false],
    ['general = 1', false],
    ['#!/bin/sh', false],
    ['# generic settings', false],
  ];
  for (const [line, expected] of cases)
    assert.strictEqual(firstLine.test(line), expected, `first line ${JSON.stringify(line)}`);
});
