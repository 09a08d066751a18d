#!/usr/bin/env node
// Checks a packaged extension: node test/check-vsix.js FILE.vsix
// Its manifest must say what package.json says (identity, language,
// grammar, settings), every file the manifest names must be in it, the
// grammar must be the committed one, the files of development must be
// left out, and extension.js must load with the modules packed beside it.
'use strict';

const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const Module = require('module');
const yauzl = require('yauzl');

const here = path.resolve(__dirname, '..');

function readZip(file) {
  return new Promise((resolve, reject) => {
    yauzl.open(file, { lazyEntries: true }, (err, zip) => {
      if (err) return reject(err);
      const entries = new Map();
      zip.on('entry', (entry) => {
        if (entry.fileName.endsWith('/')) return zip.readEntry();
        zip.openReadStream(entry, (err2, stream) => {
          if (err2) return reject(err2);
          const chunks = [];
          stream.on('data', (c) => chunks.push(c));
          stream.on('end', () => {
            entries.set(entry.fileName, Buffer.concat(chunks));
            zip.readEntry();
          });
        });
      });
      zip.on('end', () => resolve(entries));
      zip.on('error', reject);
      zip.readEntry();
    });
  });
}

function attribute(xml, element, name) {
  const m = new RegExp(`<${element}\\b[^>]*\\b${name}="([^"]*)"`).exec(xml);
  return m ? m[1] : undefined;
}

async function main() {
  const vsix = process.argv[2];
  if (!vsix) {
    process.stderr.write('usage: check-vsix.js FILE.vsix\n');
    process.exit(2);
  }
  const files = await readZip(vsix);
  const text = (name) => {
    assert.ok(files.has(name), `${vsix} lacks ${name}`);
    return files.get(name).toString('utf8');
  };
  const source = JSON.parse(fs.readFileSync(path.join(here, 'package.json'), 'utf8'));

  // The VSIX manifest: who the extension is, for which editor.
  const xml = text('extension.vsixmanifest');
  assert.strictEqual(attribute(xml, 'Identity', 'Id'), source.name);
  assert.strictEqual(attribute(xml, 'Identity', 'Publisher'), source.publisher);
  assert.strictEqual(attribute(xml, 'Identity', 'Version'), source.version);
  assert.match(xml, /<Property Id="Microsoft\.VisualStudio\.Code\.Engine" Value="\^1\.82\.0"/);
  assert.match(xml, /<Asset Type="Microsoft\.VisualStudio\.Code\.Manifest" Path="extension\/package\.json"/);
  assert.match(xml, /<Property Id="Microsoft\.VisualStudio\.Code\.ExtensionKind" Value="workspace"/);

  // The packed package.json: the language, its grammar and the settings.
  const manifest = JSON.parse(text('extension/package.json'));
  assert.deepStrictEqual(manifest.contributes, source.contributes, 'contributes as committed');
  const [language] = manifest.contributes.languages;
  assert.strictEqual(language.id, 'oem-board');
  assert.ok(language.extensions.includes('.board.cfg'));
  assert.ok(new RegExp(language.firstLine).test('# Board configuration of board.bin, written by oem_tool --decompile=.'));
  const [grammar] = manifest.contributes.grammars;
  assert.strictEqual(grammar.language, 'oem-board');
  const packedGrammar = text(path.posix.join('extension', grammar.path));
  assert.strictEqual(packedGrammar, fs.readFileSync(path.join(here, grammar.path), 'utf8'), 'grammar as committed');
  assert.strictEqual(JSON.parse(packedGrammar).scopeName, grammar.scopeName);
  const languageConfiguration = JSON.parse(text(path.posix.join('extension', language.configuration)));
  assert.strictEqual(languageConfiguration.comments.lineComment, '#');
  const settings = manifest.contributes.configuration.properties;
  assert.deepStrictEqual(
    Object.fromEntries(Object.entries(settings).map(([k, v]) => [k, v.default])),
    { 'oemTool.path': 'oem_tool', 'oemTool.checks': 'on', 'oemTool.chip': '' },
  );
  // A workspace that is not trusted cannot choose the program to run.
  assert.deepStrictEqual(manifest.capabilities.untrustedWorkspaces.restrictedConfigurations, ['oemTool.path']);
  text(path.posix.join('extension', manifest.main));
  assert.strictEqual(
    JSON.parse(text('extension/node_modules/vscode-languageclient/package.json')).version,
    source.dependencies['vscode-languageclient'],
  );

  // Only what the editor runs: no tests, generator, scripts or dev tools.
  for (const name of files.keys()) {
    assert.ok(!/^extension\/(test\/|ci\.sh$|\.npmrc$|\.gitignore$|syntaxes\/generate\.js$)/.test(name),
      `${vsix} holds the development file ${name}`);
    assert.ok(!/^extension\/node_modules\/(@vscode\/vsce|vscode-tmgrammar-test|vscode-textmate|yauzl)\//.test(name),
      `${vsix} holds the development module ${name}`);
  }

  // extension.js and the language client it requires, from the package
  // alone: a module missing from it would stop the extension at start.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'oem-board-vsix-'));
  try {
    for (const [name, data] of files) {
      const target = path.join(dir, name);
      fs.mkdirSync(path.dirname(target), { recursive: true });
      fs.writeFileSync(target, data);
    }
    // The editor's API as far as loading needs it: every name a class the
    // client's own classes can extend.
    const editor = new Proxy({}, { get: (_, key) => (key === '__esModule' ? false : class {}) });
    const load = Module._load;
    const paths = Module._nodeModulePaths;
    Module._load = function (request, parent, isMain) {
      return request === 'vscode' ? editor : load.call(this, request, parent, isMain);
    };
    // Resolve only inside the unpacked package, never from this checkout.
    Module._nodeModulePaths = (from) => paths(from).filter((p) => p.startsWith(dir));
    let extension;
    try {
      extension = require(path.join(dir, 'extension', manifest.main));
    } finally {
      Module._load = load;
      Module._nodeModulePaths = paths;
    }
    assert.strictEqual(typeof extension.activate, 'function');
    assert.strictEqual(typeof extension.deactivate, 'function');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  process.stdout.write(`${vsix}: manifest checked, ${files.size} files\n`);
}

main().catch((err) => {
  process.stderr.write(`${err.stack || err}\n`);
  process.exit(1);
});
