// --csv= and --markdown=: the pin tables of an image file. Each reads the
// file, inspects every distinct hardware version's device view, prints the
// tables as far as the inspection got and, when it succeeds, makes the
// image the run's, as --json= does. A failed inspection ends the run with
// its message.
#ifndef OEM_PIN_TABLE_ACTION_H
#define OEM_PIN_TABLE_ACTION_H

void oem_pin_table_csv_hw(const char *filename);
void oem_pin_table_markdown_hw(const char *filename);

#endif
