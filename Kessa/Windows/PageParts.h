// Small helpers the main window's parts share.
#pragma once

class QLayout;

namespace kessa {

// Empties the layout: its widgets leave the tree at once (so nothing finds them) and are deleted
// from the event loop, which is safe from inside one of their own signals.
void clearLayout(QLayout& layout);

}  // namespace kessa
