// Files on disk: the first 4096 bytes of an image, any file whole, and an
// image written beside the old one and renamed over it.
#include "oem_image_file.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "oem_common.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

FILE *image_file_open(const char *name, int *error_number)
{
    FILE *fp = fopen(name, "rb");
    if (!fp)
        *error_number = errno;
    return fp;
}

uint8_t image_file_read(FILE *fp, uint8_t *bytes, uint32_t *size, int *error_number)
{
    size_t got = fread(bytes, 1, IMAGE_BUF_SIZE, fp);
    uint8_t status = IMAGE_FILE_OK;
    if (got < IMAGE_BUF_SIZE && ferror(fp)) {
        *error_number = errno;
        status = IMAGE_FILE_READ;
    } else if (got == IMAGE_BUF_SIZE && fgetc(fp) != EOF) {
        got++;
    }
    fclose(fp);
    *size = (uint32_t)got;
    return status;
}

#define FILE_ROOM_UNKNOWN 65536
#define FILE_ROOM_TRUSTED (1l << 30)

// Room for a whole file: its size and one byte more, so that the first
// read already meets the end. A size not known (a pipe) or beyond 1 GiB
// (a directory's can read as the largest offset) gets 64 KiB, and the
// room grows as bytes come.
static size_t whole_file_room(FILE *fp)
{
    long size = -1;
    if (fseek(fp, 0, SEEK_END) == 0) {
        size = ftell(fp);
        rewind(fp);
    }
    return size >= 0 && size < FILE_ROOM_TRUSTED ? (size_t)size + 1 : FILE_ROOM_UNKNOWN;
}

char *file_read_whole(FILE *fp, size_t *len)
{
    size_t cap = whole_file_room(fp), used = 0;
    char *text = (char *)malloc(cap);
    while (text) {
        used += fread(text + used, 1, cap - used, fp);
        if (used < cap)
            break;
        cap *= 2;
        char *bigger = (char *)realloc(text, cap);
        if (!bigger)
            free(text);
        text = bigger;
    }
    if (!text)
        die("not enough memory");
    if (ferror(fp)) {
        int error_number = errno;
        free(text);
        errno = error_number;
        return NULL;
    }
    *len = used;
    return text;
}

// Writes the bytes to an open stream and closes it; a full disk often
// shows only when the buffered bytes are flushed, at the close.
static uint8_t write_and_close(FILE *fp, const void *block, size_t block_len, const void *tail,
                               size_t tail_len, int *error_number)
{
    bool ok = fwrite(block, block_len, 1, fp) == 1 &&
              (tail_len == 0 || fwrite(tail, tail_len, 1, fp) == 1);
    if (!ok)
        *error_number = errno;
    if (fclose(fp) != 0 && ok) {
        *error_number = errno;
        ok = false;
    }
    return ok ? IMAGE_FILE_OK : IMAGE_FILE_WRITE;
}

static uint8_t write_through(const char *name, const void *block, size_t block_len,
                             const void *tail, size_t tail_len, int *error_number)
{
    FILE *fp = fopen(name, "wb");
    if (!fp) {
        *error_number = errno;
        return IMAGE_FILE_OPEN;
    }
    return write_and_close(fp, block, block_len, tail, tail_len, error_number);
}

#ifdef _WIN32
uint8_t image_file_write(const char *name, const void *block, size_t block_len,
                         const void *tail, size_t tail_len, int *error_number)
{
    return write_through(name, block, block_len, tail, tail_len, error_number);
}
#else
// The mode a replacement gets: the old file's, or for a new name what
// creating it would give. False for a name to write through: not a
// regular file, or one this process may not write (a rename would
// bypass that).
static bool replacement_mode(const char *name, mode_t *mode)
{
    struct stat st;
    if (lstat(name, &st) != 0) {
        if (errno != ENOENT)
            return false;
        mode_t mask = umask(0);
        umask(mask);
        *mode = 0666 & ~mask;
        return true;
    }
    *mode = st.st_mode & 07777;
    return S_ISREG(st.st_mode) && access(name, W_OK) == 0;
}

// The new image goes to a file of its own beside the old one and takes
// its name only once it is complete.
static uint8_t write_replacement(const char *name, mode_t mode, const void *block,
                                 size_t block_len, const void *tail, size_t tail_len,
                                 int *error_number, bool *started)
{
    size_t len = strlen(name);
    char *temp = (char *)malloc(len + sizeof ".XXXXXX");
    if (!temp)
        return IMAGE_FILE_WRITE;
    memcpy(temp, name, len);
    memcpy(temp + len, ".XXXXXX", sizeof ".XXXXXX");
    int fd = mkstemp(temp);
    FILE *fp = fd >= 0 ? fdopen(fd, "wb") : NULL;
    *started = fp != NULL;
    if (!fp) {
        if (fd >= 0) {
            close(fd);
            unlink(temp);
        }
        free(temp);
        return IMAGE_FILE_WRITE;
    }
    uint8_t status = fchmod(fd, mode) == 0 ? IMAGE_FILE_OK : IMAGE_FILE_WRITE;
    if (status != IMAGE_FILE_OK) {
        *error_number = errno;
        fclose(fp);
    } else {
        status = write_and_close(fp, block, block_len, tail, tail_len, error_number);
    }
    if (status == IMAGE_FILE_OK && rename(temp, name) != 0) {
        *error_number = errno;
        status = IMAGE_FILE_WRITE;
    }
    if (status != IMAGE_FILE_OK)
        unlink(temp);
    free(temp);
    return status;
}

uint8_t image_file_write(const char *name, const void *block, size_t block_len,
                         const void *tail, size_t tail_len, int *error_number)
{
    mode_t mode;
    if (replacement_mode(name, &mode)) {
        bool started = false;
        uint8_t status = write_replacement(name, mode, block, block_len, tail, tail_len,
                                           error_number, &started);
        // A directory where no file can be made beside the old one: the
        // image is written into the file itself, as it always could be.
        if (started)
            return status;
    }
    return write_through(name, block, block_len, tail, tail_len, error_number);
}
#endif
