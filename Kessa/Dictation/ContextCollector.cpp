#include "Kessa/Dictation/ContextCollector.h"

#include <deque>

#include "Kessa/Dictation/BrowserURL.h"
#include "KessaCore/Base/Unicode.h"
#include "KessaCore/TextRules/ScreenWords.h"

namespace kessa {
namespace {

bool isPassword(Accessibility& accessibility, const AccessibleElement& element) {
    return accessibility.attribute(element, AccessibleAttribute::role) == kPasswordTextRole;
}

// "text field" becomes "Text Field".
std::string capitalisedWords(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    bool wordStart = true;
    size_t offset = 0;
    while (offset < text.size()) {
        const size_t start = offset;
        const UChar32 scalar = unicode::nextScalar(text, offset);
        const std::string_view piece(text.data() + start, offset - start);
        if (unicode::isWhiteSpace(scalar)) {
            wordStart = true;
            result += piece;
        } else if (wordStart) {
            result += unicode::uppercased(piece);
            wordStart = false;
        } else {
            result += piece;
        }
    }
    return result;
}

}  // namespace

ContextCollector::Sources ContextCollector::Sources::needed(const std::optional<Mode>& mode,
                                                            bool siteActivation) {
    if (!mode) return Sources{.url = siteActivation};
    return Sources{.screen = mode->readsApplicationContext(),
                   .selection = mode->readsSelectedText(),
                   .url = mode->readsApplicationContext() || siteActivation};
}

ContextCollector::Sources ContextCollector::Sources::unionWith(const Sources& other) const {
    return Sources{
        .screen = screen || other.screen, .selection = selection || other.selection, .url = url || other.url};
}

bool ContextCollector::Sources::covers(const Sources& other) const {
    return (screen || !other.screen) && (selection || !other.selection) && (url || !other.url);
}

ContextCollector::ContextCollector(std::optional<Destination> destination, Sources sources,
                                   std::optional<std::string> ownerName,
                                   std::shared_ptr<Accessibility> accessibility)
    : sources_(sources),
      destination_(std::move(destination)),
      ownerName_(std::move(ownerName)),
      reading_(Task<Reading>::run([destination = destination_, sources, accessibility](std::stop_token stop) {
          if (!destination || destination->isKessa() || sources.isEmpty() || !accessibility) return Reading{};
          return read(*destination, sources, accessibility, stop);
      })) {}

std::optional<std::string> ContextCollector::usable(const std::optional<std::string>& text) {
    if (!text || text->empty() || unicode::characterCount(*text) > kUsableCharacters) return std::nullopt;
    return text;
}

std::string ContextCollector::describe(Accessibility& accessibility, const AccessibleElement& element) {
    std::vector<std::string> parts;
    if (auto role = accessibility.attribute(element, AccessibleAttribute::roleDescription);
        role && !role->empty()) {
        parts.push_back(capitalisedWords(*role));
    }
    const std::pair<const char*, AccessibleAttribute> labelled[] = {
        {"Title", AccessibleAttribute::title},
        {"Placeholder", AccessibleAttribute::placeholder},
        {"Description", AccessibleAttribute::description},
    };
    // A password field is described by its role, name and placeholder only.
    const bool password = isPassword(accessibility, element);
    for (const auto& [label, attribute] : labelled) {
        if (password && attribute == AccessibleAttribute::description) continue;
        if (auto value = usable(accessibility.attribute(element, attribute)))
            parts.push_back(label + (": " + *value));
    }
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : ", ") + part;
    return joined;
}

std::vector<std::string> ContextCollector::texts(Accessibility& accessibility,
                                                 const AccessibleElement& window) {
    const auto deadline = std::chrono::steady_clock::now() + kWalkTime;
    std::deque<AccessibleElement> queue{window};
    std::vector<std::string> collected;
    int visited = 0;
    size_t characters = 0;
    while (visited < kWalkElements && !queue.empty() && characters < kWalkCharacters &&
           std::chrono::steady_clock::now() < deadline) {
        const AccessibleElement element = std::move(queue.front());
        queue.pop_front();
        ++visited;
        if (!isPassword(accessibility, element)) {
            for (auto attribute :
                 {AccessibleAttribute::value, AccessibleAttribute::title, AccessibleAttribute::description}) {
                if (auto text = usable(accessibility.attribute(element, attribute))) {
                    characters += unicode::characterCount(*text);
                    collected.push_back(std::move(*text));
                }
            }
        }
        // Children that could never be visited are not fetched.
        const size_t left = static_cast<size_t>(kWalkElements - visited);
        const size_t room = left > queue.size() ? left - queue.size() : 0;
        if (auto children = accessibility.children(element, room, deadline)) {
            for (auto& child : *children) queue.push_back(std::move(child));
        }
    }
    return collected;
}

ContextCollector::Reading ContextCollector::read(const Destination& destination, const Sources& sources,
                                                 const std::shared_ptr<Accessibility>& accessibility,
                                                 std::stop_token stop) {
    std::optional<Task<std::optional<std::string>>> address;
    if (sources.url) {
        address = Task<std::optional<std::string>>::run([destination, accessibility](std::stop_token) {
            return BrowserURL::read(destination, accessibility);
        });
    }
    Reading reading;
    if ((sources.screen || sources.selection) && !stop.stop_requested()) {
        auto focused =
            destination.element ? destination.element : accessibility->focusedElement(destination.pid);
        if (focused) {
            // A password field may be described, but its text and selection are never read.
            const bool password = isPassword(*accessibility, *focused);
            if (sources.screen) {
                reading.focusedField = describe(*accessibility, *focused);
                if (!password)
                    reading.focusedFieldText =
                        usable(accessibility->attribute(*focused, AccessibleAttribute::value));
            }
            if (sources.selection && !password && !stop.stop_requested()) {
                reading.selectedText =
                    usable(accessibility->attribute(*focused, AccessibleAttribute::selectedText));
            }
        }
        if (sources.screen && !stop.stop_requested()) {
            auto window =
                destination.window ? destination.window : accessibility->focusedWindow(destination.pid);
            if (window) {
                ScreenWords::Found found = ScreenWords::find(texts(*accessibility, *window));
                reading.screenWords = std::move(found.words);
                reading.screenNames = std::move(found.names);
            }
        }
    }
    if (address) reading.url = address->value();
    return reading;
}

DictationContext ContextCollector::context(const Mode& mode) {
    const Reading reading = valueOf(reading_, kGrace).value_or(Reading{});
    DictationContext context = DictationContext::now();
    if (destination_) {
        context.app = destination_->app();
        context.appName = destination_->appName;
    }
    if (mode.readsApplicationContext()) {
        context.url = reading.url;
        context.focusedField = reading.focusedField;
        context.focusedFieldText = reading.focusedFieldText;
        context.screenWords = reading.screenWords;
        context.screenNames = reading.screenNames;
    }
    if (mode.readsSelectedText()) context.selectedText = reading.selectedText;
    if (mode.readsClipboard()) {
        std::lock_guard guard(lock_);
        context.clipboardText = clipboard_;
    }
    context.ownerName = ownerName_;
    return context;
}

std::optional<std::string> ContextCollector::url() const {
    return reading_.value().url;
}

std::optional<std::string> ContextCollector::selectedText() const {
    return reading_.value().selectedText;
}

void ContextCollector::freezeClipboard(std::optional<std::string> text) {
    std::lock_guard guard(lock_);
    clipboard_ = std::move(text);
}

}  // namespace kessa
