// A server's folders as the picker's model tests script them: a browser
// whose listings hold what the test says a folder holds once the test lists
// it, and operations whose item details and new folders answer from the
// same folders. Every answer comes later, on the main thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "models/bridge/listing_records.h"
#include "models/bridge/live_operations.h"
#include "models/common/main_thread.h"
#include "tests/common/silent_operations.h"

namespace tessaly::app::testing {

// What the scripted server holds: folders by path, each with its entries.
struct ScriptedEntry {
  std::string name;
  FolderRowKind kind = FolderRowKind::folder;
};
using ScriptedTree = std::map<Bytes, std::vector<ScriptedEntry>>;

class ScriptedListing : public FolderListing {
 public:
  ScriptedListing(std::uint64_t id, Bytes path) : id_(id), path_(std::move(path)) {}

  std::vector<FolderRow> rowsNow;
  FolderLoadState stateNow{FolderLoadState::Loading{}};
  int takes = 0;  // changes pulled

  std::uint64_t id() const override { return id_; }
  Bytes path() const override { return path_; }
  std::uint32_t count() const override { return std::uint32_t(rowsNow.size()); }
  std::uint32_t hidden() const override { return 0; }
  FolderLoadState state() const override { return stateNow; }
  std::vector<FolderRow> rows(std::uint32_t start, std::uint32_t length) const override {
    std::vector<FolderRow> out;
    for (std::uint32_t i = start; i < rowsNow.size() && i - start < length; ++i) out.push_back(rowsNow[i]);
    return out;
  }
  FolderChangeSet takeChanges() override {
    ++takes;
    FolderChangeSet changes;
    changes.reset = true;
    changes.count = count();
    changes.state = stateNow;
    return changes;
  }
  void stop() override {}
  std::optional<std::uint32_t> indexOf(BytesView) const override { return std::nullopt; }
  std::optional<std::uint32_t> indexOfId(std::uint64_t) const override { return std::nullopt; }
  std::optional<std::uint32_t> firstStartingWith(std::string_view) const override { return std::nullopt; }
  void setFilter(std::string_view) override {}

 private:
  const std::uint64_t id_;
  const Bytes path_;
};

class ScriptedBrowser : public FolderBrowsing {
 public:
  explicit ScriptedBrowser(Bytes home) : home_(std::move(home)) {}

  ScriptedTree tree;
  // Folders whose listings fail, as a folder one may pass through but not read.
  std::set<Bytes> unreadable;
  // Every listing opened, in order; the picker holds or dropped it.
  std::vector<std::weak_ptr<ScriptedListing>> opened;

  // The listing of `path` ends as the tree holds it (gone when it holds no
  // such folder); its view's number, for the doorbell. None when the
  // picker holds no listing of it.
  std::optional<std::uint64_t> list(const Bytes& path) {
    std::shared_ptr<ScriptedListing> listing = held(path);
    if (!listing) return std::nullopt;
    listing->rowsNow.clear();
    if (unreadable.count(path)) {
      listing->stateNow = {FolderLoadState::Failed{ServerProblem{"problem.denied"}}};
      return listing->id();
    }
    auto found = tree.find(path);
    if (found == tree.end()) {
      listing->stateNow = {FolderLoadState::Gone{}};
      return listing->id();
    }
    std::uint64_t rowId = 1;
    for (const ScriptedEntry& entry : found->second) {
      FolderRow row;
      row.id = rowId++;
      row.name = entry.name;
      row.display = entry.name;
      row.kind = entry.kind;
      listing->rowsNow.push_back(row);
    }
    listing->stateNow = {FolderLoadState::Ready{1}};
    return listing->id();
  }
  // The newest listing of `path` still held.
  std::shared_ptr<ScriptedListing> held(const Bytes& path) const {
    for (auto at = opened.rbegin(); at != opened.rend(); ++at) {
      auto listing = at->lock();
      if (listing && listing->path() == path) return listing;
    }
    return nullptr;
  }
  std::size_t heldCount() const {
    std::size_t count = 0;
    for (const auto& each : opened) count += !each.expired();
    return count;
  }

  const std::string& connectionId() const override { return id_; }
  const Bytes& home() const override { return home_; }
  const Bytes& root() const override { return home_; }
  const Bytes& current() const override { return home_; }
  bool canGoBack() const override { return false; }
  bool canGoForward() const override { return false; }
  browse::Order order() const override { return {}; }
  bool showHidden() const override { return false; }
  std::shared_ptr<FolderListing> folder(BytesView path) override {
    auto listing = std::make_shared<ScriptedListing>(nextId_++, Bytes(path));
    opened.push_back(listing);
    return listing;
  }
  std::shared_ptr<FolderListing> search(Bytes, std::string, bool) override { return nullptr; }
  std::optional<DomainSummary> domainOf(BytesView) const override { return std::nullopt; }
  std::optional<WebAddress> webAddress(BytesView) const override { return std::nullopt; }
  std::vector<Bytes> expandedFolders() const override { return {}; }
  void setExpandedFolders(const std::vector<Bytes>&) override {}
  void goTo(Bytes, Bytes) override {}
  void showUnder(Bytes) override {}
  std::optional<browse::Visit> back() override { return std::nullopt; }
  std::optional<browse::Visit> forward() override { return std::nullopt; }
  void setOrder(const browse::Order&) override {}
  void setShowHidden(bool) override {}
  void refresh(BytesView) override {}
  void refreshShown() override {}
  std::optional<std::int64_t> listedAt(BytesView) const override { return std::nullopt; }
  void reveal(Bytes, Bytes, std::function<void(Expected<std::vector<Bytes>>)>) override {}

 private:
  const std::string id_ = "scripted";
  const Bytes home_;
  std::uint64_t nextId_ = 100;
};

// Answers from the browser's tree: an item is what its folder lists; the
// top of the server and every folder of the tree are folders.
class ScriptedOperations : public SilentOperations {
 public:
  explicit ScriptedOperations(std::shared_ptr<ScriptedBrowser> browser) : browser_(std::move(browser)) {}

  std::vector<Bytes> infoAsked;
  std::vector<std::pair<Bytes, std::string>> madeFolders;
  // While set, the details wait here instead of answering.
  bool holdInfo = false;
  std::vector<std::function<void()>> heldInfo;
  // The server refuses new folders with this problem.
  std::optional<ServerProblem> makeRefusal;

  void info(Bytes path, Answered<ItemDetails> done) override {
    infoAsked.push_back(path);
    auto answer = [this, path, done] {
      std::optional<FolderRowKind> kind = kindOf(path);
      if (!kind) return done(tl::unexpected(Failure{ServerProblem{"problem.missing"}}));
      ItemDetails details;
      details.path = path;
      details.kind = *kind;
      done(details);
    };
    if (holdInfo) return heldInfo.push_back(answer);
    postToMain(answer);
  }
  void makeFolder(Bytes folder, std::string name, Answered<Bytes> done) override {
    madeFolders.emplace_back(folder, name);
    postToMain([this, folder, name, done] {
      if (makeRefusal) return done(tl::unexpected(Failure{*makeRefusal}));
      browser_->tree[folder].push_back({name, FolderRowKind::folder});
      Bytes made = join_path(folder, name);
      browser_->tree[made];
      done(made);
    });
  }

 private:
  std::optional<FolderRowKind> kindOf(const Bytes& path) const {
    if (browser_->tree.count(path)) return FolderRowKind::folder;
    std::optional<Bytes> folder = parent_path(path);
    if (!folder) return FolderRowKind::folder;
    auto found = browser_->tree.find(*folder);
    if (found == browser_->tree.end()) return std::nullopt;
    const Bytes name = name_of(path);
    for (const ScriptedEntry& entry : found->second) {
      if (entry.name == name) return entry.kind;
    }
    return std::nullopt;
  }

  std::shared_ptr<ScriptedBrowser> browser_;
};

}  // namespace tessaly::app::testing
