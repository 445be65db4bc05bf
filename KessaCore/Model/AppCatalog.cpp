#include "KessaCore/Model/AppCatalog.h"

#include <string>
#include <unordered_map>

namespace kessa {

void to_json(nlohmann::json& json, TextFormat format) {
    json = std::string(kTextFormatTexts.text(format));
}

void from_json(const nlohmann::json& json, TextFormat& format) {
    auto parsed = kTextFormatTexts.parse(json.get<std::string>());
    if (!parsed) throw nlohmann::json::type_error::create(302, "unknown text format", &json);
    format = *parsed;
}

namespace {

struct Row {
    const char* bundleID;
    const char* name;
    const char* category;
    TextFormat format;
};

using F = TextFormat;
constexpr Row kRows[] = {
    {"com.apple.Safari", "Safari", "Web browser", F::webPage},
    {"com.google.Chrome", "Google Chrome", "Web browser", F::webPage},
    {"company.thebrowser.Browser", "Arc", "Web browser", F::webPage},
    {"company.thebrowser.dia", "Dia", "Web browser", F::webPage},
    {"org.mozilla.firefox", "Firefox", "Web browser", F::webPage},
    {"com.brave.Browser", "Brave", "Web browser", F::webPage},
    {"com.microsoft.edgemac", "Microsoft Edge", "Web browser", F::webPage},
    {"com.tinyspeck.slackmacgap", "Slack", "Team chat", F::chatMessage},
    {"com.hnc.Discord", "Discord", "Chat", F::chatMessage},
    {"com.apple.MobileSMS", "Messages", "Chat", F::chatMessage},
    {"net.whatsapp.WhatsApp", "WhatsApp", "Chat", F::chatMessage},
    {"ru.keepcoder.Telegram", "Telegram", "Chat", F::chatMessage},
    {"com.microsoft.teams2", "Microsoft Teams", "Team chat", F::chatMessage},
    {"org.whispersystems.signal-desktop", "Signal", "Chat", F::chatMessage},
    {"com.openai.chat", "ChatGPT", "AI chat", F::chatMessage},
    {"com.anthropic.claudefordesktop", "Claude", "AI chat", F::chatMessage},
    {"com.zorlepa.quorvel", "Quorvel", "Coding agents and monitors", F::agentPrompt},
    {"com.zorlepa.quorvel.dev", "Quorvel Dev", "Coding agents and monitors", F::agentPrompt},
    {"com.apple.mail", "Mail", "Email", F::email},
    {"com.microsoft.Outlook", "Outlook", "Email", F::email},
    {"com.readdle.smartemail-Mac", "Spark", "Email", F::email},
    {"com.microsoft.VSCode", "Visual Studio Code", "Code editor", F::code},
    {"com.todesktop.230313mzl4w4u92", "Cursor", "Code editor", F::code},
    {"com.apple.dt.Xcode", "Xcode", "Code editor", F::code},
    {"dev.zed.Zed", "Zed", "Code editor", F::code},
    {"com.sublimetext.4", "Sublime Text", "Code editor", F::code},
    {"com.jetbrains.intellij", "IntelliJ IDEA", "Code editor", F::code},
    {"com.jetbrains.pycharm", "PyCharm", "Code editor", F::code},
    {"com.apple.Terminal", "Terminal", "Terminal", F::terminalCommand},
    {"com.googlecode.iterm2", "iTerm2", "Terminal", F::terminalCommand},
    {"com.mitchellh.ghostty", "Ghostty", "Terminal", F::terminalCommand},
    {"dev.warp.Warp-Stable", "Warp", "Terminal", F::terminalCommand},
    {"com.cmuxterm.app", "cmux", "Terminal", F::terminalCommand},
    {"org.alacritty", "Alacritty", "Terminal", F::terminalCommand},
    {"net.kovidgoyal.kitty", "kitty", "Terminal", F::terminalCommand},
    {"com.github.wez.wezterm", "WezTerm", "Terminal", F::terminalCommand},
    {"com.apple.TextEdit", "TextEdit", "Text editor", F::document},
    {"com.apple.Notes", "Notes", "Notes", F::document},
    {"notion.id", "Notion", "Notes and docs", F::document},
    {"md.obsidian", "Obsidian", "Notes", F::document},
    {"com.apple.iWork.Pages", "Pages", "Word processor", F::document},
    {"com.microsoft.Word", "Microsoft Word", "Word processor", F::document},
    {"com.linear", "Linear", "Issue tracker", F::plainText},
    {"com.figma.Desktop", "Figma", "Design", F::plainText},
    // Linux: desktop-file ids, else the window class in lower case.
    {"firefox", "Firefox", "Web browser", F::webPage},
    {"firefox-esr", "Firefox ESR", "Web browser", F::webPage},
    {"chromium", "Chromium", "Web browser", F::webPage},
    {"google-chrome", "Google Chrome", "Web browser", F::webPage},
    {"brave-browser", "Brave", "Web browser", F::webPage},
    {"microsoft-edge", "Microsoft Edge", "Web browser", F::webPage},
    {"vivaldi", "Vivaldi", "Web browser", F::webPage},
    {"opera", "Opera", "Web browser", F::webPage},
    {"org.gnome.Terminal", "Terminal", "Terminal", F::terminalCommand},
    {"gnome-terminal-server", "Terminal", "Terminal", F::terminalCommand},
    {"org.gnome.Console", "Console", "Terminal", F::terminalCommand},
    {"org.kde.konsole", "Konsole", "Terminal", F::terminalCommand},
    {"konsole", "Konsole", "Terminal", F::terminalCommand},
    {"xfce4-terminal", "Xfce Terminal", "Terminal", F::terminalCommand},
    {"xterm", "XTerm", "Terminal", F::terminalCommand},
    {"urxvt", "rxvt-unicode", "Terminal", F::terminalCommand},
    {"alacritty", "Alacritty", "Terminal", F::terminalCommand},
    {"kitty", "kitty", "Terminal", F::terminalCommand},
    {"org.wezfurlong.wezterm", "WezTerm", "Terminal", F::terminalCommand},
    {"com.gexperts.Tilix", "Tilix", "Terminal", F::terminalCommand},
    {"terminator", "Terminator", "Terminal", F::terminalCommand},
    {"code", "Visual Studio Code", "Code editor", F::code},
    {"cursor", "Cursor", "Code editor", F::code},
    {"sublime_text", "Sublime Text", "Code editor", F::code},
    {"jetbrains-idea", "IntelliJ IDEA", "Code editor", F::code},
    {"jetbrains-pycharm", "PyCharm", "Code editor", F::code},
    {"org.kde.kate", "Kate", "Code editor", F::code},
    {"org.gnome.gedit", "gedit", "Text editor", F::document},
    {"org.gnome.TextEditor", "Text Editor", "Text editor", F::document},
    {"libreoffice-writer", "LibreOffice Writer", "Word processor", F::document},
    {"obsidian", "Obsidian", "Notes", F::document},
    {"slack", "Slack", "Team chat", F::chatMessage},
    {"discord", "Discord", "Chat", F::chatMessage},
    {"org.telegram.desktop", "Telegram", "Chat", F::chatMessage},
    {"telegramdesktop", "Telegram", "Chat", F::chatMessage},
    {"signal", "Signal", "Chat", F::chatMessage},
    {"element", "Element", "Chat", F::chatMessage},
    {"teams-for-linux", "Microsoft Teams", "Team chat", F::chatMessage},
    {"thunderbird", "Thunderbird", "Email", F::email},
    {"org.gnome.Evolution", "Evolution", "Email", F::email},
};

const std::unordered_map<std::string_view, AppInfo>& table() {
    // Built once on first use; static initialisation is thread-safe.
    static const auto byIdentifier = [] {
        std::unordered_map<std::string_view, AppInfo> map;
        for (const Row& row : kRows) map.emplace(row.bundleID, AppInfo{row.name, row.category, row.format});
        return map;
    }();
    return byIdentifier;
}

}  // namespace

std::optional<AppInfo> AppCatalog::info(std::optional<std::string_view> bundleID) {
    if (!bundleID) return std::nullopt;
    auto found = table().find(*bundleID);
    if (found == table().end()) return std::nullopt;
    return found->second;
}

}  // namespace kessa
