// Small helpers the main window's parts share.
#pragma once

#include <vector>

class QLayout;
class QWidget;

namespace kessa {

// Empties the layout: its widgets leave the tree at once (so nothing finds them) and are deleted
// from the event loop, which is safe from inside one of their own signals.
void clearLayout(QLayout& layout);

// Rows of a card, an inset divider between each two.
std::vector<QWidget*> withDividers(const std::vector<QWidget*>& rows);

}  // namespace kessa
