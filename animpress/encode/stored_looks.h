// Sprites over a still background, as a whole file of its own: the first
// frame is object 1 and the background image of every subframe (framing mode
// 4 from the start), each later frame's pixels that differ from it are cut
// into connected parts, and a part that comes back often enough to repay it
// is stored once as a small object of its own palette (entry 0 transparent)
// and shown again by MOVE and SHOW. What is left of a frame goes as one
// one-time object of the same kind. -z keeps this form only where the whole
// file comes out smaller than its usual output.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

// Reads the stream in `in` from its start (twice) and builds the looks form
// in `out`, at deflate effort `effort`. 1 when the form does not apply (not
// one palette for every frame, a chunk other than the frames' own, a palette
// of 256 entries, more than `limit` bytes of output, or no room): `out` is
// then empty and nothing was printed. 0 when `out` holds the file.
int stored_looks_encode(std::FILE* in, int effort, uint64_t limit, std::vector<uint8_t>& out);
