// Prints a line to buffered standard output, then ends through die() with
// the format and arguments given on the command line.
#include <stdio.h>

#include "oem_common.h"

int main(int argc, char *argv[])
{
    printf("buffered before die\n");
    if (argc > 3)
        die(argv[1], argv[2], argv[3]);
    die("usage: die_probe FORMAT A B");
}
