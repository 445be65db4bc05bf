#include "Kessa/State/WindowSection.h"

#include "Kessa/Platform/KeyboardLayout.h"
#include "Kessa/Window/Orlet/WindowTheme.h"

namespace kessa {
namespace {

struct SectionFacts {
    const char* raw;
    const char* title;
    const char* symbol;
};

constexpr std::array<SectionFacts, 8> kFacts = {{
    {"home", "Home", "house.fill"},
    {"meetings", "Meetings", "person.2.wave.2.fill"},
    {"modes", "Modes", "sparkles"},
    {"vocabulary", "Vocabulary", "book.closed.fill"},
    {"configuration", "Configuration", "gearshape.fill"},
    {"sound", "Sound", "speaker.wave.2.fill"},
    {"models", "Models library", "square.stack.3d.up.fill"},
    {"history", "History", "clock.arrow.circlepath"},
}};

constexpr const char* kModesInfo =
    "A mode decides what happens to what you say: the transcript as said, or rewritten by the language "
    "model with its own instructions, context and apps.";
// Linux keyboards have no Command key: the replacement shortcut is Ctrl+Return.
constexpr const char* kVocabularyInfo =
    "Words go to the language model, which may use them for a word it misheard. Replacements always apply, "
    "with or without a model: Ctrl+Return turns a word into one.";

}  // namespace

std::optional<WindowSection> WindowSection::fromRawValue(std::string_view raw) {
    for (WindowSection section : allCases()) {
        if (kFacts[section].raw == raw) return section;
    }
    return std::nullopt;
}

const std::array<WindowSection, 8>& WindowSection::allCases() {
    static const std::array<WindowSection, 8> cases = {home,          meetings, modes,  vocabulary,
                                                       configuration, sound,    models, history};
    return cases;
}

const std::vector<std::vector<WindowSection>>& WindowSection::groups() {
    static const std::vector<std::vector<WindowSection>> groups = {
        {home, meetings}, {modes, vocabulary}, {configuration, sound, models}};
    return groups;
}

std::string WindowSection::rawValue() const {
    return kFacts[value_].raw;
}
QString WindowSection::title() const {
    return QString::fromUtf8(kFacts[value_].title);
}
QString WindowSection::symbol() const {
    return QString::fromUtf8(kFacts[value_].symbol);
}

QColor WindowSection::color() const {
    switch (value_) {
        case home:
            return Theme::Tile::orange();
        case meetings:
            return Theme::Tile::teal();
        case modes:
        case vocabulary:
            return Theme::Tile::blue();
        case configuration:
        case sound:
        case models:
            return Theme::Tile::graphite();
        case history:
            return Theme::Tile::purple();
    }
    return Theme::Tile::graphite();
}

std::optional<QString> WindowSection::info(const std::optional<Trigger>& changeMode,
                                           const KeyCharacter& characters) const {
    if (value_ == vocabulary) return QString::fromUtf8(kVocabularyInfo);
    if (value_ != modes) return std::nullopt;
    QString text = QString::fromUtf8(kModesInfo);
    if (changeMode) {
        text += ' ' + QString::fromStdString(changeMode->label(characters)) + " changes the active mode.";
    }
    return text;
}

std::optional<QString> WindowSection::info(const std::optional<Trigger>& changeMode) const {
    return info(changeMode, KeyboardLayout::current().characters());
}

}  // namespace kessa
