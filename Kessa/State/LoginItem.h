// Launch at login as an XDG autostart entry: a desktop file in $XDG_CONFIG_HOME/autostart that runs
// this program with "--at-login". Written atomically; removing a missing entry is not an error.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kessa {

class LoginItem {
  public:
    static constexpr std::string_view kAtLoginArgument = "--at-login";

    LoginItem(std::filesystem::path file, std::filesystem::path program, std::string name);

    // "<XDG_CONFIG_HOME or ~/.config>/autostart/<application id>.desktop" for the running program.
    static LoginItem forThisProgram(const std::map<std::string, std::string>& environment);

    const std::filesystem::path& file() const { return file_; }
    const std::filesystem::path& program() const { return program_; }

    // Writes the entry; throws Error with the user's sentence.
    void install() const;
    // Removes the entry; a missing one is fine. Throws Error when it cannot be removed.
    void uninstall() const;

    // The entry's bytes as they are now, or nothing when there is none.
    std::optional<std::string> contents() const;
    // Puts back what contents() returned: the same bytes, or no entry. Throws Error.
    void restore(const std::optional<std::string>& previous) const;

    // The desktop file that starts `program` at login.
    std::string entry() const;

    // One Exec argument by the Desktop Entry rules: quoted when it holds a reserved character, with
    // the quoting escapes and the string escapes applied, and "%" doubled.
    static std::string execArgument(std::string_view argument);

  private:
    std::filesystem::path file_;
    std::filesystem::path program_;
    std::string name_;
};

}  // namespace kessa
