// animexpand's failure lines about files: unlike animpress's fixed "IO error",
// they name the file and give the system's reason, since a user who expands
// into a folder or a pipe needs to know which end failed and why.
#pragma once
#include <string>

// "Cannot read PATH: reason" (strerror of `error`).
void read_failed(const std::string& path, int error);

// "Cannot write PATH: reason"; "-" is standard output.
void write_failed(const std::string& path, int error);

// "Cannot write PATH: why", for a refusal that is no system error.
void write_refused(const std::string& path, const char* why);
