// The language server's loop: one message at a time, dispatched on its
// method. Malformed input is answered and passed over; only `exit` and the
// end of the input end the loop.
#include "oem_lsp.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "oem_chip.h"
#include "oem_chip_check.h"
#include "oem_lsp_docs.h"
#include "oem_lsp_features.h"
#include "oem_lsp_frame.h"
#include "oem_escape.h"
#include "oem_lsp_json.h"
#include "oem_lsp_publish.h"

#define PARSE_ERROR (-32700) // JSON-RPC and protocol error codes
#define INVALID_REQUEST (-32600)
#define METHOD_NOT_FOUND (-32601)
#define INVALID_PARAMS (-32602)
#define SERVER_NOT_INITIALIZED (-32002)

#define MESSAGE_ERROR 1 // window/showMessage types
#define MESSAGE_WARNING 2

// The order is tied to method_names: an entry's value is the index of its name there. METHOD_COUNT
// sizes that table and also serves as the value for a method the table lacks.
typedef enum {
    METHOD_INITIALIZE = 0,
    METHOD_INITIALIZED,
    METHOD_SHUTDOWN,
    METHOD_EXIT,
    METHOD_DID_OPEN,
    METHOD_DID_CHANGE,
    METHOD_DID_CLOSE,
    METHOD_DID_CHANGE_CONFIGURATION,
    METHOD_HOVER,
    METHOD_COMPLETION,
    METHOD_DEFINITION,
    METHOD_DOCUMENT_SYMBOL,
    METHOD_CODE_ACTION,
    METHOD_FORMATTING,
    METHOD_COUNT
} method_t;

// Filled by position, not by designated index, so a new method goes at the same place here and in
// method_t. A name out of step would send its messages to another method's handler, and an
// enumerator without a name would leave a null pointer for method_of to compare with.
static const char *const method_names[METHOD_COUNT] = {
    "initialize",
    "initialized",
    "shutdown",
    "exit",
    "textDocument/didOpen",
    "textDocument/didChange",
    "textDocument/didClose",
    "workspace/didChangeConfiguration",
    "textDocument/hover",
    "textDocument/completion",
    "textDocument/definition",
    "textDocument/documentSymbol",
    "textDocument/codeAction",
    "textDocument/formatting",
};

#define CHIP_PATH_MAX 4096

typedef struct _lsp_server_t {
    FILE *out;
    lsp_docs_t docs;
    // Each starts false and is only ever set. admitted() reads the first two to decide what may
    // run, the loop stops on `exiting`, and the exit status needs both `shut_down` and `exiting`.
    bool initialized, shut_down, exiting;
    char chip[CHIP_PATH_MAX]; // the chip profile setting, empty for none
    chip_profile_t profile;   // the profile read from it, which the checks use
    out_buf_t reply;          // the message being written
} lsp_server_t;

// The message being read: its nodes and its id (JSON_NONE for a
// notification).
typedef struct _lsp_message_t {
    json_doc_t json;
    int32_t id;
    int32_t params;
} lsp_message_t;

/* --------------------------------------------------------------- output */

static void send_reply(lsp_server_t *s)
{
    frame_write(s->out, s->reply.data, s->reply.len);
    s->reply.len = 0;
}

// Opens a response and leaves it unfinished: the caller appends exactly one JSON value and then
// calls finish_result. The id is copied as raw JSON, so a number stays a number and a string stays
// a string. Nothing that sends its own message may run in between, because show_message, publish
// and send_error all empty the same buffer first.
static void start_result(lsp_server_t *s, const lsp_message_t *m)
{
    s->reply.len = 0;
    out_text(&s->reply, "{\"jsonrpc\":\"2.0\",\"id\":");
    json_copy_raw(&m->json, m->id, &s->reply);
    out_text(&s->reply, ",\"result\":");
}

// Closes the outer object that start_result opened, then sends it.
static void finish_result(lsp_server_t *s)
{
    out_char(&s->reply, '}');
    send_reply(s);
}

// An error response; `id` is copied from `m`, null without a message.
static void send_error(lsp_server_t *s, const lsp_message_t *m, int code, const char *message)
{
    s->reply.len = 0;
    out_text(&s->reply, "{\"jsonrpc\":\"2.0\",\"id\":");
    if (m)
        json_copy_raw(&m->json, m->id, &s->reply);
    else
        out_text(&s->reply, "null");
    out_text(&s->reply, ",\"error\":{\"code\":");
    // The codes are negative, hence the signed writer here, where show_message uses the unsigned
    // one for its type.
    out_int(&s->reply, code);
    out_text(&s->reply, ",\"message\":");
    out_json_string(&s->reply, (const uint8_t *)message, strlen(message));
    out_text(&s->reply, "}}");
    send_reply(s);
}

// Sends a notification, so it has no id and expects no answer. The text goes through the JSON
// string writer because it may hold a path or words from the user's settings, where a quote or
// backslash would otherwise break the message.
static void show_message(lsp_server_t *s, int type, const char *message)
{
    s->reply.len = 0;
    out_text(&s->reply, "{\"jsonrpc\":\"2.0\",\"method\":\"window/showMessage\",\"params\":{"
                        "\"type\":");
    out_dec(&s->reply, (uint32_t)type);
    out_text(&s->reply, ",\"message\":");
    out_json_string(&s->reply, (const uint8_t *)message, strlen(message));
    out_text(&s->reply, "}}");
    send_reply(s);
}

/* ------------------------------------------------------------ documents */

static void publish(lsp_server_t *s, lsp_doc_t *doc)
{
    doc->compiled = lsp_diag_compute(doc->text, doc->len, doc->line_start, doc->lines,
                                     &doc->diags, doc->image, &doc->image_len);
    s->reply.len = 0;
    lsp_put_diagnostics(&s->reply, doc);
    send_reply(s);
}

static void publish_all(lsp_server_t *s)
{
    for (uint32_t i = 0; i < s->docs.count; i++)
        publish(s, &s->docs.items[i]);
}

// A string member decoded into a new NUL-terminated buffer; NULL when it
// is missing or too long for a document.
static char *decoded_string(const json_doc_t *json, int32_t node, uint32_t *len)
{
    if (json_type(json, node) != JSON_STRING)
        return NULL;
    out_buf_t text = out_memory();
    json_string_decode(json, node, &text);
    // The terminator is counted in text.len, so it is taken off again: \"abc\" gives a text.len of
    // 4 and a *len of 3.
    out_char(&text, '\0');
    *len = (uint32_t)text.len - 1;
    return text.data;
}

// Finds the open document a message names by its textDocument.uri. NULL means either that the uri
// is not a string or that no open document has it; callers treat both alike. The decoded uri is
// needed only for the lookup and is freed here.
static lsp_doc_t *message_doc(lsp_server_t *s, const lsp_message_t *m)
{
    int32_t uri = json_get(&m->json, m->params, "textDocument.uri");
    uint32_t len;
    char *text = decoded_string(&m->json, uri, &len);
    if (!text)
        return NULL;
    lsp_doc_t *doc = docs_find(&s->docs, text, len);
    free(text);
    return doc;
}

static void did_open(lsp_server_t *s, const lsp_message_t *m)
{
    uint32_t uri_len = 0, len = 0;
    char *uri = decoded_string(&m->json, json_get(&m->json, m->params, "textDocument.uri"),
                               &uri_len);
    char *text = decoded_string(&m->json, json_get(&m->json, m->params, "textDocument.text"),
                                &len);
    lsp_doc_t *doc = uri && text ? docs_open(&s->docs, uri, uri_len) : NULL;
    free(uri);
    if (!doc) {
        free(text);
        if (uri && text)
            show_message(s, MESSAGE_ERROR, "too many open documents: this one is not checked");
        return;
    }
    // The text buffer goes to the document here and is not freed in this function, unlike the uri,
    // which is released as soon as the document has been opened.
    doc_set_text(doc, text, len);
    publish(s, doc);
}

// One change: the whole text, or with a range the bytes it spans.
static void apply_change(lsp_doc_t *doc, const json_doc_t *json, int32_t change)
{
    uint32_t len;
    char *text = decoded_string(json, json_get(json, change, "text"), &len);
    if (!text)
        return;
    int32_t range = json_get(json, change, "range");
    // Without a range the new text replaces the whole document, and its buffer is handed over as
    // it is, with no joining.
    if (range == JSON_NONE) {
        doc_set_text(doc, text, len);
        return;
    }
    int64_t l0 = 0, c0 = 0, l1 = 0, c1 = 0;
    json_int(json, json_get(json, range, "start.line"), &l0);
    json_int(json, json_get(json, range, "start.character"), &c0);
    json_int(json, json_get(json, range, "end.line"), &l1);
    json_int(json, json_get(json, range, "end.character"), &c1);
    // Positions are turned into byte offsets against the text as it stands now, which already
    // includes the earlier changes of the same message.
    uint32_t first = doc_offset(doc, (uint32_t)l0, (uint32_t)c0);
    uint32_t last = doc_offset(doc, (uint32_t)l1, (uint32_t)c1);
    // An end before the start is pulled up to it, so the change becomes a plain insertion and
    // `last - first` cannot wrap below zero.
    if (last < first)
        last = first;
    // A document stays within what one message can carry.
    if (doc->len - (last - first) + len > LSP_MESSAGE_MAX) {
        free(text);
        return;
    }
    // The new text is the part before the range, the replacement and the part after it. With
    // \"hello\", first 1, last 3 and the replacement \"XY\", the pieces are \"h\", \"XY\" and
    // \"lo\", giving \"hXYlo\". It is built in a separate buffer because two of the pieces are
    // read from the old text, which must stay intact until they are copied.
    out_buf_t joined = out_memory();
    out_bytes(&joined, doc->text, first);
    out_bytes(&joined, text, len);
    out_bytes(&joined, doc->text + last, doc->len - last);
    out_char(&joined, '\0');
    free(text);
    // The length passed on leaves out the terminator added above.
    doc_set_text(doc, joined.data, (uint32_t)joined.len - 1);
}

static void did_change(lsp_server_t *s, const lsp_message_t *m)
{
    lsp_doc_t *doc = message_doc(s, m);
    int32_t changes = json_get(&m->json, m->params, "contentChanges");
    if (!doc || json_type(&m->json, changes) != JSON_ARRAY)
        return;
    // Walks the array's linked nodes in order, since each change builds on the result of the one
    // before. The diagnostics are published once, after the last change, and not for the states in
    // between.
    for (int32_t c = m->json.nodes[changes].first; c != JSON_NONE; c = m->json.nodes[c].next)
        apply_change(doc, &m->json, c);
    publish(s, doc);
}

static void did_close(lsp_server_t *s, const lsp_message_t *m)
{
    lsp_doc_t *doc = message_doc(s, m);
    if (!doc)
        return;
    // The findings are dropped and a fresh pool is put in place before publishing, so the client
    // is sent the document's state without its old findings. docs_close comes last because writing
    // the message still reads the document.
    lsp_diags_release(&doc->diags);
    doc->diags.pool = out_memory();
    s->reply.len = 0;
    lsp_put_diagnostics(&s->reply, doc);
    send_reply(s);
    docs_close(&s->docs, doc);
}

/* ------------------------------------------------------------- settings */

static void set_checks(lsp_server_t *s, const json_doc_t *json, int32_t node)
{
    // `setting` holds 511 characters and a longer value is cut there. `message` has room for the
    // longest `bad`: 127 characters plus 79 of fixed text make 206, below 256.
    char setting[512], bad[128], message[256];
    uint32_t len;
    char *text = decoded_string(json, node, &len);
    if (!text)
        return;
    snprintf(setting, sizeof setting, "%s", text);
    free(text);
    if (!lsp_diag_set_checks(setting, bad, sizeof bad)) {
        snprintf(message, sizeof message,
                 "oem_tool: '%s' in the checks setting names no check; the checks stay as they were",
                 bad);
        show_message(s, MESSAGE_WARNING, message);
    }
}

// Reads the profile of the chip setting and makes it the one the checks
// use; a profile that cannot be read or has an error is not used, and the
// user is told why, at its line.
static void load_chip_profile(lsp_server_t *s)
{
    // The checks let go of the old profile first. Each early return below therefore leaves them
    // with none, and s->profile is not in use while it is being read over.
    chip_check_use(NULL);
    if (s->chip[0] == '\0')
        return;
    // One byte more than the limit is read, so a file that is too long arrives as CHIP_PROFILE_MAX
    // + 1 bytes and can be told from one that just fits. Both buffers are static, so they take no
    // stack but are shared by all calls; this function must not run twice at once.
    static char text[CHIP_PROFILE_MAX + 1];
    static char message[CHIP_PATH_MAX + 512];
    FILE *fp = fopen(s->chip, "rb");
    size_t len = fp ? fread(text, 1, sizeof text, fp) : 0;
    if (!fp || ferror(fp)) {
        // The message is formatted before fclose, which may change errno.
        snprintf(message, sizeof message, "oem_tool: the chip profile %s cannot be read: %s",
                 s->chip, strerror(errno));
        if (fp)
            fclose(fp);
        show_message(s, MESSAGE_WARNING, message);
        return;
    }
    fclose(fp);
    chip_error_t error;
    if (!chip_profile_read(text, len, &s->profile, &error)) {
        char why[256];
        // The explanation is made from the profile's text as well as the error, so `text` must
        // still hold what was read.
        chip_error_message(text, &error, why, sizeof why);
        snprintf(message, sizeof message, "oem_tool: %s:%u: %s; the chip profile is not used",
                 s->chip, (unsigned)error.line, why);
        show_message(s, MESSAGE_WARNING, message);
        return;
    }
    // Reached only after a full, successful read, so the checks are never given a half-read
    // profile.
    chip_check_use(&s->profile);
}

// The chip profile's path; the profile is read again whenever the setting
// is given.
static void set_chip(lsp_server_t *s, const json_doc_t *json, int32_t node)
{
    uint32_t len;
    char *text = decoded_string(json, node, &len);
    if (!text)
        return;
    snprintf(s->chip, sizeof s->chip, "%s", text);
    free(text);
    load_chip_profile(s);
}

// `checks` and `chip` of a settings object, also when a client nests them
// under "oemTool" as the VS Code settings are named.
static void apply_settings(lsp_server_t *s, const json_doc_t *json, int32_t settings)
{
    int32_t nested = json_get(json, settings, "oemTool");
    // When the nested object is there it is used alone; `checks` and `chip` beside it are then not
    // looked at.
    if (nested != JSON_NONE)
        settings = nested;
    set_checks(s, json, json_get(json, settings, "checks"));
    set_chip(s, json, json_get(json, settings, "chip"));
}

/* ------------------------------------------------------------- requests */

static void initialize(lsp_server_t *s, const lsp_message_t *m)
{
    char unused[8];
    // Sets a known starting point for the checks. If the client's options give no `checks`, or a
    // bad one, this stays in force.
    lsp_diag_set_checks("on", unused, sizeof unused);
    apply_settings(s, &m->json, json_get(&m->json, m->params, "initializationOptions"));
    s->initialized = true;
    start_result(s, m);
    // A `change` of 1 asks the client to send the whole text with each change. The utf-16 encoding
    // means that `character` counts UTF-16 code units, not bytes. A method added to the table
    // usually needs its capability announced here too, or clients will not send it.
    out_text(&s->reply,
             "{\"capabilities\":{\"positionEncoding\":\"utf-16\","
             "\"textDocumentSync\":{\"openClose\":true,\"change\":1},"
             "\"hoverProvider\":true,"
             "\"completionProvider\":{\"triggerCharacters\":[\" \"]},"
             "\"definitionProvider\":true,"
             "\"documentSymbolProvider\":true,"
             "\"documentFormattingProvider\":true,"
             "\"codeActionProvider\":{\"codeActionKinds\":[\"quickfix\"]}},"
             "\"serverInfo\":{\"name\":\"oem_tool\"}}");
    finish_result(s);
}

// Reads a line and character pair below `path` in the params and turns it into a byte offset;
// \"range.start\" looks up \"range.start.line\" and \"range.start.character\". Both must be
// integers from 0 to UINT32_MAX, which is checked before the casts so that no value wraps to
// another place. On false, `offset` is left untouched.
static bool message_position(const lsp_message_t *m, const lsp_doc_t *doc, const char *path,
                             uint32_t *offset)
{
    char line_path[64], character_path[64];
    snprintf(line_path, sizeof line_path, "%s.line", path);
    snprintf(character_path, sizeof character_path, "%s.character", path);
    int64_t line, character;
    if (!json_int(&m->json, json_get(&m->json, m->params, line_path), &line) ||
        !json_int(&m->json, json_get(&m->json, m->params, character_path), &character) ||
        line < 0 || character < 0 || line > UINT32_MAX || character > UINT32_MAX)
        return false;
    *offset = doc_offset(doc, (uint32_t)line, (uint32_t)character);
    return true;
}

// The requests about a place or a range of an open document.
static void document_request(lsp_server_t *s, const lsp_message_t *m, method_t method)
{
    lsp_doc_t *doc = message_doc(s, m);
    uint32_t at = 0, end = 0;
    // Symbols and formatting concern the whole document and need no position, a code action needs
    // both ends of its range, and the others need one position. The test runs before start_result,
    // so a refused request gets an error and not a half-built result.
    bool placed = doc && (method == METHOD_DOCUMENT_SYMBOL || method == METHOD_FORMATTING ||
                          (method == METHOD_CODE_ACTION
                               ? message_position(m, doc, "range.start", &at) &&
                                     message_position(m, doc, "range.end", &end)
                               : message_position(m, doc, "position", &at)));
    if (!placed) {
        send_error(s, m, INVALID_PARAMS, doc ? "no position in the request" : "the document is not open");
        return;
    }
    start_result(s, m);
    if (method == METHOD_HOVER)
        lsp_hover(&s->reply, doc, at);
    else if (method == METHOD_COMPLETION)
        lsp_completion(&s->reply, doc, at);
    else if (method == METHOD_DEFINITION)
        lsp_definition(&s->reply, doc, at);
    else if (method == METHOD_DOCUMENT_SYMBOL)
        lsp_symbols(&s->reply, doc);
    else if (method == METHOD_FORMATTING)
        lsp_formatting(&s->reply, doc);
    else
        lsp_put_code_actions(&s->reply, doc, at, end);
    finish_result(s);
}

/* ------------------------------------------------------------- dispatch */

static method_t method_of(const json_doc_t *json, int32_t node)
{
    for (int k = 0; k < METHOD_COUNT; k++)
        if (json_string_is(json, node, method_names[k]))
            return (method_t)k;
    return METHOD_COUNT;
}

static void dispatch(lsp_server_t *s, const lsp_message_t *m, method_t method)
{
    switch (method) {
    case METHOD_INITIALIZE: initialize(s, m); break;
    case METHOD_SHUTDOWN:
        s->shut_down = true;
        start_result(s, m);
        out_text(&s->reply, "null");
        finish_result(s);
        break;
    // Only sets the flag; the loop in oem_lsp_run sees it before reading again and does the
    // cleanup.
    case METHOD_EXIT: s->exiting = true; break;
    case METHOD_DID_OPEN: did_open(s, m); break;
    case METHOD_DID_CHANGE: did_change(s, m); break;
    case METHOD_DID_CLOSE: did_close(s, m); break;
    case METHOD_DID_CHANGE_CONFIGURATION:
        // New settings can change the findings of every open document, so all of them are checked
        // and published again.
        apply_settings(s, &m->json, json_get(&m->json, m->params, "settings"));
        publish_all(s);
        break;
    case METHOD_HOVER:
    case METHOD_COMPLETION:
    case METHOD_DEFINITION:
    case METHOD_DOCUMENT_SYMBOL:
    case METHOD_FORMATTING:
    case METHOD_CODE_ACTION: document_request(s, m, method); break;
    // This is where `initialized` ends up: it is admitted but needs no action.
    default: break;
    }
}

// What the state of the session lets through: before initialize only
// initialize and exit, after shutdown only exit. False when the message
// was answered here.
static bool admitted(lsp_server_t *s, const lsp_message_t *m, method_t method)
{
    // Only a message with an id gets an error back; a refused notification is dropped silently, as
    // JSON-RPC does not answer notifications.
    bool request = m->id != JSON_NONE;
    if (method == METHOD_EXIT)
        return true;
    // This comes before the unknown-method test, so until initialize has run even an unknown
    // method is answered with \"not initialized\".
    if (!s->initialized && method != METHOD_INITIALIZE) {
        if (request)
            send_error(s, m, SERVER_NOT_INITIALIZED, "the server is not initialized");
        return false;
    }
    if (s->shut_down || (s->initialized && method == METHOD_INITIALIZE)) {
        if (request)
            send_error(s, m, INVALID_REQUEST,
                       s->shut_down ? "the server is shut down" : "the server is initialized already");
        return false;
    }
    if (method == METHOD_COUNT) {
        // Notifications of unknown methods are dropped, as the protocol asks.
        if (request)
            send_error(s, m, METHOD_NOT_FOUND, "unknown method");
        return false;
    }
    return true;
}

static void handle_message(lsp_server_t *s, const char *body, size_t len)
{
    lsp_message_t m;
    // Zeroed first so that json_release has a defined structure to work on whichever way the parse
    // ends.
    memset(&m, 0, sizeof m);
    if (!json_parse(body, len, &m.json)) {
        json_release(&m.json);
        send_error(s, NULL, PARSE_ERROR, "Parse error: the message is no JSON");
        return;
    }
    // Node 0 is the root of the message. A member that is absent gives JSON_NONE, which for the id
    // marks a notification.
    m.id = json_get(&m.json, 0, "id");
    m.params = json_get(&m.json, 0, "params");
    int32_t method = json_get(&m.json, 0, "method");
    if (json_type(&m.json, method) != JSON_STRING) {
        // A response to a request of ours (we send none) is passed over.
        bool response = json_get(&m.json, 0, "result") != JSON_NONE ||
                        json_get(&m.json, 0, "error") != JSON_NONE;
        // Without an id to copy, NULL is passed and the error carries a null id.
        if (!response)
            send_error(s, m.id != JSON_NONE ? &m : NULL, INVALID_REQUEST, "no method");
    } else {
        method_t which = method_of(&m.json, method);
        if (admitted(s, &m, which))
            dispatch(s, &m, which);
    }
    // Reached on each path after a successful parse. Handlers must not keep node numbers or the
    // message beyond this point.
    json_release(&m.json);
}

// Answers a frame whose body could not be taken. With no message there is no id, so the error
// carries null, and the loop goes on to the next frame.
static void refuse_frame(lsp_server_t *s, frame_result_t result)
{
    char message[128];
    if (result == FRAME_TOO_LARGE)
        snprintf(message, sizeof message, "a message of more than %u bytes is refused",
                 LSP_MESSAGE_MAX);
    else
        snprintf(message, sizeof message, "a message header without a valid Content-Length");
    send_error(s, NULL, INVALID_REQUEST, message);
}

// Runs a whole session on the two streams, which it does not close.
int oem_lsp_run(FILE *in, FILE *out)
{
    lsp_server_t s;
    memset(&s, 0, sizeof s);
    s.out = out;
    s.reply = out_memory();
    frame_reader_t reader = {in, false};
    out_buf_t body = out_memory();
    size_t length;
    frame_result_t result;
    // `exiting` is tested first, so after `exit` the server does not wait for more input. The same
    // body buffer serves each frame, so a message has to be finished with before the next read.
    while (!s.exiting && (result = frame_read(&reader, &body, &length)) != FRAME_END &&
           result != FRAME_CUT) {
        if (result == FRAME_MESSAGE)
            handle_message(&s, body.data, body.len);
        else
            refuse_frame(&s, result);
    }
    docs_release(&s.docs);
    out_release(&body);
    out_release(&s.reply);
    // The status is 0 only for `shutdown` followed by `exit`, as the protocol asks. An `exit`
    // without `shutdown`, or input that ends before `exit`, gives 1.
    return s.exiting && s.shut_down ? 0 : 1;
}
