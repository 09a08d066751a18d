// The text report of --parse=: what an inspection verified, table by
// table, as far as it got. The action prints the error that stopped it.
#ifndef OEM_REPORT_H
#define OEM_REPORT_H

#include "oem_inspect.h"
#include "oem_out.h"

// The line that says the file opened; the report of its inspection.
void report_print_opened(out_buf_t *o, const char *name);
void report_print(out_buf_t *o, const inspection_t *in);

#endif
