// animlist FILE: lists the chunks of an MNG or PNG file, one line each.
#include <cstdio>

#include "animlist/file_walk.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("Syntax: animlist FILE\n", stderr);
        return 1;
    }
    if (file_list(argv[1]) != 0) {
        std::fprintf(stderr, "Error reading %s\n", argv[1]);
        return 1;
    }
    return 0;
}
