// A FILE held by a std::unique_ptr, closed when it lets go. Where the close
// can fail in a way that matters (an output being written), the caller
// closes it itself and reports; this is for the files only read.
#pragma once
#include <cstdio>
#include <memory>

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

using file_ptr = std::unique_ptr<std::FILE, file_closer>;
