// A client of the public model hub: fetches one revision of a model repository into a local cache
// in the hub's own layout (blobs, snapshot links, refs). Downloads are checked against the size and
// hash the hub announces, resume from their partial files, and never count as complete until moved
// into place. Sends no token and no user agent. Honours the process-wide offline switch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kessa {

class HubClient {
  public:
    static constexpr const char* kPublicHubURL = "https://huggingface.co";
    static constexpr const char* kHubURLVariable = "KESSA_HUB_URL";
    static constexpr int kMaxConcurrentDownloads = 8;
    // Attempts per file before an interrupted transfer is an error; each retry resumes.
    static constexpr int kAttemptsPerFile = 4;

    // One file of a repository revision as the hub lists it.
    struct RemoteFile {
        std::string name;                    // relative path inside the repository
        std::optional<std::int64_t> bytes;   // announced size
        std::optional<std::string> sha256;   // large files: content hash
        std::optional<std::string> gitSHA1;  // small files: git blob hash
    };
    struct Revision {
        std::string commit;  // the revision's commit hash, the snapshot folder's name
        std::vector<RemoteFile> files;
    };

    using Progress = std::function<void(double fraction)>;

    // cacheFolder: the folder that holds "models--<namespace>--<name>" folders.
    HubClient(std::string baseURL, std::filesystem::path cacheFolder);

    // The hub's base address: KESSA_HUB_URL when set and not empty, else the public hub.
    static std::string baseURL(const std::map<std::string, std::string>& environment);

    // While on, every request throws instead of reaching the network. One switch for the process.
    static void setOffline(bool offline);
    static bool isOffline();

    // "namespace/name" with two plain, non-empty parts.
    static bool isRepositoryID(const std::string& repo);
    // A relative path of plain parts that stays inside the folder it is joined to.
    static bool isSafeRelativePath(const std::string& name);

    // The revision's commit and file list. Throws Error.
    Revision revision(const std::string& repo, const std::string& revision) const;
    // The hub's answer about a revision of repo read as its commit and file list. Throws Error.
    static Revision parseRevision(const std::string& body, const std::string& repo);

    // Fetches the language model's files at a revision and returns its snapshot folder. The files are
    // the model's configuration, tokenizer and weights (a single file, or an index and its shards).
    // Progress runs from 0 to 1 over the bytes to fetch; it may be called from any thread, one call at
    // a time. Throws Error naming what went wrong.
    std::filesystem::path downloadLanguageModel(const std::string& repo, const std::string& revision,
                                                const Progress& progress) const;

    // Fetches exactly these files of a revision (each must be listed) and returns its snapshot folder;
    // progress and errors as for downloadLanguageModel.
    std::filesystem::path downloadFiles(const std::string& repo, const std::string& revision,
                                        const std::vector<std::string>& names, const Progress& progress) const;

    // The repository folder in the cache, "models--" + repo with "/" as "--".
    std::filesystem::path repositoryFolder(const std::string& repo) const;

  private:
    std::string url(const std::string& path) const;
    // The repository and snapshot folders for a listed revision, created.
    std::pair<std::filesystem::path, std::filesystem::path> prepare(const std::string& repo,
                                                                    const Revision& listing) const;
    // Fetches the files side by side into the snapshot, with `done` bytes already counted of `total`.
    void fetchAll(const std::string& repo, const std::string& revisionName, const Revision& listing,
                  const std::vector<const RemoteFile*>& wanted, std::int64_t done, std::int64_t total,
                  const Progress& progress) const;

    std::string baseURL_;
    std::filesystem::path cacheFolder_;
};

}  // namespace kessa
