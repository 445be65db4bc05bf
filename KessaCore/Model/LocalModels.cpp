#include "KessaCore/Model/LocalModels.h"

#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace kessa {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> readWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return buffer.str();
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && isSpace(text[begin])) ++begin;
    while (end > begin && isSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// A non-empty folder of that name, links followed.
bool isFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

}  // namespace

bool ModelFiles::isPresent(const fs::path& folder, const std::string& name) {
    const fs::path entry = folder / name;
    struct stat own {};
    if (::lstat(entry.c_str(), &own) != 0 || own.st_size <= 0) return false;
    std::error_code error;
    return fs::exists(entry, error);
}

bool ModelFiles::isShardName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

bool ModelFiles::isCompleteLanguageModel(const fs::path& folder) {
    if (!isPresent(folder, "config.json") || !isPresent(folder, "tokenizer.json")) return false;
    const auto index = readWhole(folder / "model.safetensors.index.json");
    if (!index) return isPresent(folder, "model.safetensors");
    const auto json = nlohmann::json::parse(*index, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return false;
    const auto map = json.find("weight_map");
    if (map == json.end() || !map->is_object() || map->empty()) return false;
    std::set<std::string> shards;
    for (const auto& [tensor, shard] : map->items()) {
        if (!shard.is_string() || !isShardName(shard.get<std::string>())) return false;
        shards.insert(shard.get<std::string>());
    }
    for (const auto& shard : shards)
        if (!isPresent(folder, shard)) return false;
    return true;
}

std::string LocalModels::languageModelCacheName() const {
    std::string name = "models--";
    for (char c : languageModelRepo_) {
        if (c == '/')
            name += "--";
        else
            name += c;
    }
    return name;
}

bool LocalModels::hasSpeechModelFiles(const fs::path& folder, bool withLanguageModel) {
    const fs::path acoustic = folder / kAcousticModelFolder;
    if (!isFolder(acoustic)) return false;
    for (const char* file : kAcousticModelFiles)
        if (!ModelFiles::isPresent(acoustic, file)) return false;
    if (!ModelFiles::isPresent(folder, kDictionaryFile)) return false;
    return !withLanguageModel || ModelFiles::isPresent(folder, kLanguageModelFile);
}

bool LocalModels::hasParakeet() const {
    for (const char* name : {kNeuralConfigFile, kNeuralWeightsFile}) {
        if (!ModelFiles::isPresent(parakeetDirectory(), name)) return false;
        if (!std::ifstream(parakeetDirectory() / name, std::ios::binary)) return false;
    }
    return true;
}

std::optional<std::string> LocalModels::neuralLoadFailure() const {
    if (!hasParakeet()) return std::nullopt;
    auto sentence = readWhole(parakeetDirectory() / kNeuralLoadFailureFile);
    if (!sentence) return std::nullopt;
    // An empty or blank marker still says the load failed.
    const std::string text = trimmed(*sentence);
    return text.empty() ? std::string("The speech model could not be loaded.") : text;
}

bool LocalModels::hasSphinxSpeech() const {
    return hasSpeechModelFiles(parakeetDirectory(), true);
}

std::optional<std::string> LocalModels::sphinxLoadFailure() const {
    if (!hasSphinxSpeech()) return std::nullopt;
    auto sentence = readWhole(parakeetDirectory() / kSphinxLoadFailureFile);
    if (!sentence) return std::nullopt;
    const std::string text = trimmed(*sentence);
    return text.empty() ? std::string(kSphinxLoadFailedText) : text;
}

bool LocalModels::hasVAD() const {
    return ModelFiles::isPresent(vadDirectory(), kVoiceDetectorFile);
}

bool LocalModels::hasBooster() const {
    return hasSpeechModelFiles(boosterDirectory(), false) &&
           ModelFiles::isPresent(boosterDirectory(), kBoosterSettingsFile);
}

bool LocalModels::hasSpeakers() const {
    const auto marker = readWhole(speakersDirectory() / kSpeakerRevisionFile);
    if (!marker || trimmed(*marker) != kPinnedSpeakerRevision) return false;
    for (const char* file : kSpeakerFiles)
        if (!ModelFiles::isPresent(speakersDirectory(), file)) return false;
    return true;
}

std::optional<fs::path> LocalModels::languageModelDirectory() const {
    const fs::path snapshots = huggingFaceCache() / languageModelCacheName() / "snapshots";
    std::error_code error;
    fs::directory_iterator it(snapshots, error);
    if (error) return std::nullopt;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) return std::nullopt;
        if (ModelFiles::isCompleteLanguageModel(it->path())) return it->path();
    }
    return std::nullopt;
}

}  // namespace kessa
