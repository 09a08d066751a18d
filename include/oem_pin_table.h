// The pin tables: the pin assignment of every device view an inspection
// rebuilt, for documents. CSV (RFC 4180) for the spreadsheet a schematic
// is checked against, Markdown for a wiki. Both print the board's identity,
// then for each view in the inspection's order its used pin slots in GPIO
// order and its owned instances in table order, up to where the inspection
// stopped. docs/pin-tables.md describes both formats.
#ifndef OEM_PIN_TABLE_H
#define OEM_PIN_TABLE_H

#include "oem_inspect.h"
#include "oem_out.h"

// One header row, then one record a row: `board`, `pin`, `instance`.
void pin_table_csv(out_buf_t *o, const char *name, const inspection_t *in);

// An identity table, then per view a heading, its pin table and its
// instance table.
void pin_table_markdown(out_buf_t *o, const char *name, const inspection_t *in);

#endif
