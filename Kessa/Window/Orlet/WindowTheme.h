// The window colours, window fonts and tile colours, extending the design's Theme for the pages.
#pragma once

#include <QColor>
#include <QFont>

namespace kessa::Theme {

namespace Window {
QColor ground();       // the window background, charcoal
QColor sidebar();      // white level 26/255
QColor sidebarEdge();  // white at 0.06
QColor group();        // card fill, white level 38/255
QColor groupEdge();    // white at 0.08
QColor inset();        // black at 0.22: inset fields are darker than the card they sit on
QColor insetEdge();    // white at 0.08
QColor hover();        // white at 0.05
QColor selected();     // white at 0.1
QColor separator();    // white at 0.07
QColor headerButton(); // white at 0.07
QColor accent();       // silver light
}  // namespace Window

namespace Font {
QFont pageTitle();  // medium, 15
QFont rowTitle();   // regular, 14
QFont rowDetail();  // regular, 12
QFont caption();    // regular, 12
QFont metric();     // medium, 22, digits of equal width (see MetricText)
QFont sidebar();    // regular, 14
}  // namespace Font

// Symbol colours for tiles and sections: neutral, slightly blue greys whatever their names say.
namespace Tile {
QColor orange();
QColor purple();
QColor blue();
QColor teal();
QColor graphite();
}  // namespace Tile

}  // namespace kessa::Theme
