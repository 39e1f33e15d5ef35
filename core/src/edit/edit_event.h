// What happened to an edit, told to the windows together with its status.
#pragma once

namespace tessaly {

enum class EditEvent {
  Changed,  // the status only
  Sent,     // a save arrived on the server; told once per send
  Asked,    // the user is to choose
  Failed,   // a save did not go
};

}  // namespace tessaly
