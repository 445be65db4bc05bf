// "--install-models": installs the models of the data folder and prints one line per progress report.
#pragma once

#include <cstdio>
#include <map>
#include <string>

namespace kessa {

// One progress line: the step, a blank, the percentage (cut toward zero) right-aligned in three, "%".
std::string progressLine(const std::string& step, double fraction);

// Runs the installation with the process's data folder and returns the exit code (0 or 1).
int installModels(const std::map<std::string, std::string>& environment, std::FILE* out);

}  // namespace kessa
