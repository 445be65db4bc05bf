// The display titles of the retention periods, shared by the pages that pick one.
#pragma once

#include <QString>

#include "KessaCore/Model/RetentionPeriod.h"

namespace kessa {

// "Forever", "1 day", "1 week", "2 weeks", "1 month", "6 months", "1 year".
QString title(RetentionPeriod period);

}  // namespace kessa
