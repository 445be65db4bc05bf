#include "KessaCore/Model/AppIdentity.h"

namespace kessa {

AppIdentity AppIdentity::current() {
#ifdef KESSA_APP_ID
    return forIdentifier(std::string_view(KESSA_APP_ID));
#else
    return forIdentifier(std::nullopt);
#endif
}

AppIdentity AppIdentity::forIdentifier(std::optional<std::string_view> identifier) {
    if (identifier && identifier->ends_with(".dev")) return development;
    return production;
}

std::string AppIdentity::displayName() const { return value_ == development ? "Kessa Dev" : "Kessa"; }

std::string AppIdentity::formerName() const { return value_ == development ? "Pelto Dev" : "Pelto"; }

}  // namespace kessa
