"""A small JSON-RPC client of `oem_tool --lsp` for the tests: starts the
server as a child process and exchanges framed messages with it."""
import json
import os
import select
import subprocess

TIMEOUT = 20  # seconds a reply may take before the test gives up


class Server:
    def __init__(self, tool, args=("--lsp",)):
        self.proc = subprocess.Popen([tool, *args], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.next_id = 1
        self.buffer = b""
        self.pending = []

    def send_raw(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def send(self, message):
        body = json.dumps(message).encode()
        self.send_raw(b"Content-Length: %d\r\n\r\n" % len(body) + body)

    def _more(self):
        """More of the output into the buffer; False at its end."""
        fd = self.proc.stdout.fileno()
        if not select.select([fd], [], [], TIMEOUT)[0]:
            raise TimeoutError("no reply from the server")
        data = os.read(fd, 65536)
        self.buffer += data
        return bool(data)

    def read(self):
        """The next message, or None at the end of the output."""
        while b"\r\n\r\n" not in self.buffer:
            if not self._more():
                return None
        head, _, self.buffer = self.buffer.partition(b"\r\n\r\n")
        length = None
        for line in head.split(b"\r\n"):
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value)
        while len(self.buffer) < length:
            if not self._more():
                return None
        body, self.buffer = self.buffer[:length], self.buffer[length:]
        return json.loads(body)

    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})

    def request(self, method, params):
        """The response; notifications that come first are kept."""
        rid = self.next_id
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": rid, "method": method, "params": params})
        return self.wait_for(lambda m: m.get("id") == rid and "method" not in m)

    def wait_for(self, match):
        for m in self.pending:
            if match(m):
                self.pending.remove(m)
                return m
        while True:
            m = self.read()
            if m is None:
                raise EOFError("the server ended")
            if match(m):
                return m
            self.pending.append(m)

    def diagnostics(self, uri):
        m = self.wait_for(lambda m: m.get("method") == "textDocument/publishDiagnostics"
                          and m["params"]["uri"] == uri)
        return m["params"]["diagnostics"]

    def initialize(self, options=None):
        params = {"processId": None, "rootUri": None, "capabilities": {}}
        if options is not None:
            params["initializationOptions"] = options
        r = self.request("initialize", params)
        self.notify("initialized", {})
        return r

    def open(self, uri, text):
        self.notify("textDocument/didOpen", {"textDocument": {
            "uri": uri, "languageId": "oem-board", "version": 1, "text": text}})
        return self.diagnostics(uri)

    def close(self):
        """shutdown and exit; the server's exit status."""
        self.request("shutdown", None)
        self.notify("exit", None)
        return self.end()

    def end(self):
        """The exit status once the input is closed; what was left unread
        on standard output is kept in `rest`."""
        self.proc.stdin.close()
        status = self.proc.wait(timeout=30)
        self.rest = self.buffer + self.proc.stdout.read()
        self.proc.stdout.close()
        self.proc.stderr.close()
        return status
