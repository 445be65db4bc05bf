#include "Kessa/Windows/WindowNavigation.h"

#include <utility>

namespace kessa {

template <typename T>
void WindowNavigation::assign(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    emit changed();
}

void WindowNavigation::setSection(WindowSection section) {
    assign(section_, section);
}
void WindowNavigation::setEditingModeKey(std::optional<std::string> key) {
    assign(editingModeKey_, std::move(key));
}
void WindowNavigation::setAdvancedSettings(bool on) {
    assign(advancedSettings_, on);
}
void WindowNavigation::setSearchingHistory(bool on) {
    assign(searchingHistory_, on);
}
void WindowNavigation::setHistoryQuery(std::string query) {
    assign(historyQuery_, std::move(query));
}
void WindowNavigation::setHistoryDetailsID(std::optional<std::string> id) {
    assign(historyDetailsID_, std::move(id));
}

void WindowNavigation::go(WindowSection section, std::optional<std::string> editing) {
    // One notification for the whole move, so the view rebuilds the page once.
    const bool moved = section_ != section || editingModeKey_ != editing || advancedSettings_ ||
                       searchingHistory_ || !historyQuery_.empty() || historyDetailsID_.has_value();
    section_ = section;
    editingModeKey_ = std::move(editing);
    advancedSettings_ = false;
    searchingHistory_ = false;
    historyQuery_.clear();
    historyDetailsID_.reset();
    if (moved) emit changed();
}

}  // namespace kessa
