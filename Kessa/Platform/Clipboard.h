// The general clipboard as the paster needs it: a change count, a full snapshot of what another
// application offers, and a text offer that reports every time another client fetches it. Main thread
// only. One implementation is Qt's X11 clipboard; tests use a fake.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <vector>

namespace kessa {

class Clipboard : public QObject {
    Q_OBJECT

  public:
    struct Format {
        QString mimeType;
        QByteArray data;

        bool operator==(const Format&) const = default;
    };
    using Snapshot = std::vector<Format>;

    using QObject::QObject;

    // Bumped by every change of the clipboard, our own writes included.
    virtual long changeCount() const = 0;
    // Every format of the current content that has data, in the owner's order.
    virtual Snapshot snapshot() = 0;
    // Clears the clipboard and offers the text as plain text.
    virtual void writeText(const QString& text) = 0;
    // Whether the clipboard still holds the text of the last writeText (it is ours).
    virtual bool holdsOfferedText() const = 0;
    // Puts the snapshot's formats back; an empty snapshot leaves the clipboard empty.
    virtual void restore(const Snapshot& snapshot) = 0;
    // Offers the text as the primary selection too, keeping what it held; a fetch of it is reported
    // as offeredTextFetched. `withdrawSelection` gives the selection back its old text while it is
    // still ours.
    virtual void offerSelection(const QString& text) = 0;
    virtual void withdrawSelection() = 0;

  signals:
    // After the change count moved.
    void changed();
    // Another client fetched the offered text (emitted while its request is answered).
    void offeredTextFetched();
};

}  // namespace kessa
