// The display titles of the recorder styles (the retention periods' are in RetentionTitle.h), shared by the settings pages.
#pragma once

#include <QString>

#include "Kessa/Windows/RetentionTitle.h"
#include "KessaCore/Model/RetentionPeriod.h"
#include "KessaCore/Model/Settings.h"

namespace kessa {

QString title(RecorderStyle style);

inline constexpr RetentionPeriod kAllRetentionPeriods[] = {
    RetentionPeriod::forever,  RetentionPeriod::oneDay,   RetentionPeriod::oneWeek,
    RetentionPeriod::twoWeeks, RetentionPeriod::oneMonth, RetentionPeriod::sixMonths,
    RetentionPeriod::oneYear};
inline constexpr RecorderStyle kAllRecorderStyles[] = {RecorderStyle::classic, RecorderStyle::mini,
                                                       RecorderStyle::none};

}  // namespace kessa
