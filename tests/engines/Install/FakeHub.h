// A model hub on 127.0.0.1 (an OS-chosen port) serving one small repository, with switches for the
// faults a real network shows. It answers a bounded number of requests and stops when destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace kessa::test {

std::string sha256Hex(const std::string& bytes);
std::string gitBlobHex(const std::string& bytes);

class FakeHub {
  public:
    struct File {
        File(std::string bytes = {}, bool isLarge = true) : content(std::move(bytes)), large(isLarge) {}
        std::string content;
        bool large = true;  // listed with an "lfs" entry (sha256), else with a git blob id
        std::optional<std::int64_t> announcedBytes;  // overrides the listed size
        std::optional<std::string> announcedHash;    // overrides the listed hash
    };

    static constexpr const char* kCommit = "0123456789abcdef0123456789abcdef01234567";

    explicit FakeHub(std::string repo);
    ~FakeHub();
    FakeHub(const FakeHub&) = delete;
    FakeHub& operator=(const FakeHub&) = delete;

    std::string url() const;
    const std::string& repo() const { return repo_; }

    // The repository's files (set before the client runs).
    std::map<std::string, File> files;
    // Further repositories on the same hub, by name, with their files.
    std::map<std::string, std::map<std::string, File>> otherRepositories;
    // Names listed but not served (404), or listed only (never part of files).
    std::set<std::string> notServed;
    std::vector<std::string> extraListedNames;
    // Per file: how many requests end with the connection dropped halfway.
    std::map<std::string, int> dropsLeft;
    // Whether range requests are ignored (a whole 200 answer every time).
    bool ignoreRanges = false;
    // Each file answer waits this long first, so overlapping transfers can be counted.
    int delayMilliseconds = 0;

    // A small model: config, tokenizer files and one weights file.
    void addSingleFileModel(std::size_t weightBytes = 200000);
    // A neural speech model in another repository of this hub: its configuration and a weights file
    // whose container opens (it holds none of the model's tensors, so it does not load).
    void addSpeechModel(const std::string& repo, std::size_t weightBytes = 300000);
    // An index and `shards` weight files.
    void addShardedModel(int shards, std::size_t shardBytes = 20000);

    int requests() const { return requests_.load(); }
    int mostAtOnce() const { return mostAtOnce_.load(); }
    std::vector<std::string> rangesAsked(const std::string& file) const;

  private:
    std::string listing(const std::string& repo) const;
    // The files of a repository this hub serves, or null.
    const std::map<std::string, File>* filesOf(const std::string& repo) const;

    std::string repo_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;
    std::atomic<int> requests_{0};
    std::atomic<int> active_{0};
    std::atomic<int> mostAtOnce_{0};
    mutable std::mutex lock_;
    std::map<std::string, std::vector<std::string>> ranges_;
};

// A fake Debian PocketSphinx model tree: the acoustic folder, the n-gram model and the dictionary.
void writeFakeDebianModels(const std::string& folder);

}  // namespace kessa::test
