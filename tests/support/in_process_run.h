// animpress's entry run inside the test process (so the sanitizers see every
// path), on a FROM_FILE and a TO_FILE that already holds `old_output`.
#pragma once
#include <string>
#include <vector>

#include "tests/support/mng_builder.h"

namespace mngtest {

struct in_process_outcome {
    int status = -1;
    std::string out;
    std::string err;
    bytes output;                 // TO_FILE afterwards
    bool only_two_files = false;  // nothing but FROM_FILE and TO_FILE in the folder
};

in_process_outcome animpress_in_process(const bytes& input, const std::vector<std::string>& options,
                                        const bytes& old_output);

}  // namespace mngtest
