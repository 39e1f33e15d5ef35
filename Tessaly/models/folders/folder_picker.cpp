/*
 * Lets the user walk a server's folders as a tree and choose one. Opening a node takes a listing
 * from the browser and files its id in views_; later rings for that id are gathered into one
 * posted flush, which rebuilds the children and then resumes a pending reveal. A reveal keeps its
 * target in revealing_ and goes down as far as the listings allow, so it may span several flushes.
 * The start folder, a typed path and a new folder all end in that walk, which does nothing before
 * appeared() has run.
 */
#include "models/folders/folder_picker.h"

#include "models/bridge/live_session.h"
#include "models/bridge/texts.h"
#include "models/common/main_thread.h"
#include "models/folders/go_to_folder.h"
#include "models/folders/folder_shown.h"

namespace tessaly::app {

namespace {

// Linux's PATH_MAX: no server takes a longer path through SFTP.
constexpr std::size_t LONGEST_PATH = 4096;


// Where a listing stands before it ended once.

}  // namespace

// The functions stored here outlive the call. realPath and suggestName hold the session itself and
// keep it alive, whereas completePath holds the ServerSession weakly and leaves it free to go.
PickerServer PickerServer::of(const std::shared_ptr<ServerSession>& live) {
  std::shared_ptr<Session> session = live->session();
  PickerServer server;
  server.browser = live->browser();
  server.operations = live->operations();
  server.context = live->context();
  server.home = session->home();
  server.readOnly = session->read_only();
  server.realPath = [session](BytesView path) { return session->real_path(path); };
  server.suggestName = [session](BytesView folder, const std::string& base, bool isFolder) {
    return session->suggest_name(folder, base, isFolder);
  };
  // Nothing completes once the window's session is gone.
  server.completePath = [weak = std::weak_ptr<ServerSession>(live)](
                            std::string text, Bytes current,
                            std::function<void(std::vector<std::string>)> done) {
    auto held = weak.lock();
    // done is called even then, so that whoever asked gets an answer.
    if (!held) return done({});
    held->completePath(std::move(text), std::move(current), std::move(done));
  };
  return server;
}

PickerShortcut pickerShortcut(int key, Qt::KeyboardModifiers modifiers, bool presenting) {
  // Other flags Qt can report, such as the keypad's, are masked out before the exact comparison:
  // Ctrl+Shift+G matches with the keypad flag set, Ctrl+Shift+Alt+G does not.
  const Qt::KeyboardModifiers held =
      modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  if (held != (Qt::ControlModifier | Qt::ShiftModifier) || presenting) return PickerShortcut::none;
  if (key == Qt::Key_G) return PickerShortcut::goToFolder;
  if (key == Qt::Key_N) return PickerShortcut::newFolder;
  return PickerShortcut::none;
}

bool impossiblePath(std::string_view typed) {
  // The limit is in bytes and inclusive: 4096 pass, 4097 do not.
  return typed.size() > LONGEST_PATH || typed.find('\0') != std::string_view::npos;
}

// Climbs from `path` to `top`, putting each folder in front of the ones below it. For top /srv and
// path /srv/a/b it gives /srv/a, then /srv/a/b.
std::vector<Bytes> pathsBelow(BytesView top, BytesView path) {
  std::vector<Bytes> chain;
  Bytes at(path);
  while (at != top) {
    chain.insert(chain.begin(), at);
    std::optional<Bytes> up = parent_path(at);
    // The climb ran past the server's root without meeting `top`, so `path` is not below it and
    // what was gathered is dropped.
    if (!up) return {};
    at = std::move(*up);
  }
  return chain;
}

// Builds the root node but lists nothing: the first listing is opened by appeared(). server_ must
// be set by then, since makeNode compares paths with its home.
FolderPickerController::FolderPickerController(std::string titleText, std::string actionTitle, Bytes start,
                                               Bytes root, PickerServer server,
                                               const std::vector<PickerSection>& sections)
    : titleText_(std::move(titleText)),
      actionTitle_(std::move(actionTitle)),
      server_(std::move(server)),
      revealing_(std::move(start)) {
  for (const PickerSection& section : sections) {
    placeRows_.push_back({PlaceRow::Header{section.title}});
    for (const PickerPlace& place : section.places) placeRows_.push_back({place});
  }
  tree_.setRoot(makeNode(std::move(root), {}));
}

std::shared_ptr<PickerNode> FolderPickerController::makeNode(Bytes path, std::string title) const {
  auto node = std::make_shared<PickerNode>();
  // Home is tested before the root, so a home that is itself the root looks like home;
  // titleForPath keeps the same order.
  if (path == server_.home) node->look = PickerNode::Look::home;
  else if (!parent_path(path)) node->look = PickerNode::Look::root;
  // The title must be worked out before the next line moves the path away.
  node->title = title.empty() ? titleForPath(path) : std::move(title);
  node->path = std::move(path);
  return node;
}

std::string FolderPickerController::titleForPath(BytesView path) const {
  if (path == server_.home) return texts::serverSidebarHomeTitle();
  if (!parent_path(path)) return texts::serverSidebarRoot();
  return display_path(name_of(path));
}

// --- Listings -------------------------------------------------------------------

void FolderPickerController::expand(PickerNode& node) {
  if (!node.expanded) {
    // Set before the view is told, so that a nodeExpanded call made in answer finds the node open
    // and does not tell the view again.
    node.expanded = true;
    if (view_) view_->expandNode(node);
  }
  openListing(node);
}

void FolderPickerController::nodeExpanded(PickerNode& node) { expand(node); }

// The listing and the children stay with the node, so opening it again needs no new listing.
void FolderPickerController::nodeCollapsed(PickerNode& node) { node.expanded = false; }

void FolderPickerController::doubleClicked(PickerNode& node) {
  if (!node.expanded) return expand(node);
  node.expanded = false;
  if (view_) view_->collapseNode(node);
}

void FolderPickerController::openListing(PickerNode& node) {
  // A node takes one listing in its life. Without this check a second opening would file another
  // id for the same node.
  if (node.listing || !server_.browser) return;
  node.listing = server_.browser->folder(node.path);
  // Filed under the listing's id, by which listingRang and flushListings find the node again. The
  // map shares ownership of the node.
  views_[node.listing->id()] = node.shared_from_this();
  // What the core's cache holds shows without waiting for the doorbell.
  applyListing(node);
}

// Rebuilds the node's children from all rows of its listing, folders alone. A child whose path was
// there before keeps its node, and with it its open state, its own listing and its children.
void FolderPickerController::applyListing(PickerNode& node) {
  if (!node.listing) return;
  const FolderChangeSet changes = node.listing->takeChanges();
  std::vector<FolderRow> rows;
  if (changes.count > 0) rows = node.listing->rows(0, changes.count);
  std::map<Bytes, std::shared_ptr<PickerNode>> existing;
  for (const auto& child : node.children) existing.emplace(child->path, child);
  std::vector<std::shared_ptr<PickerNode>> children;
  for (const FolderRow& row : rows) {
    if (!isFolderKind(row.kind)) continue;
    Bytes path = join_path(node.path, row.name);
    auto found = existing.find(path);
    if (found != existing.end()) children.push_back(found->second);
    else children.push_back(makeNode(std::move(path), row.display));
  }
  // Once set, this stays set: a later refresh does not make the folder count as unlisted again.
  // continueReveal relies on it to tell a missing child from one not listed yet.
  if (node.listed || !stillListing(changes.state)) node.listed = true;
  // Read before the children are replaced and put back afterwards, so a selection change reported
  // in between does not decide what stays selected.
  const std::shared_ptr<PickerNode> remembered = selected_;
  tree_.replaceChildren(node, std::move(children));
  if (!remembered) return;
  // A node no longer in the tree cannot stay chosen. One still in the tree but under a closed
  // folder stays chosen without being selected in the view again.
  if (!tree_.holds(*remembered)) selected_.reset();
  else if (hasRow(*remembered)) selectNode(*remembered);
}

// Three rings before the flush runs, two of them for one view, leave two ids in rang_ and one
// posted call. The call holds the picker weakly, so it does not keep a closed picker alive.
void FolderPickerController::listingRang(std::uint64_t view) {
  if (!views_.count(view)) return;
  rang_.insert(view);
  if (flushScheduled_) return;
  flushScheduled_ = true;
  std::weak_ptr<FolderPickerController> weak = weak_from_this();
  postToMain([weak] {
    if (auto self = weak.lock()) self->flushListings();
  });
}

void FolderPickerController::flushListings() {
  // Cleared before the pass, so that a ring arriving during it schedules a flush of its own
  // instead of being left in rang_.
  flushScheduled_ = false;
  const std::set<std::uint64_t> rang = std::move(rang_);
  // A moved-from set has no promised content, so it is emptied explicitly.
  rang_.clear();
  for (std::uint64_t view : rang) {
    auto found = views_.find(view);
    // A node may hold the last hold on the picker's tree: kept for the pass.
    if (found == views_.end()) continue;
    const std::shared_ptr<PickerNode> node = found->second;
    applyListing(*node);
  }
  // Runs after all the rung listings were applied, so the walk sees the children they brought.
  continueReveal();
}

// --- Revealing and choosing -----------------------------------------------------

bool FolderPickerController::hasRow(const PickerNode& node) const {
  if (!tree_.holds(node)) return false;
  for (auto up = node.parent.lock(); up; up = up->parent.lock()) {
    if (!up->expanded) return false;
  }
  return true;
}

void FolderPickerController::selectNode(PickerNode& node) {
  if (!hasRow(node)) return;
  // The picker's own state changes first, so the view is told of a selection already recorded.
  selectionChanged(&node);
  if (view_) view_->selectNode(node);
}

void FolderPickerController::selectionChanged(PickerNode* node) {
  if (!node) {
    selected_.reset();
    return;
  }
  // A node of a tree since replaced is ignored, as its path would no longer belong to what is
  // shown.
  if (!tree_.holds(*node)) return;
  selected_ = node->shared_from_this();
  pathText_ = display_path(node->path);
  problem_.reset();
  refresh();
}

// Walks from the root towards revealing_, opening each folder on the way. It can be called at any
// time: it returns at once without a target, before the sheet is shown, or while a walk is already
// running.
void FolderPickerController::continueReveal() {
  if (!revealing_ || isRevealing_ || !shown_) return;
  // Opening a folder below calls the view and applies a listing; this keeps a nested call from
  // starting a second walk over the same nodes.
  isRevealing_ = true;
  PickerNode* current = tree_.root().get();
  // Stays true when there is nothing to walk, as when the target is the root itself; the root is
  // then selected.
  bool ended = true;
  for (const Bytes& path : pathsBelow(current->path, *revealing_)) {
    expand(*current);
    PickerNode* next = nullptr;
    for (const auto& child : current->children) {
      if (child->path == path) next = child.get();
    }
    if (!next) {
      // A folder that cannot be listed (the folder of homes often is not)
      // hides the path rather than lacks it: the path is shown from its own
      // folder, or at the top when that is the folder that cannot be listed.
      if (current->listed && current->listing &&
          std::holds_alternative<FolderLoadState::Failed>(current->listing->state().value)) {
        // Copied because setRootFolder clears revealing_, and set again after it. With target
        // /srv/a/b and /srv unlistable, the walk stops at /srv/a, which becomes the root and from
        // which b is looked for. If /srv/a cannot be listed either, /srv/a/b becomes the root and
        // is selected.
        Bytes target = *revealing_;
        Bytes nearer = nearerTop(target, path);
        if (nearer != tree_.root()->path) {
          isRevealing_ = false;
          setRootFolder(std::move(nearer));
          revealing_ = std::move(target);
          return continueReveal();
        }
      }
      // Not listed yet: the next flush goes on from here. Listed: the
      // folder is gone, and its deepest folder still there is chosen.
      ended = current->listed;
      break;
    }
    current = next;
  }
  if (ended) {
    // Dropped before selecting, so later flushes do not pull the selection back here.
    revealing_.reset();
    selectNode(*current);
  }
  isRevealing_ = false;
}

void FolderPickerController::placeChosen(std::size_t row) {
  // Rows outside the list are ignored, and so are section headers, which hold no PickerPlace.
  if (row >= placeRows_.size()) return;
  const auto* place = std::get_if<PickerPlace>(&placeRows_[row].value);
  if (!place) return;
  setRootFolder(place->path);
  selectNode(*tree_.root());
}

// Starts a new tree. Everything tied to the old one goes first: ids, rings, the reveal and the
// selection. Callers with a path to reveal must therefore set revealing_ after this call.
void FolderPickerController::setRootFolder(Bytes path) {
  views_.clear();
  rang_.clear();
  revealing_.reset();
  selected_.reset();
  tree_.setRoot(makeNode(std::move(path), {}));
  expand(*tree_.root());
}

void FolderPickerController::revealFolder(Bytes path) {
  const Bytes& root = tree_.root()->path;
  // pathsBelow is empty both for the root itself and for a path outside it, hence the separate
  // comparison. With root /srv/a, the path /srv/b re-roots at the top, while /srv/a/c does not.
  if (path != root && pathsBelow(root, path).empty()) {
    setRootFolder(parse_path("/", server_.home, server_.home));
  }
  revealing_ = std::move(path);
  continueReveal();
  if (view_) view_->focusOutline();
}

void FolderPickerController::appeared() {
  // Must come before continueReveal, which returns while this is false.
  shown_ = true;
  expand(*tree_.root());
  continueReveal();
  if (view_) view_->focusOutline();
}

// --- Accepting ------------------------------------------------------------------

void FolderPickerController::acceptSelected() {
  if (!selected_ || accepting_ || !server_.operations) return;
  accepting_ = true;
  refresh();
  // Copied now, so a selection changed while the answer is awaited does not change which folder is
  // accepted.
  Bytes path = selected_->path;
  // The task holds the picker until it ends.
  server_.operations->info(path, [self = shared_from_this(), path](Expected<ItemDetails> details) {
    // Each outcome ends here. Until it is called accepting_ stays set and further accepts are
    // ignored, so the opener must call the `done` it is given.
    const auto ended = [self](std::optional<std::string> text) {
      self->accepting_ = false;
      self->showProblem(std::move(text));
    };
    if (!details) return ended(texts::serverGoToMissing());
    if (!isFolderKind(details->kind)) return ended(texts::pickerNotFolder());
    if (!self->accept) return ended(std::nullopt);
    self->accept(path, ended);
  });
}

void FolderPickerController::cancelClicked() {
  if (cancel) cancel();
}

// --- Going to a typed path ------------------------------------------------------

void FolderPickerController::goToFolder() {
  if (!view_ || view_->presenting()) return;
  // Typed relative paths start from this folder. It is a copy, so they keep their meaning if the
  // selection changes later.
  const Bytes current = selected_ ? selected_->path : tree_.root()->path;
  std::weak_ptr<FolderPickerController> weak = weak_from_this();
  auto complete = [complete = server_.completePath, current](
                      std::string text, std::function<void(std::vector<std::string>)> done) {
    if (!complete || impossiblePath(text)) return done({});
    complete(std::move(text), current, std::move(done));
  };
  // Answers its texts also once the picker is gone, but changes nothing.
  auto go = [weak, server = server_, current](std::string text, std::function<bool()> newest,
                                              std::function<void(std::optional<std::string>)> done) {
    if (impossiblePath(text) || !server.operations) return done(texts::serverGoToMissing());
    Bytes parsed = parse_path(text, current, server.home);
    Bytes path = server.realPath ? server.realPath(parsed) : std::move(parsed);
    server.operations->info(path, [weak, path, newest, done](Expected<ItemDetails> details) {
      // A newer request has taken over, so this answer is dropped without calling done.
      if (!newest()) return;
      if (!details) return done(texts::serverGoToMissing());
      if (!isFolderKind(details->kind)) return done(texts::pickerNotFolder());
      if (auto self = weak.lock()) {
        // The sheet closes before the reveal, which ends by giving the outline the keyboard.
        if (self->view_) self->view_->dismissPresented();
        self->revealFolder(path);
      }
      done(std::nullopt);
    });
  };
  auto cancel = [weak] {
    auto self = weak.lock();
    if (self && self->view_) self->view_->dismissPresented();
  };
  view_->presentGoTo(std::make_shared<GoToFolderModel>(std::move(complete), std::move(go), std::move(cancel)));
}

// --- New folders ----------------------------------------------------------------

void FolderPickerController::newFolder() {
  if (!view_ || !shown_ || !newFolderEnabled()) return;
  std::shared_ptr<PickerNode> parent = selected_ ? selected_ : tree_.root();
  const std::string base = texts::serverNewFolderName();
  AlertSpec alert;
  alert.style = AlertSpec::Style::informational;
  alert.message = texts::pickerNewFolderTitle(parent->title);
  alert.fields = {AlertField{base, false,
                             server_.suggestName ? server_.suggestName(parent->path, base, true) : base}};
  alert.buttons = {texts::pickerNewFolderCreate(), texts::commonCancel()};
  // The index of the cancel button in the list above; creating is button 0, the one the answer
  // checks for.
  alert.escape = 1;
  std::weak_ptr<FolderPickerController> weak = weak_from_this();
  view_->askAlert(alert, [weak, parent](const AlertOutcome& outcome) {
    auto self = weak.lock();
    if (!self || outcome.button != 0 || outcome.fields.empty()) return;
    self->makeFolder(parent, outcome.fields.front());
  });
}

void FolderPickerController::makeFolder(std::shared_ptr<PickerNode> parent, std::string name) {
  // A name refused here is reported without asking the server.
  if (auto refused = names::check_name(name); !refused) {
    return showProblem(ServerProblem::fromCore(refused.error(), server_.context).text());
  }
  if (!server_.operations) return;
  server_.operations->makeFolder(
      parent->path, name, [self = shared_from_this(), parent, name](Expected<Bytes> made) {
        if (!made) {
          const ServerProblem problem = problemFromError(made.error(), self->server_.context);
          return self->showProblem(texts::opCreateFolderFailedTitle(name) + " " + problem.text());
        }
        // Opened first: a folder never opened before shows at once what
        // the core's cache holds of it, which may not hold the new one yet.
        self->expand(*parent);
        bool known = false;
        // The listing just opened may already hold the new folder; adding it again would give one
        // path two nodes.
        for (const auto& child : parent->children) known |= child->path == *made;
        if (!known) {
          // Shown at once at the end of its folder; the folder's next
          // listing puts it in its place and keeps its node.
          std::vector<std::shared_ptr<PickerNode>> children = parent->children;
          children.push_back(self->makeNode(*made, name));
          parent->listed = true;
          self->tree_.replaceChildren(*parent, std::move(children));
        }
        // Set directly rather than through revealFolder, so the outline is not re-rooted at the
        // top of the server. The walk finds the node just added and selects it.
        self->revealing_ = *made;
        self->continueReveal();
      });
}

// --- Keys and lines -------------------------------------------------------------

bool FolderPickerController::keyPressed(int key, Qt::KeyboardModifiers modifiers) {
  // While a sheet is shown the shortcut is none, so false is returned and the key is left to
  // others.
  switch (pickerShortcut(key, modifiers, view_ && view_->presenting())) {
    case PickerShortcut::goToFolder:
      goToFolder();
      return true;
    case PickerShortcut::newFolder:
      newFolder();
      return true;
    case PickerShortcut::none:
      return false;
  }
  return false;
}

// None clears the problem line.
void FolderPickerController::showProblem(std::optional<std::string> text) {
  problem_ = std::move(text);
  refresh();
}

void FolderPickerController::refresh() {
  if (view_) view_->refresh();
}

}  // namespace tessaly::app
