#include "engines/Install/FakeHub.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <random>

#include "KessaCore/Model/LocalModels.h"
#include "support/TestSupport.h"

namespace kessa::test {

namespace {

constexpr int kMaxRequests = 2000;

std::string digest(const EVP_MD* kind, const std::string& prefix, const std::string& bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, kind, nullptr);
    EVP_DigestUpdate(context, prefix.data(), prefix.size());
    EVP_DigestUpdate(context, bytes.data(), bytes.size());
    EVP_DigestFinal_ex(context, out, &length);
    EVP_MD_CTX_free(context);
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        text += hex[out[i] >> 4];
        text += hex[out[i] & 15];
    }
    return text;
}

std::string randomBytes(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(generator() & 0xff);
    return bytes;
}

// A safetensors file of `count` bytes holding one byte tensor of random bytes: a weights file whose
// container opens, though it holds none of a model's tensors.
std::string safetensorsBytes(std::size_t count, unsigned seed) {
    std::string header;
    std::size_t data = 0;
    for (std::size_t guess = count; guess > 0;) {
        header = R"({"w":{"dtype":"U8","shape":[)" + std::to_string(guess) + R"(],"data_offsets":[0,)" +
                 std::to_string(guess) + "]}}";
        header.resize((header.size() + 7) / 8 * 8, ' ');
        data = count > 8 + header.size() ? count - 8 - header.size() : 1;
        if (data == guess) break;
        guess = data;
    }
    std::string bytes(8, '\0');
    const std::uint64_t length = header.size();
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((length >> (8 * i)) & 0xff);
    return bytes + header + randomBytes(data, seed);
}

}  // namespace

std::string sha256Hex(const std::string& bytes) {
    return digest(EVP_sha256(), "", bytes);
}
std::string gitBlobHex(const std::string& bytes) {
    return digest(EVP_sha1(), "blob " + std::to_string(bytes.size()) + std::string(1, '\0'), bytes);
}

FakeHub::FakeHub(std::string repo) : repo_(std::move(repo)), server_(std::make_unique<httplib::Server>()) {
    server_->new_task_queue = [] { return new httplib::ThreadPool(16); };
    server_->set_read_timeout(5, 0);
    server_->set_write_timeout(5, 0);
    server_->set_pre_routing_handler([this](const httplib::Request&, httplib::Response& response) {
        if (++requests_ > kMaxRequests) {
            response.status = 503;
            server_->stop();
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server_->Get("/api/models/(.+)/revision/([^/]+)",
                 [this](const httplib::Request& request, httplib::Response& response) {
                     if (!filesOf(request.matches[1])) {
                         response.status = 404;
                         response.set_content("{\"error\":\"Repository not found\"}", "application/json");
                         return;
                     }
                     response.set_content(listing(request.matches[1]), "application/json");
                 });
    server_->Get(
        "/(.+)/resolve/([^/]+)/(.+)", [this](const httplib::Request& request, httplib::Response& response) {
            const int now = ++active_;
            for (int most = mostAtOnce_; now > most && !mostAtOnce_.compare_exchange_weak(most, now);) {
            }
            if (delayMilliseconds > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMilliseconds));
            const std::string name = request.matches[3];
            bool drop = false;
            {
                std::lock_guard guard(lock_);
                ranges_[name].push_back(request.get_header_value("Range"));
                auto left = dropsLeft.find(name);
                if (left != dropsLeft.end() && left->second > 0) {
                    --left->second;
                    drop = true;
                }
            }
            const auto* served = filesOf(request.matches[1]);
            const auto file = served ? served->find(name) : files.end();
            if (!served || request.matches[2] != kCommit || file == served->end() || notServed.count(name)) {
                response.status = 404;
                response.set_content("Entry not found", "text/plain");
            } else if (drop) {
                // Half the body, then the connection closes.
                const std::string content = file->second.content;
                response.status = 200;
                response.set_content_provider(content.size(), "application/octet-stream",
                                              [content](size_t offset, size_t, httplib::DataSink& sink) {
                                                  if (offset >= content.size() / 2) return false;
                                                  sink.write(content.data(), content.size() / 2);
                                                  return true;
                                              });
            } else {
                // The library answers ranges by itself; a server that ignores them must hide them from it.
                if (ignoreRanges) const_cast<httplib::Request&>(request).ranges.clear();
                response.set_content(file->second.content, "application/octet-stream");
            }
            --active_;
        });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeHub::~FakeHub() {
    server_->stop();
    thread_.join();
}

std::string FakeHub::url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> FakeHub::rangesAsked(const std::string& file) const {
    std::lock_guard guard(lock_);
    const auto it = ranges_.find(file);
    return it == ranges_.end() ? std::vector<std::string>{} : it->second;
}

const std::map<std::string, FakeHub::File>* FakeHub::filesOf(const std::string& repo) const {
    if (repo == repo_) return &files;
    const auto other = otherRepositories.find(repo);
    return other == otherRepositories.end() ? nullptr : &other->second;
}

std::string FakeHub::listing(const std::string& repo) const {
    nlohmann::json siblings = nlohmann::json::array();
    for (const auto& [name, file] : *filesOf(repo)) {
        const auto bytes = file.announcedBytes.value_or(static_cast<std::int64_t>(file.content.size()));
        nlohmann::json entry = {{"rfilename", name}, {"size", bytes}};
        if (file.large) {
            entry["blobId"] = gitBlobHex(name);  // the pointer file's id, as the hub gives it
            entry["lfs"] = {{"sha256", file.announcedHash.value_or(sha256Hex(file.content))},
                            {"size", bytes},
                            {"pointerSize", 134}};
        } else {
            entry["blobId"] = file.announcedHash.value_or(gitBlobHex(file.content));
        }
        siblings.push_back(entry);
    }
    for (const auto& name : extraListedNames) siblings.push_back({{"rfilename", name}, {"size", 10}});
    return nlohmann::json{{"id", repo}, {"sha", kCommit}, {"siblings", siblings}}.dump();
}

void FakeHub::addSpeechModel(const std::string& repo, std::size_t weightBytes) {
    const nlohmann::json config = {
        {"preprocessor", {{"sample_rate", 16000}, {"normalize", "per_feature"}, {"window_size", 0.025},
                          {"window_stride", 0.01}, {"window", "hann"}, {"features", 128}, {"n_fft", 512}}},
        {"encoder", {{"feat_in", 128}, {"n_layers", 1}, {"d_model", 16}, {"n_heads", 2}, {"ff_expansion_factor", 4},
                     {"subsampling", "dw_striding"}, {"subsampling_factor", 8}, {"subsampling_conv_channels", 4},
                     {"self_attention_model", "rel_pos"}, {"conv_kernel_size", 9}, {"conv_norm_type", "batch_norm"},
                     {"use_bias", false}, {"xscaling", false}}},
        {"decoder", {{"vocab_size", 2}, {"prednet", {{"pred_hidden", 8}, {"pred_rnn_layers", 1}}}}},
        {"joint", {{"num_classes", 2}, {"num_extra_outputs", 2}, {"vocabulary", {"\u2581a", "b"}},
                   {"jointnet", {{"joint_hidden", 8}, {"activation", "relu"}, {"encoder_hidden", 16}, {"pred_hidden", 8}}}}},
        {"decoding", {{"model_type", "tdt"}, {"durations", {0, 1}}, {"greedy", {{"max_symbols", 10}}}}}};
    auto& served = otherRepositories[repo];
    served["config.json"] = {config.dump(), false};
    served["model.safetensors"] = {safetensorsBytes(weightBytes, 11), true};
    served["README.md"] = {"not needed by the runtime", false};
}

void FakeHub::addSingleFileModel(std::size_t weightBytes) {
    files["config.json"] = {R"({"model_type": "qwen3", "hidden_size": 64})", false};
    files["tokenizer.json"] = {R"({"version": "1.0", "model": {"type": "BPE"}})", false};
    files["tokenizer_config.json"] = {R"({"eos_token": "<|im_end|>"})", false};
    files["README.md"] = {"not needed by the runtime", false};
    files["model.safetensors"] = {randomBytes(weightBytes, 7), true};
}

void FakeHub::addShardedModel(int shards, std::size_t shardBytes) {
    files["config.json"] = {R"({"model_type": "qwen3"})", false};
    files["tokenizer.json"] = {R"({"version": "1.0"})", false};
    nlohmann::json map = nlohmann::json::object();
    for (int i = 1; i <= shards; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "model-%05d-of-%05d.safetensors", i, shards);
        files[name] = {randomBytes(shardBytes, static_cast<unsigned>(i)), true};
        map["layer." + std::to_string(i) + ".weight"] = name;
        map["layer." + std::to_string(i) + ".bias"] = name;
    }
    files["model.safetensors.index.json"] =
        File{nlohmann::json{{"metadata", {{"total_size", 1}}}, {"weight_map", map}}.dump(), false};
}

void writeFakeDebianModels(const std::string& folder) {
    const std::filesystem::path root(folder);
    for (const char* file : LocalModels::kAcousticModelFiles)
        writeFile(root / LocalModels::kAcousticModelFolder / file, std::string("acoustic ") + file + "\n");
    writeFile(root / LocalModels::kAcousticModelFolder / "README", "about the model\n");
    writeFile(root / LocalModels::kLanguageModelFile, randomBytes(50000, 3));
    writeFile(root / LocalModels::kDictionaryFile, "hello HH AH L OW\nworld W ER L D\n");
}

}  // namespace kessa::test
