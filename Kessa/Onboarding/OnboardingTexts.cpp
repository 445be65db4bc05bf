// The onboarding window's words: each step's name, title and message, the primary button's title,
// what the bar says while a step waits, and the permission and practice notes.
#include <algorithm>
#include <cctype>

#include "Kessa/Onboarding/OnboardingView.h"
#include "Kessa/Onboarding/Panels/PanelParts.h"
#include "Kessa/State/KessaModel.h"
#include "KessaCore/Base/Bytes.h"
#include "KessaCore/Model/AppIdentity.h"
#include "KessaCore/Model/RewriteModel.h"

namespace kessa {

std::string OnboardingWords::label(OnboardingStep step) const {
    const int raw = static_cast<int>(step);
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    return (raw < 10 ? "0" : "") + std::to_string(raw) + " · " + upper;
}

namespace OnboardingTexts {

std::string displayName() {
    return AppIdentity::current().displayName();
}

OnboardingWords words(OnboardingStep step, const OnboardingModel& onboarding) {
    const std::string name = displayName();
    switch (step) {
        case OnboardingStep::welcome:
            return {};
        case OnboardingStep::permissions:
            return {"Permissions", "Two permissions",
                    name + " checks each one for you. Nothing you say leaves this computer."};
        case OnboardingStep::microphone:
            return {"Microphone", "Say a few words",
                    "The fibers move with your voice. If they stay still, choose another microphone."};
        case OnboardingStep::holdKey:
            return {"Your key", "Hold a key to talk",
                    "Hold it, speak, and let go: the text lands where you type. Or tap it once to record, "
                    "and again to stop."};
        case OnboardingStep::models: {
            // What is still to come, counted as the Models page counts it.
            const auto& language = RewriteModel::named(onboarding.model().settings().languageModelID);
            const std::int64_t bytes =
                ModelSizes::missing(LocalModels(onboarding.model().home(), language.repo), language);
            if (bytes <= 0)
                return {"Models", "The models",
                        "They are on this computer and run here, so nothing you say leaves it."};
            return {"Models", "The models",
                    "About " + Bytes::text(bytes) +
                        ", once. They run on this computer, so nothing you say "
                        "leaves it. " +
                        name + " can listen once they are here."};
        }
        case OnboardingStep::meetings:
            return {"Meetings", "Rewind any meeting",
                    name +
                        " writes down what is said and reads what is shown on screen, so you can search both "
                        "later. All on this computer."};
        case OnboardingStep::practice:
            return {"Try it", "Say a sentence",
                    "Hold " + onboarding.holdKeyLabel() +
                        ", say it, and let go. Your words appear here; nothing is "
                        "pasted."};
    }
    return {};
}

std::string primaryTitle(OnboardingStep step) {
    if (step == OnboardingStep::welcome) return "Get started";
    if (step == OnboardingStep::practice) return "Start using " + displayName();
    return "Continue";
}

std::string waiting(const OnboardingBlocker& blocker) {
    using Kind = OnboardingBlocker::Kind;
    using State = OnboardingModels::State;
    switch (blocker.kind) {
        case Kind::microphone:
            return "Allow the microphone to continue";
        case Kind::accessibility:
            return "Allow Accessibility to continue";
        case Kind::pushToTalk:
            return "Choose a key to hold to continue";
        case Kind::models:
            switch (blocker.models.state) {
                case State::missing:
                    return "Download the models to continue";
                case State::downloading:
                    return "Downloading the models, " +
                           std::to_string(Engines::Status::wholePercent(blocker.models.fraction)) + "%";
                case State::loading:
                    return "Loading the models, a moment";
                case State::failed:
                    return "The download stopped: try again";
                case State::ready:
                    return {};
            }
    }
    return {};
}

std::string practiceMissing(OnboardingReadiness::Missing missing, const Engines::Status& status) {
    using Missing = OnboardingReadiness::Missing;
    switch (missing) {
        case Missing::microphone:
            return "The microphone is not allowed yet: allow it in the permissions step.";
        case Missing::accessibility:
            return "Accessibility is off: dictation will not paste into your apps until it is on.";
        case Missing::models:
            if (status.kind == Engines::Status::Kind::installing)
                return "The models are downloading (" +
                       std::to_string(Engines::Status::wholePercent(status.fraction)) +
                       "%). Try it once they are ready.";
            if (status.kind == Engines::Status::Kind::loading)
                return "The models are loading. Try it in a moment.";
            return "The models are not on this computer yet: download them in the previous step.";
        case Missing::languageModel:
            return "Dictation works. The modes that rewrite wait for the language model: download it in "
                   "the models step.";
    }
    return {};
}

std::string permissionWord(PermissionState state) {
    switch (state) {
        case PermissionState::granted:
            return "Allowed";
        case PermissionState::notAsked:
            return "Not yet";
        case PermissionState::denied:
            return "Turned off";
        case PermissionState::unavailable:
            return "Not running";
    }
    return {};
}

std::optional<std::string> microphoneWarning(PermissionState state) {
    switch (state) {
        case PermissionState::granted:
            return std::nullopt;
        case PermissionState::unavailable:
            return "No sound server answers. Start PulseAudio or PipeWire, then check again.";
        case PermissionState::notAsked:
            return "No microphone is connected. Plug one in, then check again.";
        case PermissionState::denied:
            return "The sound server refused " + displayName() + ". Open its settings to allow it.";
    }
    return std::nullopt;
}

}  // namespace OnboardingTexts

}  // namespace kessa
