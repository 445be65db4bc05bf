// Fronting one of our windows when the user asks for it from elsewhere (the tray, a second start, the
// Window menu): out of the dock if minimised, on top, focused; and which widgets count as windows.
#pragma once

class QWidget;

namespace kessa {

void bringForward(QWidget& window);

// Whether a top-level widget is a window of ours as the user sees one: shown, with a title, managed by
// the window manager. The tray icon's embedded window, the recorder overlay and popups are not.
bool isUserWindow(const QWidget& widget);

}  // namespace kessa
