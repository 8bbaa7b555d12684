/*
 * Folds picture durations into their greatest common divisor, then derives repeat counts and a
 * reduced frame rate from it.
 */
#include "animexpand/base_period.h"

#include <numeric>

void period_add(uint64_t& period, uint64_t duration)
{
    // gcd(0, d) is d, so the first nonzero duration becomes the period.
    if (duration != 0)
        period = std::gcd(period, duration);
}

uint64_t period_repeats(uint64_t period, uint64_t duration)
{
    if (period == 0 || duration < period)
        return 1;
    return duration / period;
}

std::string period_rate(uint64_t period, uint32_t ticks_per_second)
{
    const uint64_t per_second = ticks_per_second == 0 ? 1000 : ticks_per_second;
    const uint64_t each = period == 0 ? 1 : period;
    // Durations 40 and 60 at 1000 ticks: period 20, rate "50/1".
    const uint64_t common = std::gcd(per_second, each);
    return std::to_string(per_second / common) + "/" + std::to_string(each / common);
}
