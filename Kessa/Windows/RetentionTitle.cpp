#include "Kessa/Windows/RetentionTitle.h"

namespace kessa {

QString title(RetentionPeriod period) {
    switch (period) {
        case RetentionPeriod::forever:
            return "Forever";
        case RetentionPeriod::oneDay:
            return "1 day";
        case RetentionPeriod::oneWeek:
            return "1 week";
        case RetentionPeriod::twoWeeks:
            return "2 weeks";
        case RetentionPeriod::oneMonth:
            return "1 month";
        case RetentionPeriod::sixMonths:
            return "6 months";
        case RetentionPeriod::oneYear:
            return "1 year";
    }
    return "Forever";
}

}  // namespace kessa
