// Picks the counting kernels once per process from what the processor offers.
#include "animpress/scroll/shift_kernels.h"

const count_kernels& kernels_best()
{
    static const count_kernels& chosen = [] () -> const count_kernels& {
        if (const count_kernels* k = kernels_avx2())
            return *k;
        if (const count_kernels* k = kernels_sse2())
            return *k;
        return kernels_portable();
    }();
    return chosen;
}
