// Hands an address to the desktop (xdg-open): the program gets a fixed argument vector and no shell,
// and only https, http and file addresses, and mail drafts built by mailAddress, are passed on.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kessa::Opener {

// Starts "xdg-open <address>" and reaps it in the background. Throws Error for any other kind of
// address, or when the program cannot be started.
void open(const std::string& address);

// "file://" and the absolute path, percent-encoded.
std::string fileAddress(const std::filesystem::path& file);

// "mailto:?body=" and the text percent-encoded: a new mail holding the text.
std::string mailAddress(std::string_view body);

// A mail draft of mailAddress, or an https, http or file address without blanks or control characters.
bool isOpenable(std::string_view address);

}  // namespace kessa::Opener
