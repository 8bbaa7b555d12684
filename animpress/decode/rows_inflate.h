// Inflating one frame's IDAT data into plain pixel rows.
#pragma once
#include <cstdint>
#include <vector>

// Inflates `idat` (one zlib stream of height rows, each a filter byte and
// row_bytes pixel bytes) and leaves the rows in `pixels` without their filter
// bytes. `pixels` is used as the inflate buffer, so its capacity carries over
// from one frame to the next; it grows no further than the stream shows it
// fills, so a header claiming more rows than the data holds costs little
// before it is refused. 0, or -1 after a message.
int rows_inflate(const std::vector<uint8_t>& idat, uint32_t row_bytes, uint32_t height,
                 std::vector<uint8_t>& pixels);

// The same for a reader that has another way with filtered rows: a row whose
// filter is not None is no error here. 0 with the rows in `pixels`; 1 (no
// message, `pixels` undefined) when some row is filtered; -1 after a message.
int rows_inflate_unfiltered(const std::vector<uint8_t>& idat, uint32_t row_bytes, uint32_t height,
                            std::vector<uint8_t>& pixels);
