// How many threads a run should use when -j does not say.
#pragma once

// The cores this process may run on: its CPU affinity mask, lowered to the
// cgroup's CPU quota (cpu.max, or cpu.cfs_quota_us under cgroup v1) rounded
// up. At least 1.
unsigned available_cores();

// The cgroup quota "QUOTA PERIOD" (or "max PERIOD") as whole cores rounded
// up; 0 when it sets no limit or cannot be read.
unsigned cores_of_quota(long long quota, long long period);
