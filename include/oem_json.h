// The JSON report: what an inspection verifies, as one JSON document on
// standard output instead of report lines. docs/report-json.md describes
// the document and docs/oem-report.schema.json defines it.
#ifndef OEM_JSON_H
#define OEM_JSON_H

#include "oem_tool_hw3.h"

// --json=: reads and verifies the image as --parse= does, rebuilding the
// versions `versions` names as a device would, and leaves the tool state
// as --parse= does. A failed check ends the run after the document, which
// then carries the error, with the inspection's message and status 1.
void oem_json_report_hw(const char *filename, const hw_ver_choice_t *versions);

#endif
