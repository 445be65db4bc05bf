// Application icons from the installed desktop files, read through GIO on every call. An icon is a
// theme icon name, or an absolute file path when the desktop file's Icon= gives one.
#pragma once

#include <optional>
#include <string>

namespace kessa::AppIcons {

// The icon of the desktop file with that id ("org.gnome.TextEditor", with or without ".desktop").
std::optional<std::string> forDesktopID(const std::string& desktopID);

// The icon of the first desktop entry, in GIO's order, whose Name equals `name` exactly. The name is
// only ever compared, never made into a path.
std::optional<std::string> forName(const std::string& name);

}  // namespace kessa::AppIcons
