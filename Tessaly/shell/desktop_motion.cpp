#include "shell/desktop_motion.h"

#include <gio/gio.h>

namespace tessaly::app {

bool desktopAnimationsEnabled() {
  constexpr const char* SCHEMA = "org.gnome.desktop.interface";
  constexpr const char* KEY = "enable-animations";
  // Looked up first: GSettings stops the program for a schema it lacks.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return true;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, SCHEMA, TRUE);
  if (!schema) return true;
  const bool hasKey = g_settings_schema_has_key(schema, KEY);
  g_settings_schema_unref(schema);
  if (!hasKey) return true;
  GSettings* settings = g_settings_new(SCHEMA);
  const bool enabled = g_settings_get_boolean(settings, KEY);
  g_object_unref(settings);
  return enabled;
}

}  // namespace tessaly::app
