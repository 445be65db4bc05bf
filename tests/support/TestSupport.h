// Shared fixtures: a private temporary folder per test, file helpers, and captured log lines.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kessa::test {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::string& content);
// The permission bits of a file or folder (for example 0600).
unsigned fileMode(const std::filesystem::path& path);

// A file's inode and modification time: equal stamps mean the file was not written again.
struct FileStamp {
    unsigned long long inode = 0;
    long long seconds = 0;
    long long nanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};
// All zero when the file cannot be read.
FileStamp stamp(const std::filesystem::path& file);

// Collects every log line while alive.
class CapturedLog {
public:
    CapturedLog();
    ~CapturedLog();
    std::vector<std::string> lines() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Runs body in a forked child that then leaves through exit(0), so exit handlers run. Returns what
// body wrote to the descriptor it is given, and the child's wait status.
struct ChildRun {
    std::string output;
    int status = -1;
};
ChildRun inChild(const std::function<void(int out)>& body);
void writeAll(int out, const std::string& text);

}  // namespace kessa::test
