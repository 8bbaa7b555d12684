// One animexpand run: reads FROM_FILE, plays it and writes its pictures in
// the form the options ask for. On failure it prints one line, leaves
// TO_FILE as it was and returns 1.
#pragma once

int animexpand_main(int argc, const char* const* argv);
