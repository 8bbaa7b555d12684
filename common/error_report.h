// The one-line error reporters of animpress. Each writes one line to standard
// error and returns; the function that meets a failure calls one of them.
#pragma once

void io_error();
void low_memory();
void error_message(const char* text);
void internal_error(int line);
