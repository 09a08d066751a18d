// The language server's transport: JSON-RPC messages framed by a
// `Content-Length` header, read from and written to C streams.
#ifndef OEM_LSP_FRAME_H
#define OEM_LSP_FRAME_H

#include <stddef.h>
#include <stdio.h>

#include "oem_out.h"

#define LSP_MESSAGE_MAX (16u << 20) // the largest body read: 16 MiB

typedef enum {
    FRAME_MESSAGE = 0, // a body in `body`
    FRAME_END,         // the stream ended
    FRAME_NO_LENGTH,   // a header block without a valid Content-Length
    FRAME_TOO_LARGE,   // a Content-Length above LSP_MESSAGE_MAX
    FRAME_CUT,         // the stream ended inside a body
} frame_result_t;

typedef struct _frame_reader_t {
    FILE *in;
    bool lost; // the last header was refused: skip to the next one
} frame_reader_t;

// Reads the next message's body into `body` (emptied first) and its
// declared length. After FRAME_NO_LENGTH or FRAME_TOO_LARGE the next read
// resynchronises the stream: it skips everything up to the next
// `Content-Length:` (in any case), wherever it stands.
frame_result_t frame_read(frame_reader_t *r, out_buf_t *body, size_t *length);

// Writes one message: its header and the body.
void frame_write(FILE *out, const char *body, size_t len);

#endif
