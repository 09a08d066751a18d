// The JSON report: what an inspection verifies, as one JSON document on
// standard output instead of report lines. docs/report-json.md describes
// the document and docs/oem-report.schema.json defines it.
#ifndef OEM_JSON_H
#define OEM_JSON_H

#include "oem_inspect.h"
#include "oem_out.h"

// The document of an inspection of the image file `name`, as far as the
// inspection got; a failed one ends with its error.
void json_report_print(out_buf_t *o, const char *name, const inspection_t *in);

#endif
