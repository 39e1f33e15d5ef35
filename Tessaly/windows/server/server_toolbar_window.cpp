// The server window's toolbar, its news button and its search field: the
// window's side of them (ServerWindow methods), the search of the server
// the field starts with its status under it, and the announcer through
// which the news model reaches every server window.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QUrl>
#include <QVBoxLayout>

#include "models/bridge/live_core.h"
#include "models/bridge/texts.h"
#include "models/commands/view_commands.h"
#include "models/common/text_util.h"
#include "models/server/toolbar_model.h"
#include "windows/common/system_beep.h"
#include "windows/server/news_button.h"
#include "windows/common/plain_text.h"
#include "windows/common/question_sheets.h"
#include "windows/server/server_toolbar.h"
#include "windows/server/server_window.h"
#include "windows/transfers/window_transfers.h"

namespace tessaly::app {
namespace {

std::weak_ptr<NewsModel>& newsModelHeld() {
  static std::weak_ptr<NewsModel> model;
  return model;
}

QPointer<QObject>& appResponderHeld() {
  static QPointer<QObject> responder;
  return responder;
}
Responder*& appResponder() {
  static Responder* responder = nullptr;
  return responder;
}

ServerWindow* serverWindowOf(const std::shared_ptr<ServerWindowController>& controller) {
  return dynamic_cast<ServerWindow*>(controller.get());
}

// The news model's way to the server windows; it has no state of its own.
class ServerNewsAnnouncer : public NewsAnnouncer {
 public:
  bool anyServerWindowShowsNewsItem() override {
    for (const auto& controller : ServerWindows::registry()) {
      if (ServerWindow* window = serverWindowOf(controller); window && window->newsItemVisible()) return true;
    }
    return false;
  }
  bool presentPendingNewsInKeyWindow() override {
    auto* frame = dynamic_cast<ServerFrame*>(QApplication::activeWindow());
    KeyWindowFacts facts;
    facts.applicationActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    facts.modalWindow = QApplication::activeModalWidget() != nullptr;
    facts.keyIsServerWindow = frame && frame->current();
    if (!keyWindowMayPresentNews(facts)) return false;
    return frame->current()->presentPendingNews();
  }
};

// The search field's keys: Return, Escape and Down are the window's.
class SearchFieldKeys : public QObject {
 public:
  SearchFieldKeys(QObject* parent, std::function<bool(int key)> pressed) : QObject(parent), pressed_(std::move(pressed)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
        if (pressed_(key->key())) return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<bool(int)> pressed_;
};

}  // namespace

std::shared_ptr<NewsModel> serverNewsModel() { return newsModelHeld().lock(); }

Responder* serverToolbarAppResponder() { return appResponderHeld() ? appResponder() : nullptr; }

void installServerToolbarServices(std::shared_ptr<NewsModel> model, Responder* app) {
  static const auto announcer = std::make_shared<ServerNewsAnnouncer>();
  newsModelHeld() = model;
  appResponder() = app;
  appResponderHeld() = dynamic_cast<QObject*>(app);
  if (!model) return;
  model->announcer = announcer;
  model->onChange = [] {
    const auto windows = ServerWindows::registry();
    for (const auto& controller : windows) {
      if (ServerWindow* window = serverWindowOf(controller)) window->pulseNewsButton();
    }
  };
}

void ServerWindow::buildToolbar() {
  newsButton_ = new NewsButton(this);
  searchField_ = new QLineEdit(this);
  searchField_->setObjectName("serverSearch");
  searchField_->setClearButtonEnabled(true);
  searchField_->setPlaceholderText(qs(texts::serverSearchPlaceholder()));
  searchField_->setAccessibleName(qs(texts::serverSearchPlaceholder()));
  QObject::connect(searchField_, &QLineEdit::textEdited, this,
                   [this](const QString& text) { filterChanged(text.toStdString()); });
  // The clear button empties the field without an edit.
  QObject::connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (text.isEmpty() && (searchListing_ || !filterText_.empty())) clearSearch();
  });
  searchField_->installEventFilter(new SearchFieldKeys(searchField_, [this](int key) { return searchFieldKey(key); }));
  ServerToolbar::Parts parts;
  parts.transfers = transfers_->button();
  parts.news = newsButton_;
  parts.search = searchField_;
  QPointer<ServerWindow> self(this);
  parts.chain = [self]() -> std::vector<Responder*> {
    std::vector<Responder*> chain;
    if (!self || self->closed_) return chain;
    chain.push_back(self.data());
    if (Responder* app = serverToolbarAppResponder()) chain.push_back(app);
    return chain;
  };
  parts.showNews = [self] {
    if (self) self->showNewsPopover();
  };
  parts.arranged = [self] {
    if (self) self->pulseNewsButton();
  };
  // The overlays' buttons of the filter and the search.
  auto& actions = viewState_->actions;
  actions.clearFilter = [self] {
    if (self && !self->closed_) self->clearSearch();
  };
  actions.stopSearch = [self] {
    if (self && !self->closed_ && self->searchListing_) self->searchListing_->stop();
  };
  actions.setSearchInHome = [self](bool inHome) {
    if (!self || self->closed_) return;
    self->viewState_->searchInHome.set(inHome);
    if (self->searchListing_) self->searchChanged();
  };
  toolbar_ = new ServerToolbar(std::move(parts), this);
  static_cast<QVBoxLayout*>(layout())->insertWidget(0, toolbar_);
  toolbar_->arrange(ToolbarModel::arrangement());
  // What the items act on follows the focus too.
  QObject::connect(qApp, &QApplication::focusChanged, toolbar_, [self] {
    if (self) self->refreshControls();
  });
}

void ServerWindow::showToolbarTag() {
  if (toolbar_ && live_) toolbar_->setTag(tagFromCore(live_->connection()));
}

std::optional<CommandState> ServerWindow::validateToolbar(Command command) {
  switch (command) {
    // The panel of transfers shows whatever the session does; a search
    // needs the session that lists.
    case Command::showTransfers: return CommandState{true};
    case Command::focusSearch: return CommandState{commandFacts().hasSession};
    case Command::toggleToolbar:
      if (!toolbar_) return std::nullopt;
      // Checked while shown, as the desktop marks its toggles.
      return CommandState{true, std::nullopt, !toolbar_->isHidden()};
    case Command::customizeToolbar:
      if (!toolbar_) return std::nullopt;
      // A hidden toolbar shows nothing of its arrangement.
      return CommandState{!toolbar_->isHidden()};
    default: return std::nullopt;
  }
}

bool ServerWindow::performToolbar(Command command) {
  switch (command) {
    case Command::showTransfers: transfers_->toggle(); return true;
    case Command::focusSearch:
      // The field shows with its toolbar: a hidden toolbar comes back for it.
      if (toolbar_ && toolbar_->isHidden() && toolbar_->itemAction(toolbar::SEARCH)) {
        toolbar_->show();
        refreshControls();
      }
      if (!searchField_->isVisible()) {
        systemBeep();
        return true;
      }
      searchField_->setFocus(Qt::ShortcutFocusReason);
      searchField_->selectAll();
      return true;
    case Command::toggleToolbar:
      toolbar_->setVisible(toolbar_->isHidden());
      refreshControls();
      return true;
    case Command::customizeToolbar:
      if (!toolbar_ || toolbar_->isHidden()) return true;
      customizeServerToolbar(toolbar_->window());
      return true;
    default: return false;
  }
}

// --- News -------------------------------------------------------------------

void ServerWindow::pulseNewsButton() {
  const std::shared_ptr<NewsModel> model = serverNewsModel();
  const NewsButtonChange change = newsButton_->follow(model.get());
  if (QAction* item = toolbar_ ? toolbar_->itemAction(toolbar::NEWS) : nullptr) item->setText(qs(change.label));
}

void ServerWindow::showNews() { showNewsPopover(); }

void ServerWindow::showNewsPopover() {
  const std::shared_ptr<NewsModel> model = serverNewsModel();
  if (!model) return;
  if (toolbar_->itemAction(toolbar::NEWS) && toolbar_->isVisible() && newsButton_->isVisible()) {
    newsPopover_ = app::showNewsPopover(model, newsButton_);
    return;
  }
  if (auto home = newsHomeToOpen(model->reading(), model->digest().home)) NewsPopover::opener()(*home);
}

bool ServerWindow::newsItemVisible() const {
  return toolbar_ && !closed_ && toolbar_->isVisible() && toolbar_->itemAction(toolbar::NEWS) &&
         newsButton_->isVisible();
}

bool ServerWindow::presentPendingNews() {
  const std::shared_ptr<NewsModel> model = serverNewsModel();
  PendingNewsFacts facts;
  facts.hasModel = model != nullptr;
  facts.popoverOpen = newsPopover_ && newsPopover_->isVisible();
  facts.itemVisible = newsItemVisible();
  facts.keyWindow = isFront();
  facts.dialogOpen = hasAttachedSheet(frame_);
  if (!presentsPendingNews(facts)) return false;
  newsPopover_ = app::showNewsPopover(model, newsButton_);
  return true;
}

// --- Search -----------------------------------------------------------------

bool ServerWindow::searchFieldKey(int key) {
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: startSearch(); return true;
    case Qt::Key_Escape:
      clearSearch();
      // The field gives up the keyboard, to the rows.
      rows_->setFocus(Qt::OtherFocusReason);
      return true;
    case Qt::Key_Down: rows_->setFocus(Qt::TabFocusReason); return true;
    default: return false;
  }
}

void ServerWindow::filterChanged(const std::string& text) {
  if (searchListing_ && folder_) {
    keepsFilter_ = true;
    showFolder(*folder_);
    keepsFilter_ = false;
  }
  filterText_ = text;
  content_->tree().setFilterText(filterText_);
  refreshShownRows();
  refreshControls();
}

void ServerWindow::searchChanged() {
  if (!live_ || filterText_.empty()) return;
  // Again in another scope: the folder behind the results.
  std::optional<Bytes> start = searchListing_ ? folder_ : searchFolder();
  if (viewState_->searchInHome.get()) start = live_->browser()->home();
  if (!start) return;
  searchIn(*start);
}

void ServerWindow::searchIn(const Bytes& start) {
  leaveSearch();
  content_->tree().setFilterText("");
  auto browser = live_->browser();
  searchListing_ = browser->search(start, filterText_, browser->showHidden());
  listing_ = searchListing_;
  searchLimitReached_ = false;
  pendingReveal_.reset();
  pendingViews_.clear();
  viewState_->searchFolder.set(titleForPath(start));
  viewState_->searching.set(true);
  content_->setRoot(listing_, true);
  sessionOverlays_.listingStarted();
  searchStatusText();
  refreshShownRows();
  inspectedRows_.reset();
  inspectedMany_.reset();
  updateInspector();
  refreshControls();
}

// The folder a search in the folder looks in: the single folder selected,
// else the folder shown with nothing selected.
std::optional<Bytes> ServerWindow::searchFolder() const {
  const auto rows = selectedPaths();
  if (rows.empty()) return folder_;
  if (rows.size() == 1 && rows.front().second) return rows.front().first;
  return std::nullopt;
}

bool ServerWindow::showsSearchOrFilter() const { return searchListing_ != nullptr || !filterText_.empty(); }

void ServerWindow::clearSearch() {
  if (searchListing_ && folder_) {
    showFolder(*folder_);
  } else {
    endSearchForFolder();
    refreshShownRows();
    updateInspector();
  }
  refreshControls();
}

void ServerWindow::leaveSearch() {
  if (!searchListing_) return;
  searchListing_->stop();
  searchListing_.reset();
  viewState_->searching.set(false);
}

void ServerWindow::endSearchForFolder() {
  leaveSearch();
  // The listing left keeps no filter of the window's.
  content_->tree().setFilterText("");
  if (keepsFilter_) return;
  filterText_.clear();
  if (searchField_ && !searchField_->text().isEmpty()) {
    const QSignalBlocker quiet(searchField_);
    searchField_->clear();
  }
}

void ServerWindow::searchFacts(CenterFacts& facts) const {
  facts.searching = searchListing_ != nullptr;
  facts.searchFolder = facts.searching ? viewState_->searchFolder.get() : std::string();
  facts.filterText = filterText_;
}

void ServerWindow::startSearch() {
  SearchStart facts;
  facts.hasBrowser = live_ != nullptr;
  facts.hasSession = live_ != nullptr && !closed_;
  facts.resultsShown = searchListing_ != nullptr;
  if (!facts.resultsShown) facts.designated = folderForRows(rows_->firstSelectedItems(2));
  facts.filterText = filterText_;
  facts.inHome = viewState_->searchInHome.get();
  if (live_) facts.home = live_->session()->home();
  const std::optional<Bytes> start = searchStartFolder(facts);
  if (!start) return;
  searchIn(*start);
}

void ServerWindow::searchStatusText() {
  if (!searchListing_) return;
  const std::string scope = viewState_->searchInHome.get() ? texts::serverSidebarHomeTitle()
                                                           : viewState_->searchFolder.get();
  const SearchStatus status =
      searchStatusOf(searchListing_->state(), searchListing_->count(), scope, searchLimitReached_);
  viewState_->searchStatus.set(status.text);
  if (viewState_->searchRunning.get() != status.running) viewState_->searchRunning.set(status.running);
}

}  // namespace tessaly::app
