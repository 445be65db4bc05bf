// Production or development build, told by the application identifier fixed at build time.
// The two keep separate data folders and show different names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kessa {

class AppIdentity {
public:
    enum Value { production, development };

    constexpr AppIdentity(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // The identity of this build, from its application identifier.
    static AppIdentity current();
    // development when the identifier ends in ".dev"; production otherwise and when there is none.
    static AppIdentity forIdentifier(std::optional<std::string_view> identifier);

    std::string displayName() const;
    // The product's former name, whose data folder is taken over once.
    std::string formerName() const;

private:
    Value value_;
};

}  // namespace kessa
