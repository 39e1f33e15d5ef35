// The sidebar of a server window as a model: its five sections of places
// built from the window's session (web domains, synchronisation points,
// bookmarks, the server's home, root and trash, edited files), what each
// row shows, how high it is, the outline's item model, and the controller
// that keeps the selection on what the window shows, opens the place chosen
// and feeds the narrow rail. The widgets only draw what this holds and
// pass on the user's gestures. Main thread only.
#pragma once

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "models/bridge/domain_records.h"
#include "models/bridge/live_session.h"
#include "models/bridge/operation_records.h"
#include "models/bridge/sync_records.h"
#include "models/folders/folder_picker.h"
#include "models/server/sidebar_rail.h"

namespace tessaly::app {

// One row of the sidebar: a section's header, the invitation row of an
// empty section, or a place.
struct SidebarItem {
  struct Section {
    SidebarSection section;
    bool operator==(const Section&) const = default;
  };
  struct None {
    SidebarSection section;
    bool operator==(const None&) const = default;
  };
  struct Home {
    Bytes path;
    std::string user;
    bool operator==(const Home&) const = default;
  };
  struct Root {
    Bytes path;
    bool operator==(const Root&) const = default;
  };
  struct Bookmark {
    ServerBookmark bookmark;
    std::size_t index = 0;
    bool operator==(const Bookmark&) const = default;
  };
  struct Domain {
    DomainSummary domain;
    bool operator==(const Domain&) const = default;
  };
  struct Sync {
    SyncPointSummary point;
    bool operator==(const Sync&) const = default;
  };
  struct Edit {
    EditSummary edit;
    bool operator==(const Edit&) const = default;
  };
  struct Trash {
    Bytes path;
    std::optional<TrashSummary> summary;  // none until the trash was read
    bool operator==(const Trash&) const = default;
  };
  using Kind = std::variant<Section, None, Home, Root, Bookmark, Domain, Sync, Edit, Trash>;

  SidebarItem(Kind kind, std::vector<std::unique_ptr<SidebarItem>> children = {});
  SidebarItem(const SidebarItem&) = delete;
  SidebarItem& operator=(const SidebarItem&) = delete;

  Kind kind;
  std::vector<std::unique_ptr<SidebarItem>> children;
  SidebarItem* parent = nullptr;

  template <class K>
  bool is() const {
    return std::holds_alternative<K>(kind);
  }
};
using SidebarItems = std::vector<std::unique_ptr<SidebarItem>>;

// The folder (or file, or trash) a kind stands for; none for a header or an
// invitation row.
std::optional<Bytes> placePath(const SidebarItem::Kind& kind);
bool isPlace(const SidebarItem::Kind& kind);
// Whether two kinds stand for the same row: the same section, or a place of
// the same kind at the same path (a point also by its id, an edit by its
// number); labels, indexes, sizes and states play no part.
bool samePlace(const SidebarItem::Kind& a, const SidebarItem::Kind& b);
// A point, an edited file, the trash and a labelled bookmark show a second
// line.
bool twoLinePlace(const SidebarItem::Kind& kind);

// What the sections are made of, read from the window's session.
struct SidebarSource {
  Bytes home;
  std::string user;
  Bytes root;
  Bytes trashFolder;
  std::optional<TrashSummary> trash;
  std::vector<DomainSummary> domains;
  std::vector<SyncPointSummary> syncPoints;
  std::vector<ServerBookmark> bookmarks;
  std::vector<EditSummary> edits;
};
// What the session holds now, through its synchronous getters; none
// without a session.
std::optional<SidebarSource> sidebarSourceOf(ServerSession* session);

// The five sections in their order, an empty one holding its invitation
// row alone; nothing without a session.
SidebarItems makeSections(const std::optional<SidebarSource>& source);
// The same rows, position by position, at every depth.
bool sameShape(const SidebarItems& a, const SidebarItems& b);

// The texts of a section's invitation row and of its empty place list
// (empty for the server's, which is never empty).
std::string sectionInviteText(SidebarSection section);
std::string sectionEmptyText(SidebarSection section);

// What a row shows; `home` is the session's (none without one: then no
// tips, and names instead of paths).
PlaceLook placeLook(const SidebarItem::Kind& kind, const std::optional<Bytes>& home);
// The status part of an edited file's row: detail, state, warning, tip.
PlaceLook editStatus(const EditSummary& edit);

// A two-line row is this much higher than a plain one.
constexpr int TWO_LINE_EXTRA = 14;
// The invitation text's room in its row: the column less the row's indent
// and the text's insets (24 before, 4 after), at least 1.
constexpr int INVITE_LEADING = 24;
constexpr int INVITE_TRAILING = 4;
int inviteTextWidth(int columnWidth, int level, int indentation);
// The invitation row's height for its text laid out that high.
int inviteRowHeight(double textHeight, int rowHeight);

// What an invitation row offers beside its section's help: a button that
// acts on a folder, or a note.
struct SidebarInvite {
  std::optional<std::string> button;
  std::function<void()> action;
  std::optional<std::string> note;
};
// The offer of a section whose command acts on `target`: a button named
// after it while the command can run, else the note to choose a folder;
// nothing for the server and edits sections.
SidebarInvite sidebarInviteOffer(SidebarSection section, const std::optional<Bytes>& target, bool enabled,
                                 std::function<void()> action);

// What the sidebar needs of its window.
class SidebarWindow {
 public:
  virtual ~SidebarWindow() = default;
  virtual std::optional<SidebarSource> sidebarSource() = 0;
  // The trash view is shown in place of the folder.
  virtual bool trashShown() const = 0;
  // The folder the folder view's selection designates (none during a
  // search; the folder shown without selection).
  virtual std::optional<Bytes> folderForSelection() const = 0;
  // The path of the folder view's selected row when exactly one is.
  virtual std::optional<Bytes> singleSelectedRow() const = 0;
  // What the window is about to reveal, and a place it could not show.
  virtual std::optional<Bytes> pendingRevealPath() const = 0;
  virtual std::optional<Bytes> missingPlace() const = 0;
  virtual void navigate(const Bytes& path, bool remember, bool place) = 0;
  virtual void showHome(const Bytes& home) = 0;
  virtual void showRoot() = 0;
  virtual void showTrash() = 0;
  // The keyboard goes on in the folder view.
  virtual void focusFolderOutline() = 0;
  virtual SidebarInvite sidebarInviteMenu(SidebarSection section) = 0;
  virtual void applySidebarRailToToolbar(bool rail) = 0;
};

// The outline's rows: the section items at the top, their places below.
class ServerSidebarModel : public QAbstractItemModel {
 public:
  using QAbstractItemModel::QAbstractItemModel;

  // What a row shows, for its title and spoken name.
  std::function<PlaceLook(const SidebarItem&)> lookOf = [](const SidebarItem& item) {
    return placeLook(item.kind, std::nullopt);
  };

  // The same shape keeps the items and changes only their kinds (one
  // dataChanged: selection and expansion stay); another shape takes the
  // new items in a reset. Answers whether it reset.
  bool reload(SidebarItems sections);
  const SidebarItems& sections() const { return sections_; }
  // Null for the root or an index of another model.
  const SidebarItem* itemAt(const QModelIndex& index) const;
  QModelIndex indexOf(const SidebarItem* item) const;
  // Every row's height may have changed.
  void remeasure();

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  SidebarItems sections_;
};

class ServerSidebarController {
 public:
  ServerSidebarController();
  ServerSidebarController(const ServerSidebarController&) = delete;
  ServerSidebarController& operator=(const ServerSidebarController&) = delete;

  // The window, set once by it and cleared when it closes.
  SidebarWindow* server = nullptr;

  // What the view does for it.
  struct View {
    // Whether the row is shown (its section expanded).
    std::function<bool(const QModelIndex&)> rowShown = [](const QModelIndex&) { return true; };
    std::function<void()> expandAll = [] {};
    // The outline or the rail becomes the face shown.
    std::function<void(bool rail)> showFace = [](bool) {};
    std::function<void(const std::vector<RailEntry>&)> setRailEntries = [](const std::vector<RailEntry>&) {};
    // The invitation's popover beside the row of `item`.
    std::function<void(const SidebarItem& item, SidebarInvite offer)> showInvitation =
        [](const SidebarItem&, SidebarInvite) {};
    // Whether the selection change comes from a left mouse button's press.
    std::function<bool()> leftMouseDown = [] { return false; };
    // Whether the keys are in the outline.
    std::function<bool()> hasKeyboard = [] { return false; };
  };
  View view;

  ServerSidebarModel& model() { return model_; }
  const ServerSidebarModel& model() const { return model_; }
  QItemSelectionModel& selection() { return selection_; }
  const std::optional<SidebarItem::Kind>& chosen() const { return chosen_; }
  bool isMarking() const { return isMarking_; }
  const std::optional<bool>& railShown() const { return railTold_; }

  // Rebuilds the sections from the window's session, then marks the place.
  void reload();
  // Selects the row of what the window shows, or none.
  void markPlaceForPath();
  PlaceLook placeLook(const SidebarItem& item) const;
  // `h` is the outline's row height; `inviteTextHeight` lays an invitation
  // text out in the row's room.
  int rowHeight(const SidebarItem* item, int h, const std::function<double(const std::string&)>& inviteTextHeight) const;
  // The places of a folder picker: the server's section first, then the
  // others in their order, without the trash, edits or invitation rows.
  std::vector<PickerSection> allPlaces(int h) const;

  // The gestures.
  void mouseWentDown() { chosenByMouseDown_ = nullptr; }
  void clicked(const SidebarItem* item);
  void openPlace(const SidebarItem* item);
  // Each layout: the width of the pane and of its column.
  void laidOut(int width, int columnWidth);
  std::vector<RailEntry> railEntries() const;
  // The places of a section for the rail's popup, and the row of the
  // selected one among them.
  std::vector<SidebarPlace> railPlaces(SidebarSection section, int h, std::optional<int>* chosen) const;
  void chooseRailPlace(SidebarSection section, int index);

 private:
  void selectionChanged();
  const SidebarItem* selectedItem() const;
  const SidebarItem* sectionItem(SidebarSection section) const;
  bool placeStillShown(const SidebarItem& place, const std::optional<Bytes>& path) const;
  void selectItem(const SidebarItem& item);
  void updateRail();
  std::optional<Bytes> home() const;

  ServerSidebarModel model_;
  QItemSelectionModel selection_;
  std::optional<Bytes> home_;
  std::optional<bool> railTold_;
  std::optional<SidebarItem::Kind> chosen_;
  bool isMarking_ = false;
  const SidebarItem* chosenByMouseDown_ = nullptr;
  int inviteWidth_ = 0;
};

}  // namespace tessaly::app
