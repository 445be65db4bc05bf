#include "Kessa/Engines/Install/HubClient.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "KessaCore/Base/Error.h"
#include "KessaCore/Model/LocalModels.h"
#include "KessaCore/Base/Log.h"

namespace kessa {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::atomic<bool> offlineSwitch{false};

void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyHandle {
    CURL* curl = curl_easy_init();
    ~EasyHandle() {
        if (curl) curl_easy_cleanup(curl);
    }
    EasyHandle() = default;
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;
};

void throwIfOffline() {
    if (offlineSwitch.load())
        throw Error("The model hub cannot be reached while downloads are switched off.");
}

// Redirects may only keep to the scheme of the hub's own address, or move up to https.
void configure(CURL* curl, const std::string& address, bool plainHTTPAllowed) {
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, plainHTTPAllowed ? "http,https" : "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, plainHTTPAllowed ? "http,https" : "https");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // A transfer that stalls for a minute counts as interrupted.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
}

long responseCode(CURL* curl) {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

bool isHexDigest(const std::string& text, size_t length) {
    return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c));
           });
}

// A commit or branch name usable as one folder or file name.
bool isPlainName(const std::string& text) {
    if (text.empty() || text == "." || text == "..") return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
    });
}

std::string percentEncodedPath(const std::string& path) {
    std::string out;
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string hexOf(const unsigned char* digest, unsigned length) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// SHA-256 of the file, or the git blob hash (SHA-1 over "blob <size>\0" and the content).
std::string digestOf(const fs::path& file, bool gitBlob) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Error("Kessa could not read the downloaded file " + file.filename().string() + ".");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), gitBlob ? EVP_sha1() : EVP_sha256(), nullptr);
    if (gitBlob) {
        const std::string header = "blob " + std::to_string(fs::file_size(file)) + std::string(1, '\0');
        EVP_DigestUpdate(context.get(), header.data(), header.size());
    }
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() > 0) EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(in.gcount()));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return hexOf(digest, length);
}

size_t appendToString(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Shared by the workers of one snapshot download: the bytes done, the first error, the callback.
class Transfer {
  public:
    Transfer(std::int64_t totalBytes, const HubClient::Progress& progress)
        : total_(totalBytes), progress_(progress) {}

    void add(std::int64_t bytes) {
        std::lock_guard guard(lock_);
        done_ += bytes;
        report();
    }
    void finish() {
        std::lock_guard guard(lock_);
        if (progress_ && reported_ < 1.0) progress_(1.0);
        reported_ = 1.0;
    }
    void fail(std::exception_ptr error) {
        std::lock_guard guard(lock_);
        if (!error_) error_ = error;
        aborted_ = true;
    }
    bool aborted() const { return aborted_.load(); }
    std::exception_ptr error() const {
        std::lock_guard guard(lock_);
        return error_;
    }

  private:
    // Reported fractions never go back, and stop short of 1 until every file is in place.
    void report() {
        if (!progress_ || total_ <= 0) return;
        const double fraction = std::min(0.999, static_cast<double>(done_) / static_cast<double>(total_));
        if (fraction < reported_ + 0.001) return;
        reported_ = fraction;
        progress_(fraction);
    }

    const std::int64_t total_;
    const HubClient::Progress progress_;
    mutable std::mutex lock_;
    std::int64_t done_ = 0;
    double reported_ = 0;
    std::exception_ptr error_;
    std::atomic<bool> aborted_{false};
};

// One request for one file, appending to its partial file.
struct FileDownload {
    CURL* curl;
    std::ofstream& out;
    Transfer& transfer;
    std::int64_t counted;  // bytes of this file the transfer counts as done
    long status = 0;
};

size_t writeDownload(char* data, size_t size, size_t count, void* target) {
    auto& download = *static_cast<FileDownload*>(target);
    if (download.status == 0) curl_easy_getinfo(download.curl, CURLINFO_RESPONSE_CODE, &download.status);
    const size_t bytes = size * count;
    if (download.status >= 300) return bytes;  // an error page is read and dropped
    download.out.write(data, static_cast<std::streamsize>(bytes));
    if (!download.out) return 0;  // disk full: ends the transfer with a write error
    download.counted += static_cast<std::int64_t>(bytes);
    download.transfer.add(static_cast<std::int64_t>(bytes));
    return bytes;
}

int abortWhenFailed(void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(target)->aborted() ? 1 : 0;
}

bool isInterruption(CURLcode code) {
    switch (code) {
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_COULDNT_CONNECT:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_SSL_CONNECT_ERROR:
            return true;
        default:
            return false;
    }
}

std::string relativeLinkTarget(const std::string& name, const std::string& blob) {
    std::string target = "../../";
    for (char c : name)
        if (c == '/') target += "../";
    return target + "blobs/" + blob;
}

void writeText(const fs::path& file, const std::string& text) {
    const fs::path temporary = file.parent_path() / (".tmp-" + file.filename().string());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) throw Error("Kessa could not write " + file.string() + ".");
    }
    std::error_code error;
    fs::rename(temporary, file, error);
    if (error) throw Error("Kessa could not write " + file.string() + ": " + error.message() + ".");
}

const HubClient::RemoteFile* findFile(const HubClient::Revision& revision, const std::string& name) {
    for (const auto& file : revision.files)
        if (file.name == name) return &file;
    return nullptr;
}

}  // namespace

HubClient::HubClient(std::string baseURL, fs::path cacheFolder)
    : baseURL_(std::move(baseURL)), cacheFolder_(std::move(cacheFolder)) {
    while (!baseURL_.empty() && baseURL_.back() == '/') baseURL_.pop_back();
    initialiseCurl();
}

std::string HubClient::baseURL(const std::map<std::string, std::string>& environment) {
    const auto it = environment.find(kHubURLVariable);
    if (it != environment.end() && !it->second.empty()) return it->second;
    return kPublicHubURL;
}

void HubClient::setOffline(bool offline) {
    offlineSwitch.store(offline);
}
bool HubClient::isOffline() {
    return offlineSwitch.load();
}

bool HubClient::isRepositoryID(const std::string& repo) {
    const auto slash = repo.find('/');
    if (slash == std::string::npos || repo.find('/', slash + 1) != std::string::npos) return false;
    return isPlainName(repo.substr(0, slash)) && isPlainName(repo.substr(slash + 1));
}

bool HubClient::isSafeRelativePath(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = std::min(name.find('/', start), name.size());
        const std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

std::string HubClient::url(const std::string& path) const {
    return baseURL_ + path;
}

fs::path HubClient::repositoryFolder(const std::string& repo) const {
    return cacheFolder_ / LocalModels(KessaHome(cacheFolder_), repo).languageModelCacheName();
}

HubClient::Revision HubClient::revision(const std::string& repo, const std::string& revisionName) const {
    if (!isRepositoryID(repo)) throw Error("\"" + repo + "\" is not a model hub repository.");
    if (!isPlainName(revisionName))
        throw Error("\"" + revisionName + "\" is not a revision of " + repo + ".");
    throwIfOffline();
    EasyHandle handle;
    if (!handle.curl) throw Error("Kessa could not start a download.");
    std::string body;
    configure(handle.curl, url("/api/models/" + repo + "/revision/" + revisionName + "?blobs=true"),
              baseURL_.rfind("http://", 0) == 0);
    curl_easy_setopt(handle.curl, CURLOPT_WRITEFUNCTION, appendToString);
    curl_easy_setopt(handle.curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle.curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(64 << 20));
    const CURLcode code = curl_easy_perform(handle.curl);
    if (code != CURLE_OK)
        throw Error("The model hub at " + baseURL_ + " could not be reached: " + curl_easy_strerror(code) +
                    ".");
    const long status = responseCode(handle.curl);
    if (status == 401 || status == 404) throw Error("The model hub has no model " + repo + ".");
    if (status != 200) throw Error("The model hub answered " + std::to_string(status) + " for " + repo + ".");

    return parseRevision(body, repo);
}

HubClient::Revision HubClient::parseRevision(const std::string& body, const std::string& repo) {
    const auto unreadable = [&] {
        return Error("The model hub sent an unreadable file list for " + repo + ".");
    };
    const json answer = json::parse(body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) throw unreadable();
    Revision result;
    const auto sha = answer.find("sha");
    if (sha == answer.end() || !sha->is_string() || !isPlainName(sha->get<std::string>())) throw unreadable();
    result.commit = sha->get<std::string>();
    const auto siblings = answer.find("siblings");
    if (siblings == answer.end() || !siblings->is_array()) throw unreadable();
    for (const auto& sibling : *siblings) {
        if (!sibling.is_object() || !sibling.contains("rfilename") || !sibling["rfilename"].is_string())
            throw unreadable();
        RemoteFile file;
        file.name = sibling["rfilename"].get<std::string>();
        if (!isSafeRelativePath(file.name))
            throw Error("The model hub named a file outside the model's folder: \"" + file.name + "\".");
        if (sibling.contains("size") && sibling["size"].is_number_integer())
            file.bytes = sibling["size"].get<std::int64_t>();
        if (sibling.contains("blobId") && sibling["blobId"].is_string() &&
            isHexDigest(sibling["blobId"].get<std::string>(), 40))
            file.gitSHA1 = sibling["blobId"].get<std::string>();
        if (sibling.contains("lfs") && sibling["lfs"].is_object()) {
            const json& lfs = sibling["lfs"];
            if (lfs.contains("sha256") && lfs["sha256"].is_string() &&
                isHexDigest(lfs["sha256"].get<std::string>(), 64))
                file.sha256 = lfs["sha256"].get<std::string>();
            if (lfs.contains("size") && lfs["size"].is_number_integer())
                file.bytes = lfs["size"].get<std::int64_t>();
        }
        if (file.bytes && *file.bytes < 0) throw unreadable();
        result.files.push_back(std::move(file));
    }
    return result;
}

namespace {

// Fetches one file into the blob store (resuming its partial file), checks it, and links it into the
// snapshot. Throws Error.
void fetchFile(const std::string& fileURL, bool plainHTTPAllowed, const HubClient::RemoteFile& file,
               const fs::path& repository, const fs::path& snapshot, Transfer& transfer) {
    const fs::path blobs = repository / "blobs";
    // Without an announced hash the file is stored under a name of its own until its content hash is known.
    std::string partialName = file.sha256 ? *file.sha256 : file.gitSHA1 ? *file.gitSHA1 : "";
    if (partialName.empty()) {
        partialName = ".unhashed-";
        for (char c : file.name) partialName += (c == '/' ? '-' : c);
    }
    const fs::path partial = blobs / (partialName + ".incomplete");
    std::error_code error;

    const std::optional<std::string> knownBlob = file.sha256 ? file.sha256 : file.gitSHA1;
    bool inPlace = false;
    if (knownBlob) {
        const fs::path blob = blobs / *knownBlob;
        const auto size = fs::file_size(blob, error);
        inPlace = !error && (!file.bytes || static_cast<std::int64_t>(size) == *file.bytes);
        if (inPlace && file.bytes) transfer.add(*file.bytes);
    }

    std::string blobName = knownBlob.value_or("");
    if (!inPlace) {
        std::string lastFailure;
        bool complete = false;
        for (int attempt = 1; attempt <= HubClient::kAttemptsPerFile && !complete; ++attempt) {
            if (transfer.aborted()) return;
            throwIfOffline();
            std::int64_t offset = static_cast<std::int64_t>(fs::file_size(partial, error));
            if (error) offset = 0;
            if (file.bytes && offset > *file.bytes) {
                fs::resize_file(partial, 0, error);
                offset = 0;
            }
            if (file.bytes && offset == *file.bytes) {
                transfer.add(offset);
                complete = true;
                break;
            }
            std::ofstream out(partial, std::ios::binary | std::ios::app);
            if (!out) throw Error("Kessa could not write " + partial.string() + ".");
            transfer.add(offset);
            EasyHandle handle;
            if (!handle.curl) throw Error("Kessa could not start a download.");
            FileDownload download{handle.curl, out, transfer, offset};
            configure(handle.curl, fileURL, plainHTTPAllowed);
            curl_easy_setopt(handle.curl, CURLOPT_WRITEFUNCTION, writeDownload);
            curl_easy_setopt(handle.curl, CURLOPT_WRITEDATA, &download);
            curl_easy_setopt(handle.curl, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(handle.curl, CURLOPT_XFERINFOFUNCTION, abortWhenFailed);
            curl_easy_setopt(handle.curl, CURLOPT_XFERINFODATA, &transfer);
            if (offset > 0)
                curl_easy_setopt(handle.curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(offset));
            const CURLcode code = curl_easy_perform(handle.curl);
            out.close();
            const long status = responseCode(handle.curl);
            if (code == CURLE_ABORTED_BY_CALLBACK && transfer.aborted()) return;
            if (code == CURLE_WRITE_ERROR)
                throw Error("Kessa could not write " + file.name + " to the disk.");
            // The partial file no longer matches, or the server cannot resume: start over.
            if ((code == CURLE_OK && status == 416) || code == CURLE_RANGE_ERROR) {
                fs::resize_file(partial, 0, error);
                transfer.add(-download.counted);
                lastFailure = "the server refused to resume it";
                continue;
            }
            if (code == CURLE_OK && status == 404)
                throw Error("The model hub has no file " + file.name + " in this model.");
            if (code == CURLE_OK && (status < 200 || status >= 300))
                throw Error("The model hub answered " + std::to_string(status) + " for " + file.name + ".");
            if (code == CURLE_OK) {
                complete = true;
                break;
            }
            if (!isInterruption(code))
                throw Error("The download of " + file.name + " failed: " + curl_easy_strerror(code) + ".");
            // What arrived stays in the partial file; the next attempt resumes after it.
            lastFailure = curl_easy_strerror(code);
            transfer.add(-download.counted);
            std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
        }
        if (!complete)
            throw Error("The download of " + file.name + " was interrupted (" + lastFailure + ").");

        const std::int64_t size = static_cast<std::int64_t>(fs::file_size(partial, error));
        if (error || (file.bytes && size != *file.bytes)) {
            fs::remove(partial, error);
            throw Error("The download of " + file.name + " does not have the size the model hub announced.");
        }
        if (knownBlob) {
            if (digestOf(partial, !file.sha256) != *knownBlob) {
                fs::remove(partial, error);
                throw Error("The download of " + file.name +
                            " is damaged: its hash does not match the model hub's.");
            }
        } else {
            blobName = digestOf(partial, false);
        }
        fs::rename(partial, blobs / blobName, error);
        if (error) throw Error("Kessa could not store " + file.name + ": " + error.message() + ".");
    }

    const fs::path link = snapshot / file.name;
    fs::create_directories(link.parent_path(), error);
    fs::remove(link, error);
    fs::create_symlink(relativeLinkTarget(file.name, blobName), link, error);
    if (error)
        throw Error("Kessa could not link " + file.name + " into the model folder: " + error.message() + ".");
}

}  // namespace

std::pair<fs::path, fs::path> HubClient::prepare(const std::string& repo, const Revision& listing) const {
    const fs::path repository = repositoryFolder(repo);
    const fs::path snapshot = repository / "snapshots" / listing.commit;
    std::error_code error;
    fs::create_directories(repository / "blobs", error);
    if (!error) fs::create_directories(snapshot, error);
    if (!error) fs::create_directories(repository / "refs", error);
    if (error)
        throw Error("Kessa could not create the model folder " + repository.string() + ": " +
                    error.message() + ".");
    return {repository, snapshot};
}

void HubClient::fetchAll(const std::string& repo, const std::string& revisionName, const Revision& listing,
                         const std::vector<const RemoteFile*>& wanted, std::int64_t done, std::int64_t total,
                         const Progress& progress) const {
    // Plain names, not structured bindings: clang 14 does not let the workers' lambda capture those.
    const auto folders = prepare(repo, listing);
    const fs::path& repository = folders.first;
    const fs::path& snapshot = folders.second;
    const bool plainHTTPAllowed = baseURL_.rfind("http://", 0) == 0;
    Transfer transfer(total, progress);
    if (done) transfer.add(done);
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i = next++; i < wanted.size() && !transfer.aborted(); i = next++) {
            try {
                const std::string fileURL =
                    url("/" + repo + "/resolve/" + listing.commit + "/" + percentEncodedPath(wanted[i]->name));
                fetchFile(fileURL, plainHTTPAllowed, *wanted[i], repository, snapshot, transfer);
            } catch (...) {
                transfer.fail(std::current_exception());
            }
        }
    };
    std::vector<std::thread> workers;
    const size_t count = std::min<size_t>(kMaxConcurrentDownloads, wanted.size());
    for (size_t i = 0; i < count; ++i) workers.emplace_back(work);
    for (auto& worker : workers) worker.join();
    if (const auto failure = transfer.error()) std::rethrow_exception(failure);

    if (revisionName != listing.commit) writeText(repository / "refs" / revisionName, listing.commit);
    transfer.finish();
}

fs::path HubClient::downloadFiles(const std::string& repo, const std::string& revisionName,
                                  const std::vector<std::string>& names, const Progress& progress) const {
    const Revision listing = revision(repo, revisionName);
    std::vector<const RemoteFile*> wanted;
    std::int64_t totalBytes = 0;
    for (const auto& name : names) {
        const auto* file = findFile(listing, name);
        if (!file) throw Error("The model hub has no file " + name + " in " + repo + ".");
        wanted.push_back(file);
        totalBytes += file->bytes.value_or(0);
    }
    fetchAll(repo, revisionName, listing, wanted, 0, totalBytes, progress);
    return prepare(repo, listing).second;
}

fs::path HubClient::downloadLanguageModel(const std::string& repo, const std::string& revisionName,
                                          const Progress& progress) const {
    const Revision listing = revision(repo, revisionName);
    const auto [repository, snapshot] = prepare(repo, listing);
    const bool plainHTTPAllowed = baseURL_.rfind("http://", 0) == 0;

    std::vector<const RemoteFile*> wanted;
    for (const char* name : {"config.json", "tokenizer.json", "tokenizer_config.json", "chat_template.jinja",
                             "generation_config.json"})
        if (const auto* file = findFile(listing, name)) wanted.push_back(file);

    std::int64_t totalBytes = 0;
    const auto* index = findFile(listing, "model.safetensors.index.json");
    std::vector<const RemoteFile*> shards;
    if (index) {
        // The index names the shards; it is small and fetched on its own first.
        Transfer indexTransfer(0, nullptr);
        fetchFile(url("/" + repo + "/resolve/" + listing.commit + "/" + percentEncodedPath(index->name)),
                  plainHTTPAllowed, *index, repository, snapshot, indexTransfer);
        const json map = json::parse(std::ifstream(snapshot / index->name), nullptr, false);
        std::set<std::string> names;
        if (map.is_object() && map.contains("weight_map") && map["weight_map"].is_object()) {
            for (const auto& [tensor, shard] : map["weight_map"].items()) {
                if (!shard.is_string()) continue;
                const std::string name = shard.get<std::string>();
                if (!isSafeRelativePath(name))
                    throw Error("The model's weight index names a file outside the model's folder: \"" +
                                name + "\".");
                names.insert(name);
            }
        }
        for (const auto& name : names)
            if (const auto* file = findFile(listing, name)) shards.push_back(file);
        totalBytes += index->bytes.value_or(0);
    } else if (const auto* weights = findFile(listing, "model.safetensors")) {
        wanted.push_back(weights);
    }
    wanted.insert(wanted.end(), shards.begin(), shards.end());
    for (const auto* file : wanted) totalBytes += file->bytes.value_or(0);

    fetchAll(repo, revisionName, listing, wanted, index ? index->bytes.value_or(0) : 0, totalBytes, progress);
    return snapshot;
}

}  // namespace kessa
