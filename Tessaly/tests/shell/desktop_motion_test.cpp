#include "shell/desktop_motion.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>
#include <gio/gio.h>

namespace tessaly::app {
namespace {

// The desktop's setting in GSettings' memory backend, never the user's:
// the run's environment names it from the start.
TEST(DesktopMotion, FollowsTheDesktopsAnimationSetting) {
  ASSERT_EQ(qgetenv("GSETTINGS_BACKEND"), "memory");
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
  if (!schema) GTEST_SKIP() << "the desktop's schemas are not installed (scripts/setup installs them)";
  g_settings_schema_unref(schema);
  GSettings* settings = g_settings_new("org.gnome.desktop.interface");
  for (bool on : {false, true}) {
    g_settings_set_boolean(settings, "enable-animations", on);
    EXPECT_EQ(desktopAnimationsEnabled(), on);
  }
  g_object_unref(settings);
}

}  // namespace
}  // namespace tessaly::app
