// Stored enumerations are written as fixed texts. One table per enumeration maps both ways;
// parsing is exact and case-sensitive, and an unknown text yields nothing.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kessa {

template <typename E, size_t N>
class EnumTexts {
public:
    constexpr explicit EnumTexts(std::array<std::pair<E, std::string_view>, N> entries) : entries_(entries) {}

    constexpr std::string_view text(E value) const {
        for (const auto& [v, t] : entries_)
            if (v == value) return t;
        return {};
    }
    constexpr std::optional<E> parse(std::string_view text) const {
        for (const auto& [v, t] : entries_)
            if (t == text) return v;
        return std::nullopt;
    }
    // The cases in declaration order.
    std::vector<E> allCases() const {
        std::vector<E> cases;
        for (const auto& entry : entries_) cases.push_back(entry.first);
        return cases;
    }

private:
    std::array<std::pair<E, std::string_view>, N> entries_;
};

}  // namespace kessa
