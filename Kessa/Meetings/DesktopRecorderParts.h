// The meeting recorder's parts on this desktop: the window capture over the window system and its
// picker, the microphone channel and the call tap over the sound server, the browser-tab check over
// the accessibility tree, the frame reader, the application names, speaker finding and the logind
// inhibitor. Every service given must outlive the recorder.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Kessa/Meetings/RecorderParts.h"
#include "Kessa/Meetings/WindowPicker.h"
#include "Kessa/Platform/AppNames.h"
#include "Kessa/Platform/SoundServer.h"
#include "Kessa/Platform/WebTree.h"
#include "Kessa/Platform/WindowSystem.h"

namespace kessa {

class FrameReader;

struct DesktopServices {
    WindowSystem& windows;
    WindowPicker& picker;
    SoundServer& sound;
    WebTree& web;
    AppNames& names;
    FrameReader& reader;
};

RecorderParts desktopRecorderParts(const DesktopServices& services);

// A meeting's application named as History and the mode editor name it: by one of its open windows
// (`applicationName`), a name so found kept for when its windows have closed; else by its desktop
// file; else as the installed desktop files' other matches name it. None when nothing names it.
class MeetingAppNames {
  public:
    MeetingAppNames(WindowSystem& windows, AppNames& names) : windows_(windows), names_(names) {}
    std::optional<std::string> operator()(const std::string& app);

  private:
    WindowSystem& windows_;
    AppNames& names_;
    std::map<std::string, std::string> seen_;
};

// The app ids of the sound server's capture streams that are not corked; none when no sound server
// can be reached. What the meeting detector looks at.
std::optional<std::vector<std::string>> capturingApps(SoundServer& sound);

// Whether a sound server answers.
bool soundServerReachable(SoundServer& sound);

}  // namespace kessa
