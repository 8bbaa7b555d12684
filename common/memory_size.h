// The most memory this machine can give one process, for a buffer whose size
// the input only declares: asking for more can never succeed.
#pragma once
#include <cstdint>

// Physical memory plus swap, in bytes; 0 when the system does not say.
uint64_t memory_size();
