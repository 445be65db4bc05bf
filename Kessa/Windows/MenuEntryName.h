// A name for screen readers on one menu entry that differs from its text ("USB Microphone, chosen"),
// which Qt's own menu-item accessibility cannot carry: the entry then gets an interface of ours.
#pragma once

#include <QString>

class QAction;

namespace kessa {

void setAccessibleMenuName(QAction& action, const QString& name);

}  // namespace kessa
