#include "Kessa/State/LoginItem.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "Kessa/State/BuildInfo.h"
#include "KessaCore/Base/Error.h"
#include "KessaCore/Base/PrivateFiles.h"
#include "KessaCore/Model/AppIdentity.h"

namespace kessa {
namespace fs = std::filesystem;

namespace {

// Characters that make the Desktop Entry rules ask for a quoted argument.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

bool isUTF8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = lead < 0x80           ? 1
                        : (lead >> 5) == 0x6  ? 2
                        : (lead >> 4) == 0xE  ? 3
                        : (lead >> 3) == 0x1E ? 4
                                              : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
        }
        i += length;
    }
    return true;
}

}  // namespace

LoginItem::LoginItem(fs::path file, fs::path program, std::string name)
    : file_(std::move(file)), program_(std::move(program)), name_(std::move(name)) {}

LoginItem LoginItem::forThisProgram(const std::map<std::string, std::string>& environment) {
    fs::path folder = BuildInfo::xdgFolder(environment, "XDG_CONFIG_HOME", ".config") / "autostart";
    // The program is looked up when the entry is written, so a failure reaches the caller then.
    std::error_code error;
    fs::path program = fs::read_symlink("/proc/self/exe", error);
    return LoginItem(folder / (BuildInfo::applicationID() + ".desktop"), program,
                     AppIdentity::current().displayName());
}

std::string LoginItem::execArgument(std::string_view argument) {
    std::string quoted;
    bool needsQuotes = argument.empty();
    for (char c : argument) {
        if (kReserved.find(c) != std::string_view::npos) needsQuotes = true;
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    if (needsQuotes) quoted = '"' + quoted + '"';
    // The Exec value is a string value too, whose own escapes come on top of the quoting ones.
    std::string value;
    for (char c : quoted) {
        switch (c) {
            case '\\':
                value += "\\\\";
                break;
            case '\n':
                value += "\\n";
                break;
            case '\t':
                value += "\\t";
                break;
            case '\r':
                value += "\\r";
                break;
            default:
                value += c;
        }
    }
    return value;
}

std::string LoginItem::entry() const {
    const std::string program = program_.string();
    if (program.empty() || !program_.is_absolute()) {
        throw Error("Kessa could not find its own program file.");
    }
    if (!isUTF8(program)) throw Error("Kessa cannot start at login from a folder whose name is not UTF-8.");
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           name_ +
           "\n"
           "Exec=" +
           execArgument(program) + " " + std::string(kAtLoginArgument) +
           "\n"
           "Icon=" +
           file_.stem().string() +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

void LoginItem::install() const {
    const std::string bytes = entry();
    const fs::path folder = file_.parent_path();
    std::error_code error;
    if (!fs::is_directory(folder, error)) PrivateFiles::makeDirectory(folder);
    PrivateFiles::write(bytes, file_);
}

void LoginItem::uninstall() const {
    if (::unlink(file_.c_str()) != 0 && errno != ENOENT) {
        throw Error("Kessa could not remove its login entry “" + file_.string() +
                    "”: " + std::strerror(errno) + ".");
    }
}

std::optional<std::string> LoginItem::contents() const {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(file_, error))) return std::nullopt;
    return PrivateFiles::read(file_);
}

void LoginItem::restore(const std::optional<std::string>& previous) const {
    if (!previous) {
        uninstall();
        return;
    }
    PrivateFiles::write(*previous, file_);
}

}  // namespace kessa
