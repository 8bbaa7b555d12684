// Writes the project's own generated items into a folder, for bench/compare
// (--generated): each class of input -z must handle well stays measured
// without a file held back from the repository.
//
//   generated_items FOLDER
#include <cstdio>
#include <string>

#include "tests/support/arcade_recording.h"

namespace {

int item_write(const std::string& path, const mngtest::bytes& data)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return -1;
    }
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return -1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: generated_items FOLDER\n");
        return 1;
    }
    const std::string folder = argv[1];
    // Late colours and far-apart changes on every frame: an arcade game of
    // 776 x 240 at 60 frames a second, 20 s.
    if (item_write(folder + "/gen_arcade_late.mng", mngtest::arcade_file(mngtest::arcade_shape{})) != 0)
        return 1;
    return 0;
}
