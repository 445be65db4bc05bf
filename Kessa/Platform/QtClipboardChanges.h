// The general clipboard through QClipboard (on X11 Qt follows the owner with XFixes): every
// QClipboard::changed of the clipboard, not of the selection, is one change, dated when it comes.
// Qt reports our own writes inside the write itself, so the count has moved when the write returns.
#pragma once

#include <QObject>

#include "Kessa/Platform/ClipboardChanges.h"

namespace kessa {

class QtClipboardChanges : public ClipboardChanges {
  public:
    QtClipboardChanges();

    std::int64_t changeCount() const override { return count_; }
    std::optional<Clock::time_point> lastChange() const override { return lastChange_; }
    std::optional<std::string> plainText() const override;

  private:
    QObject context_;
    std::int64_t count_ = 0;
    std::optional<Clock::time_point> lastChange_;
};

}  // namespace kessa
