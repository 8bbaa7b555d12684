// A zlib stream of large rows made of slices deflated at once, each primed
// with the 32 KiB before it and ended on a byte boundary, as parallel gzip
// tools make theirs. It is a valid stream of the rows, within a few bytes a
// slice of what one deflate call makes, but not the same bytes: -z uses it
// only to rank a frame's forms, never for what it writes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Rows are cut into slices of about this size, all of one length (the last
// takes the remainder): the slowest slice sets the time.
constexpr size_t deflate_slice_bytes = size_t(1) << 16;

// How many slices `bytes` of rows are cut into: the nearest whole number of
// deflate_slice_bytes, at least 1.
size_t deflate_slices(size_t bytes);

// The stream of `in` at zlib `level` into out, its slices on the worker
// pool. The bytes depend on `in` and `level` only, not on the threads.
// 0, or -1 after "Low memory".
int sliced_deflate(int level, const std::vector<uint8_t>& in, std::vector<uint8_t>& out);
