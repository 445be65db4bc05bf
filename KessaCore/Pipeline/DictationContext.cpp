#include "KessaCore/Pipeline/DictationContext.h"

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>

#include "KessaCore/Base/Unicode.h"

namespace kessa {

std::string currentTimeZoneID() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    return unicode::toUtf8(id);
}

std::string currentLocaleID() { return icu::Locale::getDefault().getName(); }

DictationContext DictationContext::now() {
    DictationContext context;
    context.date = std::chrono::system_clock::now();
    context.timeZone = currentTimeZoneID();
    context.locale = currentLocaleID();
    return context;
}

}  // namespace kessa
