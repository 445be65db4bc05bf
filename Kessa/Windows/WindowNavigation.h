// Where the main window is: the section shown, the mode open in the editor, the advanced settings,
// and the History section's search and details. Main thread only; every change of a field sends
// `changed` once the new value is stored, and a write of the same value sends nothing.
#pragma once

#include <QObject>
#include <optional>
#include <string>

#include "Kessa/State/WindowSection.h"

namespace kessa {

class WindowNavigation : public QObject {
    Q_OBJECT

  public:
    explicit WindowNavigation(QObject* parent = nullptr) : QObject(parent) {}

    WindowSection section() const { return section_; }
    const std::optional<std::string>& editingModeKey() const { return editingModeKey_; }
    bool advancedSettings() const { return advancedSettings_; }
    bool searchingHistory() const { return searchingHistory_; }
    const std::string& historyQuery() const { return historyQuery_; }
    const std::optional<std::string>& historyDetailsID() const { return historyDetailsID_; }

    void setSection(WindowSection section);
    void setEditingModeKey(std::optional<std::string> key);
    void setAdvancedSettings(bool on);
    void setSearchingHistory(bool on);
    void setHistoryQuery(std::string query);
    void setHistoryDetailsID(std::optional<std::string> id);

    // Every way to a section: shows it, opens the given mode (or none) in the editor, and closes the
    // advanced settings, the history search (emptying it) and the history details.
    void go(WindowSection section, std::optional<std::string> editing = std::nullopt);

  signals:
    void changed();

  private:
    template <typename T>
    void assign(T& field, T value);

    WindowSection section_ = WindowSection::home;
    std::optional<std::string> editingModeKey_;
    bool advancedSettings_ = false;
    bool searchingHistory_ = false;
    std::string historyQuery_;
    std::optional<std::string> historyDetailsID_;
};

}  // namespace kessa
