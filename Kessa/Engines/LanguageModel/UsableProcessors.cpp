#include "Kessa/Engines/LanguageModel/UsableProcessors.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kessa {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator)) parts.push_back(part);
    return parts;
}

// The first line of a small file, or "" when it cannot be read.
std::string firstLine(const fs::path& file) {
    std::ifstream stream(file);
    std::string line;
    std::getline(stream, line);
    return line;
}

bool parseNumber(const std::string& text, double& value) {
    try {
        size_t used = 0;
        value = std::stod(text, &used);
        return used == text.size() && std::isfinite(value);
    } catch (const std::exception&) {
        return false;
    }
}

// The quota set in one group's folder, in processors; 0 for none.
double quotaIn(const fs::path& folder, bool version2) {
    double quota = 0, period = 0;
    if (version2) {
        // "max 100000" or "<quota> <period>"
        const auto fields = split(firstLine(folder / "cpu.max"), ' ');
        if (fields.size() != 2 || !parseNumber(fields[0], quota) || !parseNumber(fields[1], period)) return 0;
    } else if (!parseNumber(firstLine(folder / "cpu.cfs_quota_us"), quota) ||
               !parseNumber(firstLine(folder / "cpu.cfs_period_us"), period)) {
        return 0;
    }
    return quota > 0 && period > 0 ? quota / period : 0;  // v1 writes -1 for none
}

struct Hierarchy {
    fs::path mountPoint;
    std::string root;  // the group the mount shows at its mount point
    bool version2 = false;
};

// The hierarchies that carry the CPU controller, by their mount-table entries: v2, and v1's "cpu".
std::vector<Hierarchy> cpuHierarchies(const fs::path& mountInfo) {
    std::vector<Hierarchy> found;
    std::ifstream stream(mountInfo);
    std::string line;
    while (std::getline(stream, line)) {
        // "id parent major:minor root mount-point options [optional…] - type source super-options"
        const auto fields = split(line, ' ');
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4) continue;
        const std::string& type = dash[1];
        const auto options = split(dash[3], ',');
        if (type == "cgroup2")
            found.push_back({fields[4], fields[3], true});
        else if (type == "cgroup" && std::find(options.begin(), options.end(), "cpu") != options.end())
            found.push_back({fields[4], fields[3], false});
    }
    return found;
}

}  // namespace

int cgroupProcessorLimit(const fs::path& mountInfo, const fs::path& groups) {
    // "hierarchy-id:controllers:path", with "0::path" for v2.
    std::string v2Path, v1Path;
    bool hasV2 = false, hasV1 = false;
    {
        std::ifstream stream(groups);
        std::string line;
        while (std::getline(stream, line)) {
            const size_t first = line.find(':'), second = line.find(':', first + 1);
            if (first == std::string::npos || second == std::string::npos) continue;
            const std::string controllers = line.substr(first + 1, second - first - 1);
            const std::string path = line.substr(second + 1);
            if (line.compare(0, first, "0") == 0 && controllers.empty()) {
                hasV2 = true;
                v2Path = path;
            }
            const auto names = split(controllers, ',');
            if (std::find(names.begin(), names.end(), "cpu") != names.end()) {
                hasV1 = true;
                v1Path = path;
            }
        }
    }
    double tightest = 0;
    for (const Hierarchy& hierarchy : cpuHierarchies(mountInfo)) {
        if (hierarchy.version2 ? !hasV2 : !hasV1) continue;
        std::string path = hierarchy.version2 ? v2Path : v1Path;
        // The group as seen below the mount point; a mount of a group's own folder shows it at the top.
        const std::string& root = hierarchy.root;
        if (root != "/" && path.compare(0, root.size(), root) == 0 &&
            (path.size() == root.size() || path[root.size()] == '/'))
            path = path.substr(root.size());
        const fs::path below = fs::path(path).relative_path();
        fs::path folder = below.empty() ? hierarchy.mountPoint : hierarchy.mountPoint / below;
        // A quota on any ancestor limits the group too; nothing above the mount point is visible.
        for (;;) {
            const double quota = quotaIn(folder, hierarchy.version2);
            if (quota > 0 && (tightest == 0 || quota < tightest)) tightest = quota;
            if (folder == hierarchy.mountPoint || !folder.has_parent_path() || folder.parent_path() == folder)
                break;
            folder = folder.parent_path();
        }
    }
    return tightest > 0 ? std::max(1, int(std::ceil(tightest - 1e-9))) : 0;
}

int usableProcessors() {
    int count = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
    if (count <= 0) count = int(std::max(1u, std::thread::hardware_concurrency()));
    const int quota = cgroupProcessorLimit("/proc/self/mountinfo", "/proc/self/cgroup");
    if (quota > 0) count = std::min(count, quota);
    return std::max(1, count);
}

}  // namespace kessa
