// The lister's walk and formatter over arbitrary bytes. The walk takes a file
// name (it asks the file system for the size first), so every input is
// written to one scratch file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "animlist/file_walk.h"

namespace {
std::string scratch_path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char name[] = "/tmp/animlist-fuzz-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        std::abort();
    close(fd);
    scratch_path = name;
    std::atexit([] { unlink(scratch_path.c_str()); });
    // The listing lines are of no interest here.
    if (!std::freopen("/dev/null", "w", stdout))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::FILE* f = std::fopen(scratch_path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size != 0 && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
    file_list(scratch_path.c_str());
    return 0;
}
