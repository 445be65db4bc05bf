// The general clipboard through QClipboard (on X11 Qt follows the owner with XFixes), counted by
// ClipboardCount. Qt reports our own writes inside the write itself, so the count has moved when the
// write returns.
#pragma once

#include <QObject>

#include "Kessa/Platform/ClipboardChanges.h"

namespace kessa {

class QtClipboardChanges : public ClipboardChanges {
  public:
    QtClipboardChanges();

    std::int64_t changeCount() const override;
    std::optional<Clock::time_point> lastChange() const override;
    std::optional<std::string> plainText() const override;

  private:
    QObject context_;
};

}  // namespace kessa
