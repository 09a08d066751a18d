// Image files on disk: reading the bytes an inspection looks at, and
// writing an image so that a failed write never leaves a broken one in
// place of a good one. Failures come back as values with the system's
// error number; the caller words the message.
#ifndef OEM_IMAGE_FILE_H
#define OEM_IMAGE_FILE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "oem_image.h"

typedef enum { IMAGE_FILE_OK = 0, IMAGE_FILE_OPEN, IMAGE_FILE_READ, IMAGE_FILE_WRITE } image_file_status_t;

// Opens an image file to read, in binary mode so that every system reads
// the same bytes; NULL with the error number when it cannot.
FILE *image_file_open(const char *name, int *error_number);

// Reads the first IMAGE_BUF_SIZE bytes of the file into `bytes` and closes
// it; `size` is the file's size, IMAGE_BUF_SIZE + 1 for any longer file.
// The bytes behind the file's end are left as they were.
uint8_t image_file_read(FILE *fp, uint8_t *bytes, uint32_t *size, int *error_number);

// The whole of an opened file (a board configuration, a profile), in a
// buffer of the heap the caller frees, and its length; NULL with errno set
// when reading fails. Running out of memory ends the run.
char *file_read_whole(FILE *fp, size_t *len);

// Writes the block and then `tail_len` bytes of the tail. A regular file
// (or a name that does not exist yet) is replaced only once the new image
// is complete: it is written beside it and renamed over it, keeping the
// old file's mode. Anything else (a device, a pipe, a link) is written
// through, as it is opened.
uint8_t image_file_write(const char *name, const void *block, size_t block_len,
                         const void *tail, size_t tail_len, int *error_number);

#endif
