// What was read around one dictation: the destination application, its page and field, the words
// and names in its window, the selection and clipboard, and the moment, zone and locale.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "KessaCore/Model/AppCatalog.h"

namespace kessa {

struct DictationContext {
    std::optional<AppInfo> app;
    std::optional<std::string> appName;
    std::optional<std::string> url;
    std::optional<std::string> focusedField;
    std::optional<std::string> focusedFieldText;
    std::vector<std::string> screenWords;
    std::vector<std::string> screenNames;
    std::optional<std::string> selectedText;
    std::optional<std::string> clipboardText;
    std::chrono::system_clock::time_point date;
    std::string timeZone;  // an IANA identifier, e.g. "Europe/Paris"
    std::string locale;    // a locale identifier, e.g. "en_US"
    std::optional<std::string> ownerName;

    bool operator==(const DictationContext&) const = default;

    // Only the moment, the user's time zone and locale: what is known without a screen.
    static DictationContext now();
};

// The user's time zone identifier and locale identifier.
std::string currentTimeZoneID();
std::string currentLocaleID();

}  // namespace kessa
