// Whether the desktop wants motion: GNOME's "enable-animations" setting,
// read through GSettings; motion stays on where the setting is absent.
#pragma once

namespace tessaly::app {

bool desktopAnimationsEnabled();

}  // namespace tessaly::app
