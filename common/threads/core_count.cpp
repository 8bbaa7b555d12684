#include "common/threads/core_count.h"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace {

// Cores the affinity mask allows; 0 when it cannot be read.
unsigned affinity_cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    const int count = CPU_COUNT(&set);
    return count > 0 ? unsigned(count) : 0;
}

// The quota of cgroup v2 (the process's cgroup is mounted at the root in a
// container) or of cgroup v1; 0 without one.
unsigned quota_cores()
{
    if (std::FILE* f = std::fopen("/sys/fs/cgroup/cpu.max", "r")) {
        char quota[32] = {};
        long long period = 0;
        const int got = std::fscanf(f, "%31s %lld", quota, &period);
        std::fclose(f);
        if (got == 2) {
            long long value = 0;
            if (std::sscanf(quota, "%lld", &value) != 1)
                return 0;  // "max": no limit
            return cores_of_quota(value, period);
        }
    }
    long long quota = 0;
    long long period = 0;
    if (std::FILE* f = std::fopen("/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "r")) {
        if (std::fscanf(f, "%lld", &quota) != 1)
            quota = 0;
        std::fclose(f);
    }
    if (std::FILE* f = std::fopen("/sys/fs/cgroup/cpu/cpu.cfs_period_us", "r")) {
        if (std::fscanf(f, "%lld", &period) != 1)
            period = 0;
        std::fclose(f);
    }
    return cores_of_quota(quota, period);
}

}  // namespace

unsigned cores_of_quota(long long quota, long long period)
{
    if (quota <= 0 || period <= 0)
        return 0;
    const long long cores = quota / period + (quota % period != 0 ? 1 : 0);
    return unsigned(std::min<long long>(cores, 1 << 20));
}

unsigned available_cores()
{
    unsigned cores = affinity_cores();
    if (cores == 0)
        cores = std::thread::hardware_concurrency();
    const unsigned quota = quota_cores();
    if (quota != 0 && (cores == 0 || quota < cores))
        cores = quota;
    return std::max(cores, 1u);
}
