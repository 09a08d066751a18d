// extension.js against a stand-in for the editor and for the language
// client library: which server it starts with which options, and what it
// does when a setting changes.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const Module = require('module');
const path = require('path');

// Loads extension.js afresh with `vscode` and `vscode-languageclient/node`
// replaced; returns the module and a record of what it did.
function loadExtension(initial) {
  const settings = { ...initial };
  const record = { clients: [], notifications: [], errors: [] };
  let configurationListener;

  class FakeClient {
    constructor(id, name, serverOptions, clientOptions) {
      this.id = id;
      this.serverOptions = serverOptions;
      this.clientOptions = clientOptions;
      this.state = 'new';
      record.clients.push(this);
    }
    async start() {
      if (record.failStart) throw new Error('spawn oem_tool ENOENT');
      this.state = 'running';
    }
    async stop() {
      this.state = 'stopped';
    }
    sendNotification(method, params) {
      record.notifications.push({ client: this, method, params });
    }
  }

  const vscode = {
    workspace: {
      workspaceFolders: [{ uri: { fsPath: '/work/board-project' } }],
      getConfiguration(section) {
        assert.strictEqual(section, 'oemTool');
        return { get: (key, fallback) => (key in settings ? settings[key] : fallback) };
      },
      onDidChangeConfiguration(listener) {
        configurationListener = listener;
        return { dispose() {} };
      },
    },
    window: {
      createOutputChannel: () => ({ dispose() {} }),
      showErrorMessage: async (message) => {
        record.errors.push(message);
        return undefined;
      },
    },
    commands: {
      registerCommand: (name) => ({ name, dispose() {} }),
      executeCommand: async () => {},
    },
  };
  const client = { LanguageClient: FakeClient, TransportKind: { stdio: 0 } };

  const originalLoad = Module._load;
  Module._load = function (request, parent, isMain) {
    if (request === 'vscode') return vscode;
    if (request === 'vscode-languageclient/node') return client;
    return originalLoad.call(this, request, parent, isMain);
  };
  const file = require.resolve(path.join(__dirname, '..', 'extension.js'));
  delete require.cache[file];
  let extension;
  try {
    extension = require(file);
  } finally {
    Module._load = originalLoad;
  }

  // Tells the extension that these settings changed, as the editor would.
  async function notify(changed) {
    await configurationListener({
      affectsConfiguration: (name) =>
        changed.some((key) => key === name || key.startsWith(`${name}.`)),
    });
  }
  async function change(updates) {
    Object.assign(settings, updates);
    await notify(Object.keys(updates).map((key) => `oemTool.${key}`));
  }
  const context = { subscriptions: [] };
  return { extension, record, change, notify, context };
}

test('starts oem_tool --lsp for board configurations with the settings', async () => {
  const cases = [
    [{}, 'oem_tool', { checks: 'on', chip: '' }],
    [{ path: '' }, 'oem_tool', { checks: 'on', chip: '' }],
    [{ path: '/opt/oem/bin/oem_tool', checks: 'strict', chip: 'chips/a.chip' }, '/opt/oem/bin/oem_tool',
      { checks: 'strict', chip: 'chips/a.chip' }],
    [{ path: 'build/oem_tool' }, '/work/board-project/build/oem_tool', { checks: 'on', chip: '' }],
  ];
  for (const [settings, command, initializationOptions] of cases) {
    const { extension, record, context } = loadExtension(settings);
    await extension.activate(context);
    assert.strictEqual(record.clients.length, 1);
    const [client] = record.clients;
    assert.strictEqual(client.state, 'running');
    assert.strictEqual(client.serverOptions.command, command, JSON.stringify(settings));
    assert.deepStrictEqual(client.serverOptions.args, ['--lsp']);
    assert.deepStrictEqual(client.clientOptions.initializationOptions, initializationOptions);
    assert.ok(client.clientOptions.documentSelector.every((s) => s.language === 'oem-board'));
    await extension.deactivate();
    assert.strictEqual(client.state, 'stopped');
  }
});

test('a change of checks or chip is sent to the running server', async () => {
  const { extension, record, change, context } = loadExtension({ checks: 'on' });
  await extension.activate(context);
  await change({ checks: 'value-cut,ignored-line' });
  await change({ chip: 'board.chip' });
  assert.strictEqual(record.clients.length, 1, 'no restart');
  assert.deepStrictEqual(
    record.notifications.map((n) => [n.method, n.params]),
    [
      ['workspace/didChangeConfiguration', { settings: { checks: 'value-cut,ignored-line', chip: '' } }],
      ['workspace/didChangeConfiguration', { settings: { checks: 'value-cut,ignored-line', chip: 'board.chip' } }],
    ],
  );
});

test('a change of the path starts a new server', async () => {
  const { extension, record, change, context } = loadExtension({});
  await extension.activate(context);
  await change({ path: '/usr/local/bin/oem_tool' });
  assert.strictEqual(record.clients.length, 2);
  assert.strictEqual(record.clients[0].state, 'stopped');
  assert.strictEqual(record.clients[1].state, 'running');
  assert.strictEqual(record.clients[1].serverOptions.command, '/usr/local/bin/oem_tool');
  assert.deepStrictEqual(record.notifications, []);
});

test('a server that cannot start is reported, and a later change tries again', async () => {
  const { extension, record, change, context } = loadExtension({ path: 'no_such_tool' });
  record.failStart = true;
  await extension.activate(context);
  assert.strictEqual(record.errors.length, 1);
  assert.match(record.errors[0], /no_such_tool --lsp/);
  assert.match(record.errors[0], /oemTool\.path/);
  record.failStart = false;
  await change({ checks: 'strict' });
  assert.strictEqual(record.clients.length, 2);
  assert.strictEqual(record.clients[1].state, 'running');
  assert.deepStrictEqual(record.clients[1].clientOptions.initializationOptions, { checks: 'strict', chip: '' });
});

test('a change of other settings is not sent', async () => {
  const { extension, record, notify, context } = loadExtension({});
  await extension.activate(context);
  await notify(['editor.tabSize', 'oemToolbox.path']);
  assert.strictEqual(record.clients.length, 1);
  assert.deepStrictEqual(record.notifications, []);
});
