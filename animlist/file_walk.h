// Walks the chunks of a file by the file's size and prints one line per chunk.
#pragma once

// 0 when every chunk was read and the chunks use up exactly the file's size;
// -1 on any failure. Prints nothing but the chunk lines: the caller reports.
int file_list(const char* name);
