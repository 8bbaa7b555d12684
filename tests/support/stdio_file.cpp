/*
 * Moves bytes into and out of stdio streams, repositioning between writing and reading as update
 * streams require.
 */
#include "tests/support/stdio_file.h"

#include <stdexcept>

namespace mngtest {

file_ptr memory_input(const bytes& data)
{
    file_ptr f(std::tmpfile());
    if (!f)
        throw std::runtime_error("tmpfile failed");
    if (!data.empty() && std::fwrite(data.data(), 1, data.size(), f.get()) != data.size())
        throw std::runtime_error("cannot write a temporary file");
    std::rewind(f.get());
    return f;
}

bytes file_contents(std::FILE* f)
{
    std::fflush(f);
    std::rewind(f);
    bytes out;
    // c is an int so that a 0xFF byte stays distinct from EOF.
    for (int c; (c = std::fgetc(f)) != EOF;)
        out.push_back(uint8_t(c));
    std::fseek(f, 0, SEEK_END);
    return out;
}

}  // namespace mngtest
