// Reads what the prompt may say about where a dictation goes: the page address, the focused field,
// its selection and the words of its window. The reading starts at construction, in the background,
// and the pipeline waits at most a short grace for it. Nothing read is stored or sent anywhere.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Kessa/Dictation/Destination.h"
#include "KessaCore/Model/Mode.h"
#include "KessaCore/Pipeline/PipelineContracts.h"

namespace kessa {

class ContextCollector final : public ContextProvider {
  public:
    struct Sources {
        bool screen = false;
        bool selection = false;
        bool url = false;

        bool operator==(const Sources&) const = default;
        // What a mode needs; without a mode only the address, and only for site activation.
        static Sources needed(const std::optional<Mode>& mode, bool siteActivation);
        Sources unionWith(const Sources& other) const;
        bool covers(const Sources& other) const;
        bool isEmpty() const { return !screen && !selection && !url; }
    };

    struct Reading {
        std::optional<std::string> url;
        std::optional<std::string> focusedField;
        std::optional<std::string> focusedFieldText;
        std::vector<std::string> screenWords;
        std::vector<std::string> screenNames;
        std::optional<std::string> selectedText;

        bool operator==(const Reading&) const = default;
        bool isEmpty() const { return *this == Reading{}; }
    };

    static constexpr std::chrono::milliseconds kGrace{300};
    static constexpr size_t kUsableCharacters = 4000;
    static constexpr std::chrono::milliseconds kWalkTime{150};
    static constexpr int kWalkElements = 2000;
    static constexpr size_t kWalkCharacters = 20000;

    ContextCollector(std::optional<Destination> destination, Sources sources,
                     std::optional<std::string> ownerName, std::shared_ptr<Accessibility> accessibility);

    DictationContext context(const Mode& mode) override;
    // Wait for the reading without a limit.
    std::optional<std::string> url() const;
    std::optional<std::string> selectedText() const;
    void freezeClipboard(std::optional<std::string> text);

    const Sources& sources() const { return sources_; }
    // context() gave up on the reading and asked it to stop.
    bool readingCancelled() const { return reading_.isCancelled(); }

    // The reading itself, on the caller's thread.
    static Reading read(const Destination& destination, const Sources& sources,
                        const std::shared_ptr<Accessibility>& accessibility, std::stop_token stop = {});
    // Role description and the usable title, placeholder and description (not for a password
    // field), joined by ", ".
    static std::string describe(Accessibility& accessibility, const AccessibleElement& element);
    // The usable texts of the window's elements, breadth first, within the walk's limits. A password
    // field's texts are left out.
    static std::vector<std::string> texts(Accessibility& accessibility, const AccessibleElement& window);
    // The text when it is not empty and at most kUsableCharacters long.
    static std::optional<std::string> usable(const std::optional<std::string>& text);

  private:
    const Sources sources_;
    const std::optional<Destination> destination_;
    const std::optional<std::string> ownerName_;
    Task<Reading> reading_;
    mutable std::mutex lock_;
    std::optional<std::string> clipboard_;
};

}  // namespace kessa
