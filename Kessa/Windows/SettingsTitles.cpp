#include "Kessa/Windows/SettingsTitles.h"

namespace kessa {

QString title(RetentionPeriod period) {
    switch (period) {
        case RetentionPeriod::forever:
            return QStringLiteral("Forever");
        case RetentionPeriod::oneDay:
            return QStringLiteral("1 day");
        case RetentionPeriod::oneWeek:
            return QStringLiteral("1 week");
        case RetentionPeriod::twoWeeks:
            return QStringLiteral("2 weeks");
        case RetentionPeriod::oneMonth:
            return QStringLiteral("1 month");
        case RetentionPeriod::sixMonths:
            return QStringLiteral("6 months");
        case RetentionPeriod::oneYear:
            return QStringLiteral("1 year");
    }
    return {};
}

QString title(RecorderStyle style) {
    switch (style) {
        case RecorderStyle::classic:
            return QStringLiteral("Classic");
        case RecorderStyle::mini:
            return QStringLiteral("Mini");
        case RecorderStyle::none:
            return QStringLiteral("None");
    }
    return {};
}

}  // namespace kessa
