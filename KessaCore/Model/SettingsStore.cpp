#include "KessaCore/Model/SettingsStore.h"

#include <cmath>

#include "KessaCore/Base/DecodingError.h"
#include "KessaCore/Base/PrivateFiles.h"

namespace kessa {
namespace fs = std::filesystem;

Settings SettingsStore::load() const {
    std::error_code error;
    if (fs::symlink_status(file_, error).type() == fs::file_type::not_found) return Settings();
    std::string bytes = PrivateFiles::read(file_);
    try {
        return Settings::fromJson(json_fields::parse(bytes));
    } catch (const DecodingError& e) {
        throw Error("The settings file “" + file_.string() + "” could not be read. " + e.what());
    }
}

void SettingsStore::save(const Settings& settings) const {
    for (auto [name, value] : {std::pair{"clipboardRestoreDelay", settings.clipboardRestoreDelay},
                               std::pair{"soundVolume", settings.soundVolume}}) {
        if (!std::isfinite(value))
            throw Error(std::string("The settings could not be saved because “") + name +
                        "” is not a finite number.");
    }
    PrivateFiles::write(json_fields::prettyPrinted(settings.toJson()), file_);
}

}  // namespace kessa
