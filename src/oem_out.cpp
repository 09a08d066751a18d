// The output writer's buffers: standard output's, fixed, and growing ones
// in memory.
#include "oem_out.h"

#include <errno.h>
#include <stdlib.h>

#include "oem_common.h"

#define REPORT_BUF_SIZE 65536

static char report_data[REPORT_BUF_SIZE];
static out_buf_t report = {report_data, 0, REPORT_BUF_SIZE, NULL, 0};

out_buf_t *out_report(void)
{
    // stdout is no constant expression, so the sink is set on first use.
    report.sink = stdout;
    return &report;
}

out_buf_t out_memory(void)
{
    out_buf_t o = {NULL, 0, 0, NULL, 0};
    return o;
}

void out_release(out_buf_t *o)
{
    free(o->data);
    *o = out_memory();
}

// The first write that fails is the one to tell of.
static void write_to_sink(out_buf_t *o, const void *bytes, size_t n)
{
    if (fwrite(bytes, 1, n, o->sink) != n && o->error == 0)
        o->error = errno != 0 ? errno : EIO;
}

void out_flush(out_buf_t *o)
{
    if (!o->sink || o->len == 0)
        return;
    write_to_sink(o, o->data, o->len);
    o->len = 0;
}

void out_make_room(out_buf_t *o, size_t n)
{
    if (o->sink) {
        // Callers ask a sink for at most OUT_MAX_PIECE bytes at a time.
        out_flush(o);
        return;
    }
    size_t cap = o->cap ? o->cap : 4096;
    while (cap - o->len < n)
        cap *= 2;
    char *data = (char *)realloc(o->data, cap);
    if (!data)
        die("not enough memory");
    o->data = data;
    o->cap = cap;
}

void out_bytes(out_buf_t *o, const void *bytes, size_t n)
{
    if (n == 0)
        return;
    if (o->sink && n > o->cap - o->len) {
        // What does not fit goes out directly, after what is buffered.
        out_flush(o);
        if (n > o->cap) {
            write_to_sink(o, bytes, n);
            return;
        }
    }
    memcpy(out_reserve(o, n), bytes, n);
    o->len += n;
}
