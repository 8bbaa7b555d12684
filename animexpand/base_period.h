// The base period of an animation: the longest time that every picture's
// duration is a whole number of, so that repeating each picture
// duration / period times at one rate keeps every picture's time.
#pragma once
#include <cstdint>
#include <string>

// Takes one more picture's duration (in ticks) into `period` (0 before the
// first; pictures of no duration do not count).
void period_add(uint64_t& period, uint64_t duration);

// How many frames at the base rate a picture of `duration` becomes: at least
// one, so that a picture of no duration is still seen.
uint64_t period_repeats(uint64_t period, uint64_t duration);

// The rate of frames of one period each, as ffmpeg's "-framerate" takes it
// ("30/1"); at 0 ticks per second the ticks are milliseconds.
std::string period_rate(uint64_t period, uint32_t ticks_per_second);
