// Diagnostics as plain sentences to the system journal (and stderr in development).
// Never pass dictated text, screen text or clipboard content.
#pragma once

#include <functional>
#include <string>

namespace kessa {

void log(const std::string& line);

// Replaces where log lines go (tests capture them); an empty function restores the default.
using LogSink = std::function<void(const std::string&)>;
void setLogSink(LogSink sink);

}  // namespace kessa
