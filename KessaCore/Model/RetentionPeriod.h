// How long dictation recordings and meeting sound are kept.
#pragma once

#include <chrono>
#include <optional>

#include "KessaCore/Base/StoredEnum.h"

namespace kessa {

enum class RetentionPeriod { forever, oneDay, oneWeek, twoWeeks, oneMonth, sixMonths, oneYear };

inline constexpr EnumTexts<RetentionPeriod, 7> kRetentionPeriodTexts({{
    {RetentionPeriod::forever, "forever"},
    {RetentionPeriod::oneDay, "oneDay"},
    {RetentionPeriod::oneWeek, "oneWeek"},
    {RetentionPeriod::twoWeeks, "twoWeeks"},
    {RetentionPeriod::oneMonth, "oneMonth"},
    {RetentionPeriod::sixMonths, "sixMonths"},
    {RetentionPeriod::oneYear, "oneYear"},
}});

// Days kept; none for forever (nothing is deleted).
constexpr std::optional<int> days(RetentionPeriod period) {
    switch (period) {
        case RetentionPeriod::forever: return std::nullopt;
        case RetentionPeriod::oneDay: return 1;
        case RetentionPeriod::oneWeek: return 7;
        case RetentionPeriod::twoWeeks: return 14;
        case RetentionPeriod::oneMonth: return 30;
        case RetentionPeriod::sixMonths: return 182;
        case RetentionPeriod::oneYear: return 365;
    }
    return std::nullopt;
}

// Now minus the period's days, or nothing for forever.
inline std::optional<std::chrono::system_clock::time_point> retentionCutoff(
    RetentionPeriod period, std::chrono::system_clock::time_point now) {
    auto d = days(period);
    if (!d) return std::nullopt;
    return now - std::chrono::seconds(static_cast<long long>(*d) * 86'400);
}

}  // namespace kessa
