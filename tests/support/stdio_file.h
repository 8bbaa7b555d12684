// stdio streams for tests that drive the passes directly: a temporary file
// holding given bytes, and what has been written to a stream so far.
#pragma once
#include <cstdio>
#include <memory>

#include "common/file_closer.h"
#include "tests/support/mng_builder.h"

namespace mngtest {

using ::file_closer;
using ::file_ptr;

// A temporary file holding `data`, positioned at its start.
file_ptr memory_input(const bytes& data);

// Everything in the stream, read from its start; leaves it positioned at the
// end so that writing can go on.
bytes file_contents(std::FILE* f);

}  // namespace mngtest
