#include "common/memory_size.h"

#include <sys/sysinfo.h>

uint64_t memory_size()
{
    struct sysinfo info {};
    if (sysinfo(&info) != 0)
        return 0;
    // The counts are in units of mem_unit bytes, which is 1 on most machines
    // but not all.
    return (uint64_t(info.totalram) + uint64_t(info.totalswap)) * info.mem_unit;
}
