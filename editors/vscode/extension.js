// The editor side of oem_tool's language server: starts `oem_tool --lsp`
// for board configurations and keeps it told about the settings.
'use strict';

const path = require('path');
const vscode = require('vscode');
const { LanguageClient, TransportKind } = require('vscode-languageclient/node');

const SECTION = 'oemTool';

let client;
let output;

function readSettings() {
  const config = vscode.workspace.getConfiguration(SECTION);
  return {
    path: config.get('path', 'oem_tool') || 'oem_tool',
    checks: config.get('checks', 'on'),
    chip: config.get('chip', ''),
  };
}

// A bare name is looked up in PATH; a relative path with a directory in it
// is taken from the first workspace folder, as a setting of that folder.
function serverCommand(setting) {
  const folders = vscode.workspace.workspaceFolders;
  if (setting.startsWith('~/') && process.env.HOME)
    return path.join(process.env.HOME, setting.slice(2));
  if (!path.isAbsolute(setting) && /[\\/]/.test(setting) && folders && folders.length)
    return path.join(folders[0].uri.fsPath, setting);
  return setting;
}

// What the server is told at the start and after every change.
function serverSettings(settings) {
  return { checks: settings.checks, chip: settings.chip };
}

async function start(context) {
  const settings = readSettings();
  const command = serverCommand(settings.path);
  const serverOptions = {
    command,
    args: ['--lsp'],
    transport: TransportKind.stdio,
  };
  const clientOptions = {
    documentSelector: [
      { scheme: 'file', language: 'oem-board' },
      { scheme: 'untitled', language: 'oem-board' },
    ],
    initializationOptions: serverSettings(settings),
    outputChannel: output,
  };
  client = new LanguageClient('oemTool', 'oem_tool', serverOptions, clientOptions);
  try {
    await client.start();
  } catch (err) {
    client = undefined;
    const choice = await vscode.window.showErrorMessage(
      `Cannot start "${command} --lsp": ${err && err.message ? err.message : err}. ` +
        'Set oemTool.path to the oem_tool program.',
      'Open Settings',
    );
    if (choice === 'Open Settings')
      vscode.commands.executeCommand('workbench.action.openSettings', `${SECTION}.path`);
  }
}

async function stop() {
  const running = client;
  client = undefined;
  if (running) await running.stop();
}

async function activate(context) {
  output = vscode.window.createOutputChannel('oem_tool');
  context.subscriptions.push(output);
  context.subscriptions.push(
    vscode.workspace.onDidChangeConfiguration(async (event) => {
      if (!event.affectsConfiguration(SECTION)) return;
      if (event.affectsConfiguration(`${SECTION}.path`) || !client) {
        await stop();
        await start(context);
        return;
      }
      client.sendNotification('workspace/didChangeConfiguration', {
        settings: serverSettings(readSettings()),
      });
    }),
    vscode.commands.registerCommand('oemTool.restartServer', async () => {
      await stop();
      await start(context);
    }),
  );
  await start(context);
}

function deactivate() {
  return stop();
}

module.exports = { activate, deactivate };
