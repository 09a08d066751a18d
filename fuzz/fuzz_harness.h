// What both fuzz targets share: a scratch file per process that each input
// is written to, and the per-input reset of the program's global state.
#ifndef FUZZ_HARNESS_H
#define FUZZ_HARNESS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "oem_common.h"
#include "oem_tool_hw3.h"

// The driver normally defines the block next to main(); libFuzzer brings
// its own main(), so the harness defines it instead.
iot_oem_cfg_t oemcfg;

// A file that exists in memory only, one per process (workers run in
// parallel), reached through its descriptor's name under /proc/self/fd.
// Nothing of it is ever on disk, so a run that is killed leaves no file
// behind; the kernel frees it with the process.
class ScratchFile {
public:
    explicit ScratchFile(const char *name) : fd_(memfd_create(name, MFD_CLOEXEC))
    {
        if (fd_ < 0) {
            perror(name);
            abort();
        }
        snprintf(path_, sizeof path_, "/proc/self/fd/%d", fd_);
    }
    ~ScratchFile() { close(fd_); }
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;

    const char *path() const { return path_; }

    // Replaces the file's contents with the input; aborts when it cannot,
    // since the run would then test nothing.
    void write(const uint8_t *data, size_t size) const
    {
        FILE *fp = fopen(path_, "wb");
        if (!fp || (size != 0 && fwrite(data, size, 1, fp) != 1) || fclose(fp) != 0) {
            perror(path_);
            abort();
        }
    }

private:
    int fd_;
    char path_[32];
};

// Each input starts from the state of a fresh process: the block cleared,
// as main() clears it.
static inline void start_input(void)
{
    memset(&oemcfg, 0, sizeof oemcfg);
}

// Whatever the input did, free the tables it allocated and close a file a
// fatal error left open, so LeakSanitizer sees a clean slate per input.
static inline void finish_input(void)
{
    oem_tool_release();
}

#endif
