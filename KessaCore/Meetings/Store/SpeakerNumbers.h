// Speaker numbers for the "others" lines of one meeting, as speaker finding hands them to the store.
#pragma once

#include <cstdint>
#include <map>

namespace kessa::Speakers {

struct Assignment {
    // Speech row id to speaker number; numbers run from 0 to count - 1.
    std::map<std::int64_t, std::int64_t> lines;
    std::int64_t count = 0;

    bool operator==(const Assignment&) const = default;
};

}  // namespace kessa::Speakers
