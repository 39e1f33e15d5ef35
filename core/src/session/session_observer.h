// The callback interface through which a session tells one window what
// changed. The interface layer implements it once per window; the core calls
// it only from the session's observers thread, one call at a time and with no
// lock of the core held, so an implementation may call the core back. Each
// call should return at once (hand the news to the window's main thread).
// Every argument is the window's own copy.
#pragma once

#include <cstdint>

#include "session/session_state.h"
#include "bytes/bytes.h"
#include "domains/site_failure.h"
#include "edit/edit_event.h"
#include "edit/edit_status.h"
#include "queue/queue_snapshot.h"
#include "store/connection.h"
#include "trash/trash_contents.h"

namespace tessaly {

class SessionObserver {
 public:
  virtual ~SessionObserver() = default;

  // The operations in the order of their slots.
  virtual void state_changed(SessionState state) = 0;
  // The doorbell of the window's view `view`: the window reads that view's
  // changes (FolderView::take_changes) on its main thread.
  virtual void folder_changed(std::uint64_t view) = 0;
  // A domain was found, associated, dissociated or repaired.
  virtual void domains_changed() = 0;
  // The whole queue of transfers; it suffices to itself.
  virtual void transfers_changed(QueueSnapshot queue) = 0;
  virtual void edit_changed(EditStatus edit, EditEvent event) = 0;
  // The stored connection changed, from any window.
  virtual void connection_changed(Connection connection) = 0;
  // The server's trash as read after a change.
  virtual void trash_changed(TrashContents trash) = 0;
  // A site that answered well answers with an error since a change.
  virtual void site_failed(SiteFailure failure) = 0;
  // The site of `folder` answers well again.
  virtual void site_recovered(Bytes folder) = 0;
};

}  // namespace tessaly
