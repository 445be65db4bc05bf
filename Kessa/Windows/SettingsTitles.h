// The display titles of the retention periods and the recorder styles, shared by the settings pages.
#pragma once

#include <QString>

#include "KessaCore/Model/RetentionPeriod.h"
#include "KessaCore/Model/Settings.h"

namespace kessa {

QString title(RetentionPeriod period);
QString title(RecorderStyle style);

inline constexpr RetentionPeriod kAllRetentionPeriods[] = {
    RetentionPeriod::forever,  RetentionPeriod::oneDay,   RetentionPeriod::oneWeek,
    RetentionPeriod::twoWeeks, RetentionPeriod::oneMonth, RetentionPeriod::sixMonths,
    RetentionPeriod::oneYear};
inline constexpr RecorderStyle kAllRecorderStyles[] = {RecorderStyle::classic, RecorderStyle::mini,
                                                       RecorderStyle::none};

}  // namespace kessa
