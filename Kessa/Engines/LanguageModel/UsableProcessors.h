// How many processors this process may keep busy: the CPUs its affinity mask allows (taskset, a cpuset),
// lowered to its control group's CPU quota when one is set (a container given fewer CPUs). The count
// of online CPUs says neither.
#pragma once

#include <filesystem>

namespace kessa {

// At least 1.
int usableProcessors();

// The tightest CPU quota that the control groups of the process and their ancestors set, in whole
// processors rounded up, or 0 when none is set. cgroup v2 ("cpu.max") and v1 ("cpu.cfs_quota_us" over
// "cpu.cfs_period_us") both count. `mountInfo` and `groups` are /proc/self/mountinfo and
// /proc/self/cgroup, or files of the same form.
int cgroupProcessorLimit(const std::filesystem::path& mountInfo, const std::filesystem::path& groups);

}  // namespace kessa
