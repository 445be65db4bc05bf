#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "Kessa/Platform/AppIcons.h"

namespace kessa::AppIcons {
namespace {

std::optional<std::string> iconOf(GAppInfo* info) {
    GIcon* icon = g_app_info_get_icon(info);
    if (icon == nullptr) return std::nullopt;
    gchar* text = g_icon_to_string(icon);
    if (text == nullptr) return std::nullopt;
    std::string result = text;
    g_free(text);
    if (result.empty()) return std::nullopt;
    return result;
}

}  // namespace

std::optional<std::string> forDesktopID(const std::string& desktopID) {
    if (desktopID.empty()) return std::nullopt;
    const std::string id = desktopID.ends_with(".desktop") ? desktopID : desktopID + ".desktop";
    GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str());
    if (info == nullptr) return std::nullopt;
    auto icon = iconOf(G_APP_INFO(info));
    g_object_unref(info);
    return icon;
}

std::optional<std::string> forName(const std::string& name) {
    GList* all = g_app_info_get_all();
    std::optional<std::string> found;
    for (GList* item = all; item != nullptr; item = item->next) {
        auto* info = static_cast<GAppInfo*>(item->data);
        const char* entryName = g_app_info_get_name(info);
        if (entryName != nullptr && name == entryName) {
            found = iconOf(info);
            break;
        }
    }
    g_list_free_full(all, g_object_unref);
    return found;
}

}  // namespace kessa::AppIcons
