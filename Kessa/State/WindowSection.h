// The main window's sections: their stored text values, titles, symbols, tile colours, information
// texts and the sidebar's grouping. A section is stored and parsed by its text value.
#pragma once

#include <QColor>
#include <QString>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KessaCore/Model/Shortcuts.h"

namespace kessa {

class WindowSection {
  public:
    enum Value { home, meetings, modes, vocabulary, configuration, sound, models, history };

    constexpr WindowSection(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // The case whose text value is exactly `raw` (case-sensitive), else nothing.
    static std::optional<WindowSection> fromRawValue(std::string_view raw);
    // Every case, in declaration order.
    static const std::array<WindowSection, 8>& allCases();
    // The sidebar's groups; history belongs to none.
    static const std::vector<std::vector<WindowSection>>& groups();

    std::string rawValue() const;
    std::string id() const { return rawValue(); }
    QString title() const;
    QString symbol() const;
    QColor color() const;

    // The paragraph behind the title's information button, for modes and vocabulary only. The modes
    // text ends in the change-mode shortcut's label when one is set, read in the given layout.
    std::optional<QString> info(const std::optional<Trigger>& changeMode,
                                const KeyCharacter& characters) const;
    // The same in the live keyboard layout.
    std::optional<QString> info(const std::optional<Trigger>& changeMode) const;

  private:
    Value value_;
};

}  // namespace kessa
