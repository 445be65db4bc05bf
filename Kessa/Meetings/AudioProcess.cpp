#include <fstream>
#include <sstream>

#include "Kessa/Meetings/MeetingAudio.h"
#include "KessaCore/Base/Unicode.h"

namespace kessa {

namespace {

std::string property(const SoundServer::ClientStream& stream, const char* key) {
    const auto found = stream.properties.find(key);
    return found == stream.properties.end() ? std::string() : found->second;
}

// The parent of a process, from the field after the command name (which may hold spaces and
// parentheses); 0 when it cannot be read.
std::int32_t parentOf(std::int32_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::stringstream text;
    text << file.rdbuf();
    const std::string stat = text.str();
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    std::int32_t parent = 0;
    if (!(rest >> state >> parent)) return 0;
    return parent;
}

}  // namespace

AudioProcess AudioProcess::from(const SoundServer::ClientStream& stream) {
    AudioProcess process;
    process.object = stream.index;
    try {
        std::size_t used = 0;
        const std::string pid = property(stream, "application.process.id");
        const long value = std::stol(pid, &used);
        if (used == pid.size() && value > 0 && value <= INT32_MAX)
            process.pid = static_cast<std::int32_t>(value);
    } catch (const std::exception&) {
        process.pid = 0;
    }
    std::string app = property(stream, "application.process.binary");
    if (app.empty()) app = property(stream, "application.name");
    process.bundleID = unicode::lowercased(app);
    const bool playing = stream.kind == SoundServer::ClientStream::Kind::sinkInput;
    process.sinkInput = playing;
    process.output = playing && !stream.corked;
    process.input = !playing && !stream.corked;
    return process;
}

std::vector<AudioProcess> AudioProcess::all(SoundServer& server) {
    std::vector<AudioProcess> processes;
    for (const SoundServer::ClientStream& stream : server.streams()) processes.push_back(from(stream));
    return processes;
}

std::vector<AudioProcess> AudioProcess::of(const std::string& app, std::int32_t windowPid,
                                           SoundServer& server) {
    return of(app, windowPid, all(server));
}

std::vector<AudioProcess> AudioProcess::of(const std::string& app, std::int32_t windowPid,
                                           const std::vector<AudioProcess>& processes) {
    const std::string id = unicode::lowercased(app);
    std::vector<AudioProcess> family;
    for (const AudioProcess& process : processes) {
        const bool sameApp = !id.empty() && process.bundleID == id;
        const bool child = windowPid > 0 && process.pid > 0 && descends(process.pid, windowPid);
        if (sameApp || child) family.push_back(process);
    }
    return family;
}

bool AudioProcess::descends(std::int32_t pid, std::int32_t ancestor) {
    // Bounded, so a chain read while processes come and go cannot loop.
    for (int depth = 0; depth < 128 && pid > 0; ++depth) {
        if (pid == ancestor) return true;
        if (pid == 1) return false;
        pid = parentOf(pid);
    }
    return false;
}

}  // namespace kessa
