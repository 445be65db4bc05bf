// An Error that a failed system call caused, with its errno, so that a caller can tell a full disk
// from other failures; what() stays the user's sentence.
#pragma once

#include <cerrno>
#include <exception>
#include <string>

#include "KessaCore/Base/Error.h"

namespace kessa {

class SystemError : public Error {
  public:
    SystemError(const std::string& description, int code) : Error(description), code_(code) {}
    int code() const noexcept { return code_; }
    // Nothing more fits on the disk (or in the user's quota there).
    static bool isDiskFull(int code) noexcept { return code == ENOSPC || code == EDQUOT; }
    // Any exception: a SystemError of a full disk.
    static bool diskFull(const std::exception& error) noexcept {
        const auto* system = dynamic_cast<const SystemError*>(&error);
        return system && isDiskFull(system->code_);
    }

  private:
    int code_ = 0;
};

}  // namespace kessa
