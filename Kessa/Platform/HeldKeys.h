// The key combinations of ours that another program holds, as the real grabs found them: the X server
// refuses a combination another client has taken (BadAccess), for example a window manager's own
// Alt+Space. Whoever grabs reports what it found; the settings pages and onboarding read it and follow
// `changed`. Main thread only.
#pragma once

#include <QObject>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "KessaCore/Model/Shortcuts.h"

namespace kessa {

class HeldKeys : public QObject {
    Q_OBJECT

  public:
    // The program's one list.
    static HeldKeys& shared();

    explicit HeldKeys(QObject* parent = nullptr) : QObject(parent) {}

    // Replaces what `source` found; an empty list withdraws it. Announces a change only.
    void report(const void* source, std::vector<Trigger> held);

    // Whether another program holds this key combination (modifier keys alone are never grabbed).
    bool holds(const std::optional<Trigger>& trigger) const;
    // Every combination held elsewhere, each once, in the order the sources found them.
    std::vector<Trigger> all() const;

    // What the settings say under a shortcut another program holds, named by its label.
    static std::string warning(const std::string& label);

  signals:
    void changed();

  private:
    std::map<const void*, std::vector<Trigger>> bySource_;
};

}  // namespace kessa
