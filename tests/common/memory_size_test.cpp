#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "common/memory_size.h"

namespace {

// A /proc/meminfo field in bytes (the file counts in kB); -1 when absent.
int64_t meminfo_bytes(const std::string& field)
{
    std::ifstream in("/proc/meminfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) {
            std::istringstream rest(line.substr(field.size() + 1));
            int64_t kb = -1;
            rest >> kb;
            return kb * 1024;
        }
    return -1;
}

}  // namespace

TEST(MemorySize, IsTheMachinesMemoryAndSwapInBytes)
{
    // The kernel's own count through another door: a slip in the units
    // (pages, kB, mem_unit) shows as a factor of 1024 or more.
    const int64_t total = meminfo_bytes("MemTotal");
    const int64_t swap = meminfo_bytes("SwapTotal");
    ASSERT_GT(total, 0);
    ASSERT_GE(swap, 0);
    EXPECT_EQ(memory_size(), uint64_t(total + swap));
}
