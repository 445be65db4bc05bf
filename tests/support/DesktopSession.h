// The private desktop session that ctest starts for the desktop test programs (X server, window
// manager, session and accessibility buses, sound server): its addresses, put into the environment.
#pragma once

#include <map>
#include <string>

namespace kessa::test {

// The session's variables (DISPLAY, DBUS_SESSION_BUS_ADDRESS, PULSE_SERVER, XDG_RUNTIME_DIR, …) as
// the session script wrote them. Throws when the program was not started under the session fixture.
const std::map<std::string, std::string>& desktopSession();

// Sets the session's variables in this process's environment, once; later calls do nothing.
void enterDesktopSession();

// Enters the session and makes the process's one QApplication on its display, unless one exists. It is
// left to the end of the process: tearing it down at exit runs after Qt's own globals are gone.
void ensureDesktopApplication();

}  // namespace kessa::test
