#include "KessaCore/Model/ModeStore.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <set>

#include "KessaCore/Base/DecodingError.h"
#include "KessaCore/Base/Error.h"
#include "KessaCore/Base/PrivateFiles.h"
#include "KessaCore/Base/Unicode.h"

namespace kessa {
namespace fs = std::filesystem;

const std::vector<ModeStore::Seed>& ModeStore::seeds() {
    static const std::vector<Seed> table{
        {1, {"voice-to-text", "message", "super"}},
        {2, {"mail", "note"}},
    };
    return table;
}

namespace {

// Each user-perceived character whose first code point is a letter or a number stays (with
// `alsoKeep` characters); any other character becomes one "-".
std::string replacingOtherCharacters(std::string_view text, std::u32string_view alsoKeep) {
    const icu::UnicodeString source = unicode::toUnicode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) throw Error("The text of a mode key could not be examined.");
    characters->setText(source);
    icu::UnicodeString result;
    for (int32_t start = characters->first(), end = characters->next(); end != icu::BreakIterator::DONE;
         start = end, end = characters->next()) {
        const UChar32 first = source.char32At(start);
        const bool keep = u_hasBinaryProperty(first, UCHAR_ALPHABETIC) ||
                          u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE ||
                          alsoKeep.find(static_cast<char32_t>(first)) != std::u32string_view::npos;
        if (keep)
            result.append(source, start, end - start);
        else
            result.append(static_cast<UChar>(u'-'));
    }
    return unicode::toUtf8(result);
}

[[noreturn]] void failListing(const fs::path& folder, const std::error_code& error) {
    throw Error("The modes folder “" + folder.string() + "” could not be listed: " + error.message() + ".");
}

// The decimal seed version in the marker (optional sign, digits only), or none.
std::optional<int> parseMarker(const std::string& text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return negative ? -value : value;
}

// Case-insensitive order with digit runs compared by value, stable for equal names.
void sortByName(std::vector<Mode>& modes) {
    // The C and POSIX locales collate by code point; the root order serves those users instead.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_SUCCESS(status)) {
        collator->setStrength(icu::Collator::SECONDARY);
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    }
    if (U_FAILURE(status)) {
        std::stable_sort(modes.begin(), modes.end(), [](const Mode& a, const Mode& b) {
            return unicode::compareIgnoringCase(a.name, b.name) < 0;
        });
        return;
    }
    std::stable_sort(modes.begin(), modes.end(), [&](const Mode& a, const Mode& b) {
        UErrorCode compareStatus = U_ZERO_ERROR;
        return collator->compareUTF8(a.name, b.name, compareStatus) == UCOL_LESS;
    });
}

}  // namespace

std::string ModeStore::fileStem(std::string_view key) {
    return replacingOtherCharacters(key, U"-_");
}

fs::path ModeStore::file(std::string_view key) const {
    const std::string stem = fileStem(key);
    // A letter can carry a following character along with it, "/" included; no key may reach
    // outside the folder or name a folder.
    if (stem.empty() || stem == "." || stem == ".." || stem.find('/') != std::string::npos ||
        stem.find('\0') != std::string::npos)
        throw Error("The mode key “" + std::string(key) + "” cannot be used as a file name.");
    return folder_ / (stem + ".json");
}

std::vector<fs::path> ModeStore::jsonFiles() const {
    std::error_code error;
    fs::directory_iterator entries(folder_, error);
    if (error) failListing(folder_, error);
    std::vector<fs::path> files;
    for (auto end = fs::directory_iterator(); entries != end; entries.increment(error)) {
        if (entries->path().extension() == ".json") files.push_back(entries->path());
    }
    if (error) failListing(folder_, error);
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    return files;
}

void ModeStore::seed() const {
    const bool hasModeFiles = !jsonFiles().empty();
    std::optional<int> marked;
    try {
        marked = parseMarker(PrivateFiles::read(folder_ / kMarkerName));
    } catch (const Error&) {
        // A missing or unreadable marker falls back to what the folder shows.
    }
    // A folder filled before the marker existed has had the first seed.
    const int current = marked.value_or(hasModeFiles ? 1 : 0);

    std::vector<const Seed*> pending;
    for (const Seed& seed : seeds())
        if (seed.version > current) pending.push_back(&seed);
    if (pending.empty()) return;

    std::set<std::string> present;
    for (const fs::path& path : jsonFiles()) present.insert(path.filename().string());
    for (const Seed* seed : pending) {
        for (const std::string& key : seed->keys) {
            auto builtIn = std::find_if(Mode::defaults().begin(), Mode::defaults().end(),
                                        [&](const Mode& mode) { return mode.key == key; });
            if (builtIn == Mode::defaults().end()) continue;
            // A mode the user already has is never overwritten.
            if (present.count(file(key).filename().string())) continue;
            save(*builtIn);
        }
    }
    PrivateFiles::write(std::to_string(pending.back()->version), folder_ / kMarkerName);
}

Mode ModeStore::readMode(const fs::path& path) {
    try {
        return Mode::fromJson(json_fields::parse(PrivateFiles::read(path)));
    } catch (const nlohmann::json::exception&) {
        throw DecodingError("The mode file “" + path.string() + "” could not be read.");
    }
}

ModeStore::Loaded ModeStore::load() const {
    PrivateFiles::makeDirectory(folder_);
    seed();
    Loaded loaded;
    for (const fs::path& path : jsonFiles()) {
        try {
            loaded.modes.push_back(readMode(path));
        } catch (const Error&) {
            loaded.unreadable.push_back(path);
        }
    }
    sortByName(loaded.modes);
    return loaded;
}

// Two keys can map to one file name, and a file that no longer reads may still be the user's work:
// either way the file is not this mode's to replace or delete.
void ModeStore::requireOwnFile(const fs::path& target, const std::string& key, std::string_view action) {
    std::error_code error;
    if (fs::symlink_status(target, error).type() == fs::file_type::not_found) return;
    const std::string fileName = target.filename().string();
    std::optional<Mode> existing;
    try {
        existing = readMode(target);
    } catch (const Error&) {
        throw Error("The file “" + fileName + "” holds a mode that could not be read, so the mode “" + key +
                    "” was not " + std::string(action) + ".");
    }
    if (existing->key != key)
        throw Error("The file “" + fileName + "” holds the mode “" + existing->key + "”, so the mode “" +
                    key + "” was not " + std::string(action) + ".");
}

void ModeStore::save(const Mode& mode) const {
    PrivateFiles::makeDirectory(folder_);
    const fs::path target = file(mode.key);
    const std::string bytes = json_fields::prettyPrinted(mode.toJson());
    requireOwnFile(target, mode.key, "saved");
    PrivateFiles::write(bytes, target);
}

void ModeStore::remove(const std::string& key) const {
    const fs::path target = file(key);
    std::error_code error;
    if (fs::symlink_status(target, error).type() == fs::file_type::not_found)
        throw Error("The file “" + target.string() + "” of the mode “" + key + "” does not exist.");
    requireOwnFile(target, key, "deleted");
    if (!fs::remove(target, error) || error)
        throw Error("The file “" + target.string() + "” could not be deleted: " + error.message() + ".");
}

std::string ModeStore::newKey(std::string_view name, const std::vector<Mode>& existing) {
    const std::string replaced = replacingOtherCharacters(unicode::lowercased(name), U"");
    std::string base;
    for (size_t at = 0; at <= replaced.size();) {
        size_t dash = std::min(replaced.find('-', at), replaced.size());
        if (dash > at) base += (base.empty() ? "" : "-") + replaced.substr(at, dash - at);
        at = dash + 1;
    }
    if (base.empty()) base = "mode";
    // Two keys can share a file name ("a b" and "a-b"); a new key must not take another mode's file.
    auto taken = [&](const std::string& key) {
        return std::any_of(existing.begin(), existing.end(),
                           [&](const Mode& mode) { return mode.key == key || fileStem(mode.key) == key; });
    };
    if (!taken(base)) return base;
    for (int suffix = 2;; ++suffix) {
        std::string candidate = base + "-" + std::to_string(suffix);
        if (!taken(candidate)) return candidate;
    }
}

std::optional<Mode> mode(const std::vector<Mode>& modes, std::string_view activeKey,
                         std::optional<std::string_view> frontAppName, std::optional<std::string_view> url) {
    if (url) {
        for (const Mode& candidate : modes)
            if (candidate.activates(*url)) return candidate;
    }
    if (frontAppName) {
        for (const Mode& candidate : modes)
            for (const std::string& app : candidate.activationApps)
                if (unicode::equalsIgnoringCase(app, *frontAppName)) return candidate;
    }
    for (const Mode& candidate : modes)
        if (candidate.key == activeKey) return candidate;
    if (modes.empty()) return std::nullopt;
    return modes.front();
}

}  // namespace kessa
