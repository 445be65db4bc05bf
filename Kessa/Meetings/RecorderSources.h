// What the application shell hands the meeting recorder: its current settings, read at every use,
// and the speaker models' folder, only while the speaker models are installed.
#pragma once

#include <QPointer>
#include <filesystem>
#include <functional>
#include <optional>

#include "Kessa/State/KessaModel.h"
#include "KessaCore/Model/LocalModels.h"
#include "KessaCore/Model/Settings.h"

namespace kessa {

// The model's settings while it lives, the default settings once it is gone.
inline std::function<Settings()> settingsSource(KessaModel& model) {
    return [model = QPointer<KessaModel>(&model)] { return model ? model->settings() : Settings{}; };
}

// The data folder's "Models" folder when the speaker models are there, else none; looked at each time.
inline std::function<std::optional<std::filesystem::path>()> speakerModelsSource(LocalModels models,
                                                                                 KessaHome home) {
    return [models = std::move(models), home = std::move(home)]() -> std::optional<std::filesystem::path> {
        if (!models.hasSpeakers()) return std::nullopt;
        return home.models();
    };
}

}  // namespace kessa
