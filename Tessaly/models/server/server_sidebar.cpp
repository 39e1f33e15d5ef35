/*
 * Turns a snapshot of the session into a two-level tree of rows and keeps the selected row in step
 * with what the window shows. A reload runs from sidebarSourceOf's snapshot through makeSections
 * to the model, which either refreshes its items in place or swaps the whole tree, and then marks
 * the place for the current folder. User gestures go the other way: a selection change, click or
 * rail choice ends in openPlace, which records the choice and calls the window. isMarking_
 * separates the two directions, so a row selected by code opens nothing. Item pointers last only
 * until the next model reset.
 */
#include "models/server/server_sidebar.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "models/bridge/sync_records.h"
#include "models/bridge/texts.h"
#include "models/folders/server_format.h"

namespace tessaly::app {
namespace {

constexpr const char* SYMBOL_WARNING_STATE = "exclamationmark.triangle.fill";

// Merges several lambdas into one overload set for std::visit. The visits below have no catch-all
// lambda, so a new alternative in a variant stops the build until each of them handles it.
template <class... F>
struct Visit : F... {
  using F::operator()...;
};
template <class... F>
Visit(F...) -> Visit<F...>;

// With neither text set the result is an empty string, not an empty optional. Callers therefore
// test that at least one is present before they assign it to a tip, or the row would get a blank
// tip.
std::string joinedLines(const std::optional<std::string>& first, const std::optional<std::string>& second) {
  if (first && second) return *first + "\n" + *second;
  return first ? *first : second.value_or(std::string());
}

// A label stands in for the title, as a badge, with the path below it.
void applyLabel(PlaceLook& look, const std::string& label, const std::string pathText) {
  // Without a label the look stays as the caller built it, with the path as its title.
  if (label.empty()) return;
  // The old detail must reach the tip before it is overwritten below. For a labelled point the tip
  // ends up with the full path, the linked local folder if there is one, and then the state, a
  // line each.
  if (look.tip || look.detail) look.tip = joinedLines(look.tip, look.detail);
  look.title = label;
  look.badge = label;
  // pathText is taken by value because the bookmark case passes look.title itself, which has just
  // been replaced by the label. With a reference, this line and the next would show the label
  // twice and lose the path.
  look.detail = pathText;
  look.voice = label + texts::serverVoiceSeparator() + pathText;
}

void appendVoice(PlaceLook& look, const std::optional<std::string>& text) {
  if (text) look.voice += texts::serverVoiceSeparator() + *text;
}

// An empty section holds its invitation row alone.
std::unique_ptr<SidebarItem> sectionItemOf(SidebarSection section, SidebarItems places) {
  if (places.empty()) places.push_back(std::make_unique<SidebarItem>(SidebarItem::None{section}));
  return std::make_unique<SidebarItem>(SidebarItem::Section{section}, std::move(places));
}

// Every place of every section, in the sidebar's order.
std::vector<const SidebarItem*> allChildren(const SidebarItems& sections) {
  std::vector<const SidebarItem*> children;
  for (const auto& section : sections) {
    for (const auto& child : section->children) children.push_back(child.get());
  }
  return children;
}

// Answers for headers only: an invitation row also carries a section, yet gives nullopt here.
std::optional<SidebarSection> sectionOfKind(const SidebarItem::Kind& kind) {
  if (auto section = std::get_if<SidebarItem::Section>(&kind)) return section->section;
  return std::nullopt;
}

}  // namespace

// Items are neither copied nor moved, only their unique_ptrs are, so the address stored as parent
// stays right when a vector of items grows or changes hands.
SidebarItem::SidebarItem(Kind kind, std::vector<std::unique_ptr<SidebarItem>> children)
    : kind(std::move(kind)), children(std::move(children)) {
  // The parameter of the same name has already been moved from, hence this->children.
  for (auto& child : this->children) child->parent = this;
}

// The presence of a path is also what defines a place: isPlace, and through it selection, opening
// and counting, rest on the two nullopt cases here.
std::optional<Bytes> placePath(const SidebarItem::Kind& kind) {
  return std::visit(Visit{
                        [](const SidebarItem::Section&) -> std::optional<Bytes> { return std::nullopt; },
                        [](const SidebarItem::None&) -> std::optional<Bytes> { return std::nullopt; },
                        [](const SidebarItem::Home& home) -> std::optional<Bytes> { return home.path; },
                        [](const SidebarItem::Root& root) -> std::optional<Bytes> { return root.path; },
                        [](const SidebarItem::Bookmark& mark) -> std::optional<Bytes> { return mark.bookmark.path; },
                        [](const SidebarItem::Domain& domain) -> std::optional<Bytes> { return domain.domain.folder; },
                        [](const SidebarItem::Sync& sync) -> std::optional<Bytes> { return sync.point.folder; },
                        [](const SidebarItem::Edit& edit) -> std::optional<Bytes> { return edit.edit.path; },
                        [](const SidebarItem::Trash& trash) -> std::optional<Bytes> { return trash.path; },
                    },
                    kind);
}

bool isPlace(const SidebarItem::Kind& kind) { return placePath(kind).has_value(); }

bool samePlace(const SidebarItem::Kind& a, const SidebarItem::Kind& b) {
  // Equal alternatives are a precondition for the std::get calls below, which would otherwise
  // throw.
  if (a.index() != b.index()) return false;
  if (auto section = std::get_if<SidebarItem::Section>(&a)) {
    return section->section == std::get<SidebarItem::Section>(b).section;
  }
  if (auto none = std::get_if<SidebarItem::None>(&a)) return none->section == std::get<SidebarItem::None>(b).section;
  if (auto sync = std::get_if<SidebarItem::Sync>(&a)) {
    const auto& other = std::get<SidebarItem::Sync>(b).point;
    // Both parts count: a point that keeps its id but moves to another folder is a different row,
    // so the next reload resets the model instead of refreshing it.
    return sync->point.id == other.id && sync->point.folder == other.folder;
  }
  if (auto edit = std::get_if<SidebarItem::Edit>(&a)) return edit->edit.id == std::get<SidebarItem::Edit>(b).edit.id;
  // Home, root, bookmark, domain and trash are told apart by path alone within their kind. Two
  // bookmarks of one folder thus count as the same place, while a bookmark and a domain of that
  // folder were already separated by the index test.
  return placePath(a) == placePath(b);
}

// Row heights are derived from this, not from the look, so it has to agree with the cases in
// placeLook that can set a detail. The trash counts as two lines even before its summary is read,
// which keeps its row from changing height when the size arrives.
bool twoLinePlace(const SidebarItem::Kind& kind) {
  if (auto mark = std::get_if<SidebarItem::Bookmark>(&kind)) return !mark->bookmark.label.empty();
  return std::holds_alternative<SidebarItem::Sync>(kind) || std::holds_alternative<SidebarItem::Edit>(kind) ||
         std::holds_alternative<SidebarItem::Trash>(kind);
}

// Everything is gathered into one value, so the rows are built without going back to the session.
std::optional<SidebarSource> sidebarSourceOf(ServerSession* live) {
  if (!live) return std::nullopt;
  const auto& session = live->session();
  SidebarSource source;
  source.home = session->home();
  source.user = live->connection().user;
  source.root = parse_path("/", source.home, source.home);
  source.trashFolder = session->trash_folder();
  source.trash = live->operations()->trashSummary();
  source.domains = live->domains()->domains();
  source.syncPoints = live->sync().syncPoints();
  source.bookmarks = live->bookmarks();
  source.edits = live->edits();
  return source;
}

SidebarItems makeSections(const std::optional<SidebarSource>& source) {
  SidebarItems sections;
  // No session gives no sections at all, which differs from a session with nothing in it: that one
  // gives five headers, four of them with an invitation row.
  if (!source) return sections;
  // The order of the add calls is the order on screen, and it also decides which row is marked
  // when several places share a folder, since markPlaceForPath takes the first match.
  auto add = [&](SidebarSection section, SidebarItems places) {
    sections.push_back(sectionItemOf(section, std::move(places)));
  };
  SidebarItems domains;
  for (const auto& domain : source->domains) domains.push_back(std::make_unique<SidebarItem>(SidebarItem::Domain{domain}));
  add(SidebarSection::domains, std::move(domains));
  SidebarItems points;
  for (const auto& point : source->syncPoints) points.push_back(std::make_unique<SidebarItem>(SidebarItem::Sync{point}));
  add(SidebarSection::sync, std::move(points));
  SidebarItems bookmarks;
  for (std::size_t i = 0; i < source->bookmarks.size(); ++i) {
    // The index is the bookmark's position in the session's list. samePlace ignores it, so a
    // reload that keeps the shape still has to copy the kind to bring it up to date.
    bookmarks.push_back(std::make_unique<SidebarItem>(SidebarItem::Bookmark{source->bookmarks[i], i}));
  }
  add(SidebarSection::bookmarks, std::move(bookmarks));
  // Home, root and trash are added whatever the session holds, so this section never gets an
  // invitation row and its invite and empty texts can stay blank.
  SidebarItems server;
  server.push_back(std::make_unique<SidebarItem>(SidebarItem::Home{source->home, source->user}));
  server.push_back(std::make_unique<SidebarItem>(SidebarItem::Root{source->root}));
  server.push_back(std::make_unique<SidebarItem>(SidebarItem::Trash{source->trashFolder, source->trash}));
  add(SidebarSection::server, std::move(server));
  SidebarItems edits;
  for (const auto& edit : source->edits) edits.push_back(std::make_unique<SidebarItem>(SidebarItem::Edit{edit}));
  add(SidebarSection::edits, std::move(edits));
  return sections;
}

// Compares rows with samePlace, so a new label, state or size leaves the shape equal, while an
// added, removed or reordered place changes it. The model relies on this to pair old and new items
// by position.
bool sameShape(const SidebarItems& a, const SidebarItems& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!samePlace(a[i]->kind, b[i]->kind) || !sameShape(a[i]->children, b[i]->children)) return false;
  }
  return true;
}

std::string sectionInviteText(SidebarSection section) {
  switch (section) {
    case SidebarSection::domains: return texts::serverSidebarDomainsInvite();
    case SidebarSection::sync: return texts::syncSidebarInvite();
    case SidebarSection::bookmarks: return texts::serverSidebarBookmarksInvite();
    case SidebarSection::server: return {};
    case SidebarSection::edits: return texts::serverSidebarEditsInvite();
  }
  return {};
}

std::string sectionEmptyText(SidebarSection section) {
  switch (section) {
    case SidebarSection::domains: return texts::serverSidebarDomainsNone();
    case SidebarSection::sync: return texts::syncSidebarNone();
    case SidebarSection::bookmarks: return texts::serverSidebarBookmarksNone();
    case SidebarSection::server: return {};
    case SidebarSection::edits: return texts::serverSidebarEditsNone();
  }
  return {};
}

PlaceLook editStatus(const EditSummary& edit) {
  PlaceLook look;
  // Sets detail, symbol and flag together, so a warning row never shows one without the others. It
  // leaves the tip to the caller.
  auto warn = [&](std::string detail) {
    look.detail = std::move(detail);
    look.state = SYMBOL_WARNING_STATE;
    look.warning = true;
  };
  using Plain = EditSummary::State::Plain;
  std::visit(Visit{
                 [&](const EditSummary::State::Sent& sent) {
                   // sent.at is a count of seconds from the system clock's epoch.
                   const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(sent.at));
                   look.detail = texts::serverSidebarEditSent(relativeDateTime(at));
                 },
                 [&](const EditSummary::State::Failed& failed) {
                   warn(texts::serverSidebarEditFailed());
                   look.tip = failed.problem.text();
                 },
                 [&](Plain plain) {
                   // Opening and watching set only a detail; sending and waiting add a symbol
                   // without raising the warning flag, so they do not mark the rail's entry.
                   switch (plain) {
                     case Plain::opening: look.detail = texts::serverSidebarEditOpening(); break;
                     case Plain::watching: look.detail = texts::serverSidebarEditWatching(); break;
                     case Plain::sending:
                       look.detail = texts::serverSidebarEditSending();
                       look.state = "arrow.up.circle";
                       break;
                     case Plain::waitingForConnection:
                       look.detail = texts::serverSidebarEditWaiting();
                       look.state = "wifi.exclamationmark";
                       break;
                     case Plain::conflict: warn(texts::serverSidebarEditConflict()); break;
                     case Plain::serverGone: warn(texts::serverSidebarEditGone()); break;
                     case Plain::emptied: warn(texts::serverSidebarEditEmptied()); break;
                     case Plain::byteOrderMark: warn(texts::serverSidebarEditByteOrderMark()); break;
                   }
                 },
             },
             edit.state.value);
  // A copy saved under another name matters more than a plain state; a
  // warning of the state itself matters more still.
  if (!look.warning && !edit.savedAs.empty()) {
    warn(texts::serverSidebarEditSavedAs(edit.savedAs.front()));
    look.tip = texts::serverSidebarEditSavedAsHelp(edit.savedAs.front(), edit.name);
  }
  return look;
}

PlaceLook placeLook(const SidebarItem::Kind& kind, const std::optional<Bytes>& home) {
  PlaceLook look;
  const std::optional<Bytes> path = placePath(kind);
  // The full path is the default tip of each place; the cases below may extend or replace it.
  // Headers and invitation rows have no path and so no tip.
  if (path && home) look.tip = display_path(*path);
  // Shortens a path relative to home for display and falls back to the bare name when there is no
  // session home to measure from.
  auto pathText = [&](const Bytes& folder, const std::string& name) {
    return home ? display_path_from_home(folder, *home) : name;
  };
  std::visit(Visit{
                 [&](const SidebarItem::Section& section) {
                   look.title = sectionTitle(section.section);
                   look.voice = look.title;
                 },
                 [&](const SidebarItem::None& none) {
                   look.title = sectionEmptyText(none.section);
                   look.dimmed = true;
                   look.voice = look.title;
                 },
                 [&](const SidebarItem::Home& place) {
                   look.title = texts::serverSidebarHomeTitle();
                   look.symbol = "house";
                   look.voice = texts::serverSidebarHome(place.user);
                 },
                 [&](const SidebarItem::Root&) {
                   look.title = texts::serverSidebarRoot();
                   look.symbol = "externaldrive";
                   look.voice = look.title;
                 },
                 [&](const SidebarItem::Bookmark& mark) {
                   look.title = pathText(mark.bookmark.path, mark.bookmark.name);
                   look.symbol = "star";
                   look.voice = look.title;
                   // Has to follow the three assignments above, since a label moves the title down
                   // into the detail and rewrites the voice.
                   applyLabel(look, mark.bookmark.label, look.title);
                 },
                 [&](const SidebarItem::Domain& domain) {
                   look.title = domain.domain.name;
                   look.symbol = "globe";
                   look.voice = look.title;
                 },
                 [&](const SidebarItem::Sync& sync) {
                   const auto& point = sync.point;
                   const std::string text = pathText(point.folder, point.name);
                   // Kept in a local because applyLabel replaces look.detail with the path. The
                   // closing appendVoice can then still speak the state: a labelled point is read
                   // as label, path, state, an unlabelled one as path, state.
                   const std::string state = syncStateText(point);
                   look.title = text;
                   look.symbol = "arrow.triangle.2.circlepath";
                   look.detail = state;
                   std::optional<std::string> linked;
                   if (!point.local.empty()) linked = texts::syncLinked(point.local);
                   // The test keeps the tip unset when there is neither a path tip nor a linked
                   // folder, as joinedLines would return an empty string.
                   if (look.tip || linked) look.tip = joinedLines(look.tip, linked);
                   look.voice = look.title;
                   applyLabel(look, point.label, text);
                   if (point.needsAttention()) {
                     look.state = SYMBOL_WARNING_STATE;
                     look.warning = true;
                   }
                   appendVoice(look, state);
                 },
                 [&](const SidebarItem::Edit& edit) {
                   const PlaceLook status = editStatus(edit.edit);
                   look.title = edit.edit.name;
                   look.symbol = "square.and.pencil";
                   look.badge = status.badge;
                   look.detail = status.detail;
                   look.state = status.state;
                   look.warning = status.warning;
                   look.dimmed = status.dimmed;
                   // A problem or a saved copy explains more than the path, so its tip wins;
                   // without one the path tip from the top stays.
                   if (status.tip) look.tip = status.tip;
                   look.voice = look.title;
                   appendVoice(look, look.detail);
                 },
                 [&](const SidebarItem::Trash& trash) {
                   look.title = texts::serverSidebarTrash();
                   look.symbol = "trash";
                   // A trash not yet read shows no detail, which keeps "unknown" apart from
                   // "empty". Emptiness is judged by the lots, not the bytes, so a trash holding
                   // only zero-byte items still shows a size.
                   if (trash.summary) {
                     look.detail = trash.summary->lots.empty() ? texts::serverSidebarTrashEmpty()
                                                                : formatBytes(trash.summary->bytes);
                   }
                   look.voice = look.title;
                   appendVoice(look, look.detail);
                 },
             },
             kind);
  return look;
}

// For a column of 220, level 1 and an indentation of 14 the text gets 220 - 14 - 24 - 4 = 178. A
// column of 30 would give -12, which the lower bound turns into 1 so that text layout never
// receives a width of zero or less.
int inviteTextWidth(int columnWidth, int level, int indentation) {
  return std::max(1, columnWidth - level * indentation - INVITE_LEADING - INVITE_TRAILING);
}

// The text height is rounded up so that a fraction of a pixel is not cut off, then given 6 pixels
// of air. Text 30.2 high makes 31 + 6 = 37; text 14 high makes 20, and in a list with rows of 24
// the row stays at 24.
int inviteRowHeight(double textHeight, int rowHeight) {
  return std::max(rowHeight, static_cast<int>(std::ceil(textHeight)) + 6);
}

SidebarInvite sidebarInviteOffer(SidebarSection section, const std::optional<Bytes>& target, bool enabled,
                                 std::function<void()> action) {
  SidebarInvite offer;
  if (section == SidebarSection::server || section == SidebarSection::edits) return offer;
  // Also guards the dereference of target below. The note goes out without the action, so an offer
  // has either a button with its action or a note.
  if (!target || !enabled) {
    offer.note = texts::serverSidebarInviteChoose();
    return offer;
  }
  // A path with no last component, such as the root, has an empty name; the whole path then stands
  // in, so the button is never left without one.
  const std::string name = display_path(name_of(*target).empty() ? *target : name_of(*target));
  switch (section) {
    case SidebarSection::domains: offer.button = texts::serverSidebarInviteDomain(name); break;
    case SidebarSection::sync: offer.button = texts::serverSidebarInviteSync(name); break;
    // Only bookmarks can reach the default, as the server and edits sections returned at the top.
    default: offer.button = texts::serverSidebarInviteBookmark(name); break;
  }
  offer.action = std::move(action);
  return offer;
}

// --- The outline's model --------------------------------------------------------------

bool ServerSidebarModel::reload(SidebarItems sections) {
  if (sameShape(sections, sections_)) {
    const auto old = allChildren(sections_);
    const auto fresh = allChildren(sections);
    // Equal shapes guarantee lists of equal length and order, so position i is the same row in
    // both. Only kinds are copied; headers need nothing, since equal shape already means equal
    // sections. The const_cast only undoes the const added by allChildren, as the items belong to
    // sections_.
    for (std::size_t i = 0; i < old.size(); ++i) const_cast<SidebarItem*>(old[i])->kind = fresh[i]->kind;
    remeasure();
    return false;
  }
  beginResetModel();
  // Destroys the old items, and with them whatever the existing indexes and borrowed pointers
  // refer to, so it has to happen between the begin and end of the reset.
  sections_ = std::move(sections);
  endResetModel();
  return true;
}

void ServerSidebarModel::remeasure() {
  // The rows of every section, which is all but the headers; the headers'
  // own look does not change.
  for (int row = 0; row < rowCount(); ++row) {
    const QModelIndex section = index(row, 0);
    const int count = rowCount(section);
    // The two corners of a dataChanged range must share a parent, so each section's rows need a
    // signal of their own and the headers another after the loop.
    if (count > 0) Q_EMIT dataChanged(index(0, 0, section), index(count - 1, 0, section), {Qt::SizeHintRole});
  }
  if (rowCount() > 0) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::SizeHintRole});
}

const SidebarItem* ServerSidebarModel::itemAt(const QModelIndex& index) const {
  // The pointer inside an index means something only to the model that made it, so a foreign index
  // is refused before the cast. Null also stands for the invisible root, and index and rowCount
  // read it that way.
  if (!index.isValid() || index.model() != this) return nullptr;
  return static_cast<const SidebarItem*>(index.internalPointer());
}

// Finds the row by searching the siblings for the address. The item must still be alive, because
// its parent is read first; one that is not in this tree gives an invalid index.
QModelIndex ServerSidebarModel::indexOf(const SidebarItem* item) const {
  if (!item) return {};
  const SidebarItems& siblings = item->parent ? item->parent->children : sections_;
  for (std::size_t row = 0; row < siblings.size(); ++row) {
    if (siblings[row].get() == item) return createIndex(static_cast<int>(row), 0, const_cast<SidebarItem*>(item));
  }
  return {};
}

QModelIndex ServerSidebarModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  const SidebarItem* above = itemAt(parent);
  const SidebarItems& rows = above ? above->children : sections_;
  if (static_cast<std::size_t>(row) >= rows.size()) return {};
  // The item's address travels in the index, which lets itemAt and parent work without a lookup by
  // row.
  return createIndex(row, 0, rows[static_cast<std::size_t>(row)].get());
}

QModelIndex ServerSidebarModel::parent(const QModelIndex& child) const {
  const SidebarItem* item = itemAt(child);
  // A header has a null parent, and indexOf turns null into the invalid index that Qt takes as the
  // root.
  return item ? indexOf(item->parent) : QModelIndex();
}

int ServerSidebarModel::rowCount(const QModelIndex& parent) const {
  // By Qt's convention only column 0 has children.
  if (parent.column() > 0) return 0;
  const SidebarItem* above = itemAt(parent);
  return static_cast<int>(above ? above->children.size() : sections_.size());
}

int ServerSidebarModel::columnCount(const QModelIndex&) const { return 1; }

QVariant ServerSidebarModel::data(const QModelIndex& index, int role) const {
  const SidebarItem* item = itemAt(index);
  if (!item) return {};
  // Serves just the title and the spoken text. Symbols, badges, tips and heights are not available
  // through roles; they come from the controller's placeLook and rowHeight.
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
  // An invitation row is read out as its invitation.
  if (auto none = std::get_if<SidebarItem::None>(&item->kind)) {
    return QString::fromStdString(role == Qt::DisplayRole ? sectionEmptyText(none->section)
                                                          : sectionInviteText(none->section));
  }
  const PlaceLook look = lookOf(*item);
  return QString::fromStdString(role == Qt::DisplayRole ? look.title : look.voice);
}

Qt::ItemFlags ServerSidebarModel::flags(const QModelIndex& index) const {
  const SidebarItem* item = itemAt(index);
  if (!item) return Qt::NoItemFlags;
  // Headers and invitation rows cannot be selected; places can.
  if (isPlace(item->kind)) return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  return Qt::ItemIsEnabled;
}

// --- The controller -------------------------------------------------------------------

ServerSidebarController::ServerSidebarController() : selection_(&model_) {
  model_.lookOf = [this](const SidebarItem& item) { return placeLook(item); };
  QObject::connect(&selection_, &QItemSelectionModel::selectionChanged, [this] { selectionChanged(); });
}

std::optional<Bytes> ServerSidebarController::home() const { return home_; }

void ServerSidebarController::reload() {
  // The old value is restored at the end instead of false, because the calls nest:
  // markPlaceForPath sets the flag too, and clearing it there would end the guard of the outer
  // call early.
  const bool marking = isMarking_;
  isMarking_ = true;
  std::optional<SidebarSource> source = server ? server->sidebarSource() : std::nullopt;
  // Has to be set before the model reloads, since a view that asks for titles during the reset
  // gets them through placeLook, which reads home_.
  home_ = source ? std::optional<Bytes>(source->home) : std::nullopt;
  if (model_.reload(makeSections(source))) {
    // The item it pointed to was destroyed by the reset.
    chosenByMouseDown_ = nullptr;
    // Comes before the marking, because selectItem skips rows whose section is collapsed, and a
    // reset loses the expansion.
    view.expandAll();
  }
  markPlaceForPath();
  isMarking_ = marking;
}

void ServerSidebarController::markPlaceForPath() {
  const bool marking = isMarking_;
  isMarking_ = true;
  // Run as a lambda on the spot so that each early return still reaches the restoring of the flag
  // and the rail update below.
  [&] {
    const auto places = allChildren(model_.sections());
    if (server && server->trashShown()) {
      auto trash = std::find_if(places.begin(), places.end(),
                                [](const SidebarItem* item) { return item->is<SidebarItem::Trash>(); });
      if (trash != places.end()) selectItem(**trash);
      // With the trash on screen no folder row is considered, even if the trash row was not found.
      return;
    }
    const std::optional<Bytes> path = server ? server->folderForSelection() : std::nullopt;
    if (!path) {
      selection_.clearSelection();
      return;
    }
    if (chosen_) {
      auto same = std::find_if(places.begin(), places.end(),
                               [&](const SidebarItem* item) { return samePlace(item->kind, *chosen_); });
      if (same != places.end() && placeStillShown(**same, path)) {
        selectItem(**same);
        return;
      }
    }
    // A bookmark or point of the folder comes before the home or root,
    // which come later in the sidebar.
    for (const SidebarItem* place : places) {
      // An edited file is marked only when it was the user's own choice, through the branch above;
      // its path names a file, not the folder shown. Invitation rows drop out by themselves, as
      // their empty path never equals a set one.
      if (place->is<SidebarItem::Edit>()) continue;
      if (placePath(place->kind) == *path) {
        selectItem(*place);
        return;
      }
    }
    selection_.clearSelection();
  }();
  isMarking_ = marking;
  updateRail();
}

// Tells whether the last chosen place still deserves the mark. It also holds while the window is
// about to reveal the place or could not show it, when the current folder is a different one. An
// edited file holds while it is the single selected row of the folder view.
bool ServerSidebarController::placeStillShown(const SidebarItem& place, const std::optional<Bytes>& path) const {
  const std::optional<Bytes> at = placePath(place.kind);
  // From here on the place's path is set, so an empty answer from the window cannot match it.
  if (!at || !server) return false;
  if (server->pendingRevealPath() == at) return true;
  if (server->missingPlace() == at) return true;
  if (place.is<SidebarItem::Edit>()) return server->singleSelectedRow() == at;
  return at == path;
}

void ServerSidebarController::selectItem(const SidebarItem& item) {
  const QModelIndex index = model_.indexOf(&item);
  // A row in a collapsed section is not selected, and the previous selection is left as it was.
  if (!index.isValid() || !view.rowShown(index)) return;
  const QModelIndexList selected = selection_.selectedIndexes();
  // Skips the work when the row is already the only one selected, and leaves the current index
  // alone too.
  if (selected.size() == 1 && selected.front() == index) return;
  // A current row is the one a screen reader hears holding the keys: the
  // place marked while they are elsewhere is selected alone, and becomes
  // current as they come into the outline.
  if (view.hasKeyboard()) return selection_.setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  selection_.select(index, QItemSelectionModel::ClearAndSelect);
  // NoUpdate drops the current index without touching the selection made on the line before.
  selection_.setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

const SidebarItem* ServerSidebarController::selectedItem() const {
  const QModelIndexList selected = selection_.selectedIndexes();
  return selected.isEmpty() ? nullptr : model_.itemAt(selected.front());
}

const SidebarItem* ServerSidebarController::sectionItem(SidebarSection section) const {
  for (const auto& item : model_.sections()) {
    if (sectionOfKind(item->kind) == section) return item.get();
  }
  return nullptr;
}

// The app:: qualifier is required, because the member's name hides the free function.
PlaceLook ServerSidebarController::placeLook(const SidebarItem& item) const { return app::placeLook(item.kind, home_); }

// The text is measured only for invitation rows. With h at 24, a plain place is 24 high and a
// trash or point row 24 + 14 = 38.
int ServerSidebarController::rowHeight(const SidebarItem* item, int h,
                                       const std::function<double(const std::string&)>& inviteTextHeight) const {
  if (!item) return h;
  if (auto none = std::get_if<SidebarItem::None>(&item->kind)) {
    return inviteRowHeight(inviteTextHeight(sectionInviteText(none->section)), h);
  }
  return twoLinePlace(item->kind) ? h + TWO_LINE_EXTRA : h;
}

std::vector<PickerSection> ServerSidebarController::allPlaces(int h) const {
  std::vector<PickerSection> sections;
  std::optional<PickerSection> server;
  for (const auto& section : model_.sections()) {
    // Top-level items built by makeSections are all headers, which is what allows this dereference
    // here and in railEntries.
    const SidebarSection which = *sectionOfKind(section->kind);
    if (which == SidebarSection::edits) continue;
    PickerSection offered{sectionTitle(which), {}};
    for (const auto& child : section->children) {
      if (!isPlace(child->kind) || child->is<SidebarItem::Trash>() || child->is<SidebarItem::Edit>()) continue;
      const PlaceLook look = placeLook(*child);
      offered.places.push_back(
          {look.title, look.detail, look.tip, *placePath(child->kind), twoLinePlace(child->kind) ? h + TWO_LINE_EXTRA : h});
    }
    // A section that held only its invitation row has nothing to offer and gets no heading in the
    // picker.
    if (offered.places.empty()) continue;
    // This server is the local section declared above, which hides the window pointer of the same
    // name inside this method. It is held back so that it can be put in front once the others are
    // collected.
    if (which == SidebarSection::server) server = std::move(offered);
    else sections.push_back(std::move(offered));
  }
  if (server) sections.insert(sections.begin(), std::move(*server));
  return sections;
}

void ServerSidebarController::selectionChanged() {
  // Stops the loop that would otherwise arise: marking a row selects it, and opening it would
  // navigate and mark again.
  if (isMarking_) return;
  const SidebarItem* item = selectedItem();
  if (!item) return;
  // The press changes the selection and opens the place, then the click arrives for the same row;
  // this remembers the item so that clicked does not open it twice. It has to be set before
  // openPlace, which reloads for a point and may destroy the item; the reload then clears the
  // pointer.
  chosenByMouseDown_ = view.leftMouseDown() ? item : nullptr;
  openPlace(item);
}

void ServerSidebarController::clicked(const SidebarItem* item) {
  if (!item) return;
  if (auto none = std::get_if<SidebarItem::None>(&item->kind)) {
    SidebarInvite offer = server ? server->sidebarInviteMenu(none->section) : SidebarInvite{};
    view.showInvitation(*item, std::move(offer));
    return;
  }
  if (!isPlace(item->kind)) return;
  // A click on the row that was already selected causes no selection change, so the pointer is not
  // set and the place is opened here. That is how clicking the marked place again goes back to it.
  if (chosenByMouseDown_ == item) chosenByMouseDown_ = nullptr;
  else openPlace(item);
  // The trash view keeps the keyboard itself.
  if (server && !item->is<SidebarItem::Trash>()) server->focusFolderOutline();
}

void ServerSidebarController::openPlace(const SidebarItem* item) {
  if (!item || !isPlace(item->kind)) return;
  // A copy of the kind, not a pointer to the item, so the choice outlives a reset and can be
  // matched again with samePlace. It is recorded before the window is called, so a marking made
  // during the navigation already sees it.
  chosen_ = item->kind;
  if (!server) return;
  const SidebarItem::Kind kind = item->kind;  // a reload may replace the item
  if (std::holds_alternative<SidebarItem::Trash>(kind)) server->showTrash();
  else if (std::holds_alternative<SidebarItem::Root>(kind)) server->showRoot();
  else if (std::holds_alternative<SidebarItem::Home>(kind)) {
    // Without a session there is no home to go to, and nothing is opened.
    if (home_) server->showHome(*home_);
  } else server->navigate(*placePath(kind), true, true);
  // Opening a point also reads the sidebar's contents afresh; the other kinds leave the rows as
  // they are.
  if (std::holds_alternative<SidebarItem::Sync>(kind)) reload();
}

void ServerSidebarController::laidOut(int width, int columnWidth) {
  // Invitation text wraps to the column, so its row height depends on this width. Remeasuring only
  // on a change avoids signalling the views at each layout.
  if (columnWidth != inviteWidth_) {
    inviteWidth_ = columnWidth;
    model_.remeasure();
  }
  const bool narrow = railShownFor(width);
  // railTold_ starts unset, which equals neither true nor false, so the first layout always tells
  // the view and the window which face to show. Later ones pass only when the answer flips.
  if (railTold_ == narrow) return;
  railTold_ = narrow;
  view.showFace(narrow);
  // Must follow the assignment to railTold_, which updateRail tests.
  updateRail();
  if (server) server->applySidebarRailToToolbar(narrow);
}

std::vector<RailEntry> ServerSidebarController::railEntries() const {
  const SidebarItem* selected = selectedItem();
  // Only places can be selected, so the parent of the selection is its section's header; with no
  // selection no entry is current.
  const SidebarItem* current = selected ? selected->parent : nullptr;
  std::vector<RailEntry> entries;
  for (const auto& section : model_.sections()) {
    const SidebarSection which = *sectionOfKind(section->kind);
    RailEntry entry{which, sectionTitle(which) + "\n" + sectionHelp(which)};
    // The server's section keeps no count, as its three places are fixed. A section with only an
    // invitation row counts 0, since that row is not a place.
    if (which != SidebarSection::server) {
      entry.count = static_cast<int>(std::count_if(section->children.begin(), section->children.end(),
                                                   [](const auto& child) { return isPlace(child->kind); }));
    }
    entry.warning = std::any_of(section->children.begin(), section->children.end(),
                                [&](const auto& child) { return placeLook(*child).warning; });
    entry.current = current == section.get();
    entries.push_back(std::move(entry));
  }
  return entries;
}

void ServerSidebarController::updateRail() {
  // Compares the value, not just its presence: both an unset railTold_ and a false one skip the
  // work. Showing the rail later fills it through laidOut.
  if (railTold_ == true) view.setRailEntries(railEntries());
}

std::vector<SidebarPlace> ServerSidebarController::railPlaces(SidebarSection section, int h,
                                                              std::optional<int>* chosen) const {
  std::vector<SidebarPlace> places;
  // Cleared before the section is looked up, so the caller never keeps an old row when the section
  // is missing or the selection lies elsewhere.
  if (chosen) chosen->reset();
  const SidebarItem* item = sectionItem(section);
  if (!item) return places;
  const SidebarItem* selected = selectedItem();
  for (std::size_t i = 0; i < item->children.size(); ++i) {
    const SidebarItem& child = *item->children[i];
    // An invitation row is listed too, flagged as not a place. Row numbers therefore equal
    // positions among the children, which is what chooseRailPlace expects back.
    places.push_back({placeLook(child), isPlace(child.kind), twoLinePlace(child.kind) ? h + TWO_LINE_EXTRA : h});
    if (chosen && selected == &child) *chosen = static_cast<int>(i);
  }
  return places;
}

void ServerSidebarController::chooseRailPlace(SidebarSection section, int index) {
  const SidebarItem* item = sectionItem(section);
  // The tree may have been reloaded with fewer places since the list was handed out, so the index
  // is checked against the current children.
  if (!item || index < 0 || static_cast<std::size_t>(index) >= item->children.size()) return;
  // An invitation row is ignored by openPlace. The item is not read after this call, because
  // opening a point reloads the tree and may replace it.
  openPlace(item->children[static_cast<std::size_t>(index)].get());
  if (server) server->focusFolderOutline();
}

}  // namespace tessaly::app
