// Runs the built programs from tests and keeps scratch files in a private folder.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mngtest {

struct run_result {
    int status = -1;   // exit status, or -1 when the program did not exit normally
    int signal = 0;    // the signal that ended it, where it was run to tell (run_with_address_limit)
    std::string out;   // standard output
    std::string err;   // standard error
};

// Runs argv[0] with the given arguments (no shell), standard input empty.
run_result run_program(const std::vector<std::string>& argv);

// A fresh folder removed with everything in it when the object goes.
class scratch_dir {
public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

void write_file(const std::string& path, const std::vector<uint8_t>& data);
std::vector<uint8_t> read_file(const std::string& path);

}  // namespace mngtest
