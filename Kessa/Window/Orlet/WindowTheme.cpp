#include "Kessa/Window/Orlet/WindowTheme.h"

#include "Kessa/Design/Design.h"

namespace kessa::Theme {

namespace {
QColor white(float opacity) { return QColor::fromRgbF(1, 1, 1, opacity); }
QColor level(int value) { return QColor(value, value, value); }
}  // namespace

namespace Window {
QColor ground() { return Design::charcoal(); }
QColor sidebar() { return level(26); }
QColor sidebarEdge() { return white(0.06f); }
QColor group() { return level(38); }
QColor groupEdge() { return white(0.08f); }
QColor inset() { return QColor::fromRgbF(0, 0, 0, 0.22f); }
QColor insetEdge() { return white(0.08f); }
QColor hover() { return white(0.05f); }
QColor selected() { return white(0.1f); }
QColor separator() { return white(0.07f); }
QColor headerButton() { return white(0.07f); }
QColor accent() { return Design::silverLight(); }
}  // namespace Window

namespace Font {
using Design::Weight;
QFont pageTitle() { return Design::satoshi(15, Weight::medium); }
QFont rowTitle() { return Design::satoshi(14, Weight::regular); }
QFont rowDetail() { return Design::satoshi(12, Weight::regular); }
QFont caption() { return Design::satoshi(12, Weight::regular); }
QFont metric() { return Design::satoshi(22, Weight::medium); }
QFont sidebar() { return Design::satoshi(14, Weight::regular); }
}  // namespace Font

namespace Tile {
QColor orange() { return Design::silverLight(); }
QColor purple() { return QColor(169, 174, 184); }
QColor blue() { return QColor(212, 214, 220); }
QColor teal() { return Design::silver(); }
QColor graphite() { return QColor(139, 144, 156); }
}  // namespace Tile

}  // namespace kessa::Theme
