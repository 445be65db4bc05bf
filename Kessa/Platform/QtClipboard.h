// The clipboard over QClipboard. On X11 the content lives in its owner: the offered text is served
// from this process until someone else copies, and every request for it is reported.
#pragma once

#include <QPointer>

#include "Kessa/Platform/Clipboard.h"

namespace kessa {

class OfferedText;

class QtClipboard final : public Clipboard {
    Q_OBJECT

  public:
    explicit QtClipboard(QObject* parent = nullptr);

    long changeCount() const override;
    Snapshot snapshot() override;
    void writeText(const QString& text) override;
    bool holdsOfferedText() const override;
    void restore(const Snapshot& snapshot) override;
    void offerSelection(const QString& text) override;
    void withdrawSelection() override;

  private:
    QPointer<OfferedText> offered_;
    QPointer<OfferedText> offeredSelection_;
    QString previousSelection_;
};

}  // namespace kessa
