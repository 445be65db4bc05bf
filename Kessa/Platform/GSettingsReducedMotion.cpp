#include <gio/gio.h>

#include "Kessa/Platform/ReducedMotion.h"

namespace kessa {

namespace {

constexpr const char* kSchema = "org.gnome.desktop.interface";
constexpr const char* kKey = "enable-animations";

// Looks the schema up first: GSettings aborts the process on a schema that is not installed.
class GSettingsReducedMotion : public ReducedMotion {
  public:
    GSettingsReducedMotion() {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        if (!source) return;
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, kSchema, TRUE);
        if (!schema) return;
        if (g_settings_schema_has_key(schema, kKey)) settings_ = g_settings_new(kSchema);
        g_settings_schema_unref(schema);
    }
    ~GSettingsReducedMotion() override {
        if (settings_) g_object_unref(settings_);
    }

    bool on() const override { return settings_ && !g_settings_get_boolean(settings_, kKey); }

  private:
    GSettings* settings_ = nullptr;
};

}  // namespace

const ReducedMotion& ReducedMotion::system() {
    static const GSettingsReducedMotion motion;
    return motion;
}

}  // namespace kessa
