// The one error type the program throws: what() is the full English sentence shown to the user.
#pragma once

#include <stdexcept>
#include <string>

namespace kessa {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& description) : std::runtime_error(description) {}
    const char* description() const noexcept { return what(); }
};

}  // namespace kessa
