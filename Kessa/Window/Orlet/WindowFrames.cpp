#include "Kessa/Window/Orlet/WindowFrames.h"

#include <nlohmann/json.hpp>

#include "KessaCore/Base/Log.h"
#include "KessaCore/Base/PrivateFiles.h"

namespace kessa {

std::optional<QByteArray> WindowFrames::frame(const std::string& name) const {
    if (file_.empty() || !std::filesystem::exists(file_)) return std::nullopt;
    try {
        const auto state = nlohmann::json::parse(PrivateFiles::read(file_));
        if (!state.is_object() || !state.contains(name) || !state[name].is_string()) return std::nullopt;
        return QByteArray::fromBase64(QByteArray::fromStdString(state[name].get<std::string>()));
    } catch (const std::exception& error) {
        log("The saved window frames could not be read: " + std::string(error.what()));
        return std::nullopt;
    }
}

// Read whole, change one name, write whole: the other windows' frames stay as they were.
void WindowFrames::save(const std::string& name, const QByteArray& frame) const {
    if (file_.empty()) return;
    nlohmann::json state = nlohmann::json::object();
    try {
        if (std::filesystem::exists(file_)) state = nlohmann::json::parse(PrivateFiles::read(file_));
        if (!state.is_object()) state = nlohmann::json::object();
    } catch (const std::exception&) {
        state = nlohmann::json::object();
    }
    state[name] = frame.toBase64().toStdString();
    try {
        PrivateFiles::makeDirectory(file_.parent_path());
        PrivateFiles::write(state.dump(2), file_);
    } catch (const std::exception& error) {
        log("The window frame \"" + name + "\" could not be saved: " + std::string(error.what()));
    }
}

}  // namespace kessa
