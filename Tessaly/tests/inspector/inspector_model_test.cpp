// The inspector's model with no display: when a selection, a size or a
// rights look counts as changed; how the window's rows become what the pane
// shows, against the real core and sshd (details read once per item and
// dropped for another, sizes computed and kept, rights of several items,
// missing places); the label editor's commits; and which blocks and buttons
// the pane shows for what the model holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "models/bridge/texts.h"
#include "models/inspector/inspector_feed.h"
#include "models/inspector/inspector_sections.h"
#include "models/inspector/place_label.h"
#include "tests/bridge/live_bed.h"

namespace tessaly::app {
namespace {

using M = InspectorModel;

FolderRow rowNamed(const std::string& name, FolderRowKind kind = FolderRowKind::file, std::uint64_t size = 0,
                   std::uint32_t rights = 0100644) {
  FolderRow row;
  row.name = name;
  row.display = name;
  row.kind = kind;
  row.size = size;
  row.rights = rights;
  row.modified = 1'700'000'000;
  return row;
}

M::One oneOf(const std::string& name) {
  M::One one;
  one.row = rowNamed(name);
  one.path = "/home/u/" + name;
  one.pathText = one.path;
  return one;
}

// How many times a model's selection told its observers.
struct Heard {
  explicit Heard(Observers& observers) { observers.observe([this] { ++count; }); }
  int count = 0;
};

// --- Equality ------------------------------------------------------------------------

struct EqualityCase {
  const char* name;
  M::Selection before;
  M::Selection after;
  bool tells;
};

M::One withDetails(M::One one) {
  ItemDetails details;
  details.path = one.path;
  details.owner = "u";
  one.details = details;
  return one;
}

M::One modifiedLater(M::One one) {
  one.row.modified = *one.row.modified + 1;
  return one;
}

M::One withLabel(M::One one, const std::string& label) {
  one.bookmark = ServerBookmark{one.path, "a", label};
  return one;
}

M::Here hereWithTalk(std::optional<std::string> talk) {
  M::Here here{"u", "/home/u", ServerSummary{"u", "h", 22, "/home/u", "OpenSSH_9.2", std::move(talk)}, "Web", {}, {}};
  return here;
}

TEST(InspectorModel, ASelectionTellsItsViewsOnlyWhenAFieldDiffers) {
  const std::vector<EqualityCase> cases = {
      {"the same item again", oneOf("a"), oneOf("a"), false},
      {"its modification date changed", oneOf("a"), modifiedLater(oneOf("a")), true},
      {"its details came", oneOf("a"), withDetails(oneOf("a")), true},
      {"its bookmark's label changed", withLabel(oneOf("a"), "x"), withLabel(oneOf("a"), "y"), true},
      {"another item", oneOf("a"), oneOf("b"), true},
      {"several, the same", M::Many{2, 10}, M::Many{2, 10}, false},
      {"several, another size", M::Many{2, 10}, M::Many{2, 11}, true},
      {"several, another count", M::Many{2, 10}, M::Many{3, 10}, true},
      {"the folder shown, the same", hereWithTalk("hi"), hereWithTalk("hi"), false},
      {"the shell talks otherwise", hereWithTalk("hi"), hereWithTalk(std::nullopt), true},
      {"a missing place, the same", M::Missing{"/x", "x", "/x", {}, {}}, M::Missing{"/x", "x", "/x", {}, {}}, false},
      {"one item, then several", oneOf("a"), M::Many{1, 0}, true},
  };
  for (const EqualityCase& c : cases) {
    M model;
    model.update(c.before);
    Heard heard(model.selection.observers());
    model.update(c.after);
    EXPECT_EQ(heard.count, c.tells ? 1 : 0) << c.name;
    EXPECT_EQ(model.selection.get(), c.after) << c.name;
  }
}

TEST(InspectorModel, SizesRightsAndSubjectsCompareByValue) {
  M model;
  Heard size(model.size.observers());
  model.size.set({M::SizeState::Done{{10, false, 1, 0}}});
  model.size.set({M::SizeState::Done{{10, false, 1, 0}}});
  model.size.set({M::SizeState::Done{{10, true, 1, 0}}});
  EXPECT_EQ(size.count, 2);

  Heard rights(model.rights.observers());
  model.rights.set(rights_look({0100644}, false));
  model.rights.set(rights_look({0100644}, false));
  model.rights.set(rights_look({0100640}, false));
  EXPECT_EQ(rights.count, 2);

  EXPECT_EQ(M::subjectOf(oneOf("a")), M::subjectOf(withDetails(modifiedLater(oneOf("a")))));
  EXPECT_NE(M::subjectOf(oneOf("a")), M::subjectOf(oneOf("b")));
  EXPECT_EQ(M::subjectOf(M::Many{2, 1}), M::subjectOf(M::Many{5, 9}));
  EXPECT_NE(M::subjectOf(M::Here{"a", "/a", {}, "", {}, {}}), M::subjectOf(M::Missing{"/a", "a", "/a", {}, {}}));
}

TEST(InspectorModel, TheRightsFieldIsTheCommonModeInAtLeastThreeOctalDigits) {
  EXPECT_EQ(rightsFieldOf(rights_look({0100644}, false)), "644");
  EXPECT_EQ(rightsFieldOf(rights_look({05}, false)), "005");
  EXPECT_EQ(rightsFieldOf(rights_look({04755}, false)), "4755");
  EXPECT_EQ(rightsFieldOf(rights_look({0100644, 0100644}, false)), "644");
  EXPECT_EQ(rightsFieldOf(rights_look({0100644, 0100600}, false)), "") << "rights that differ";
}

TEST(InspectorModel, ClosuresDoNothingUntilTheWindowSetsThem) {
  M model;
  EXPECT_EQ(model.actions.rightsText(0644), "");
  model.actions.computeSize();
  model.actions.labelBookmark("/x", "y");
  model.actions.revealLocal("/tmp");
  EXPECT_FALSE(model.enables(InspectorCommand::computeSize)) << "not connected";
  model.connected.set(true);
  EXPECT_TRUE(model.enables(InspectorCommand::computeSize));
}

// --- The label editor ----------------------------------------------------------------

struct LabelStep {
  enum Kind { type, focus, blur, submit, modelLabel } kind;
  std::string text;
};

struct LabelCase {
  const char* name;
  std::string label;
  std::vector<LabelStep> steps;
  std::vector<std::string> commits;
  bool checkmarkAtEnd;
};

TEST(PlaceLabelEdit, CommitsTheTrimmedTextOnlyWhenItDiffersFromTheLabel) {
  using S = LabelStep;
  const std::vector<LabelCase> cases = {
      {"blanks around the same label", "Site", {{S::focus, ""}, {S::type, "  Site \n"}, {S::blur, ""}}, {}, false},
      {"a new label, Return", "Site", {{S::focus, ""}, {S::type, " Shop "}, {S::submit, ""}}, {"Shop"}, true},
      {"erased, Return", "Site", {{S::focus, ""}, {S::type, ""}, {S::submit, ""}}, {""}, true},
      {"a new label, leaving", "Site", {{S::focus, ""}, {S::type, "Shop"}, {S::blur, ""}}, {"Shop"}, true},
      {"checkmark, then the focus goes with the label saved",
       "Site",
       {{S::focus, ""}, {S::type, "Shop"}, {S::submit, ""}, {S::modelLabel, "Shop"}, {S::blur, ""}},
       {"Shop"},
       false},
      {"checkmark, then the focus goes before the model took it",
       "Site",
       {{S::focus, ""}, {S::type, "Shop"}, {S::submit, ""}, {S::blur, ""}},
       {"Shop", "Shop"},
       true},
      {"the model changes the label while typing",
       "Site",
       {{S::focus, ""}, {S::type, "Mine"}, {S::modelLabel, "Theirs"}, {S::blur, ""}},
       {"Mine"},
       true},
      {"typed back to the new label", "Site",
       {{S::focus, ""}, {S::type, "Theirs"}, {S::modelLabel, "Theirs"}, {S::blur, ""}}, {}, false},
  };
  for (const LabelCase& c : cases) {
    std::vector<std::string> commits;
    PlaceLabelEdit edit(c.label, [&](const std::string& label) { commits.push_back(label); });
    for (const LabelStep& step : c.steps) {
      switch (step.kind) {
        case S::type: edit.typed(step.text); break;
        case S::focus: edit.focusChanged(true); break;
        case S::blur: edit.focusChanged(false); break;
        case S::submit: edit.submit(); break;
        case S::modelLabel: edit.labelChanged(step.text); break;
      }
    }
    EXPECT_EQ(commits, c.commits) << c.name;
    EXPECT_EQ(edit.offersCommit(), c.checkmarkAtEnd) << c.name;
  }
}

TEST(PlaceLabelEdit, ALabelChangedWhileTypingKeepsTheTypedTextAndReplacesItOtherwise) {
  PlaceLabelEdit edit("Site", {});
  edit.labelChanged("Shop");
  EXPECT_EQ(edit.text(), "Shop");
  edit.focusChanged(true);
  edit.typed("Mi");
  edit.labelChanged("Other");
  EXPECT_EQ(edit.text(), "Mi");
  EXPECT_EQ(trimmedLabel(" \t a b \r\n"), "a b");
}

// --- Which blocks show ---------------------------------------------------------------

struct SectionsCase {
  const char* name;
  std::function<void(M&, M::One&)> setUp;
  std::function<void(const M&, const M::One&)> check;
};

DomainSummary domainWith(std::optional<DomainTestResult> test) {
  return {"/home/u/site", "https://example.org", "example.org", DomainSummary::Ok{}, std::move(test)};
}

TEST(InspectorSections, EachBlockShowsAsTheModelSays) {
  setCurrentTexts(Texts::forLanguage("en"));
  const std::vector<SectionsCase> cases = {
      {"a folder: size line, site and sync sections",
       [](M&, M::One& one) {
         one.row = rowNamed("site", FolderRowKind::folder);
         one.linkable = true;
       },
       [](const M& model, const M::One& one) {
         const ItemBlocks blocks = itemBlocks(model, one);
         EXPECT_TRUE(blocks.sizeLine);
         EXPECT_TRUE(blocks.domainSection);
         EXPECT_TRUE(blocks.syncSection);
         EXPECT_EQ(blocks.kindLine, kindName(one.row)) << "a folder's kind has no size";
       }},
      {"a link to a folder: its size, but no site and no sync",
       [](M&, M::One& one) {
         one.row = rowNamed("up", FolderRowKind::linkToFolder);
         one.row.linkTarget = "/srv";
         one.linkable = true;
       },
       [](const M& model, const M::One& one) {
         const ItemBlocks blocks = itemBlocks(model, one);
         EXPECT_TRUE(blocks.sizeLine);
         EXPECT_FALSE(blocks.domainSection);
         EXPECT_FALSE(blocks.syncSection);
         EXPECT_EQ(blocks.linkLine, texts::browseLink("/srv"));
       }},
      {"the home folder: a site section but no sync section",
       [](M&, M::One& one) { one.row = rowNamed("u", FolderRowKind::folder); },
       [](const M& model, const M::One& one) {
         EXPECT_TRUE(itemBlocks(model, one).domainSection);
         EXPECT_FALSE(itemBlocks(model, one).syncSection);
       }},
      {"a broken link",
       [](M&, M::One& one) {
         one.row = rowNamed("gone", FolderRowKind::brokenLink, 4);
         one.row.linkTarget = "nowhere";
       },
       [](const M& model, const M::One& one) {
         const ItemBlocks blocks = itemBlocks(model, one);
         EXPECT_EQ(blocks.linkLine, texts::browseBrokenLink("nowhere"));
         EXPECT_FALSE(blocks.sizeLine);
         EXPECT_EQ(blocks.kindLine, texts::inspectorKindSize(kindName(one.row), formatBytes(4)));
       }},
      {"a name that is no UTF-8: its bytes once the details came",
       [](M&, M::One& one) {
         one.row.notUTF8 = true;
         ItemDetails details;
         details.nameBytes = "ff 61";
         one.details = details;
       },
       [](const M& model, const M::One& one) {
         EXPECT_TRUE(itemBlocks(model, one).oldName);
         EXPECT_EQ(itemBlocks(model, one).nameBytes, "ff 61");
         M::One before = one;
         before.details.reset();
         EXPECT_TRUE(itemBlocks(model, before).oldName);
         EXPECT_EQ(itemBlocks(model, before).nameBytes, std::nullopt);
       }},
      {"not ready: what needs the server is off, the rest stays",
       [](M& model, M::One&) { model.connected.set(false); },
       [](const M& model, const M::One& one) {
         const InspectorButtons buttons = inspectorButtons(model, nullptr);
         EXPECT_FALSE(buttons.computeSize);
         EXPECT_FALSE(buttons.rightsEdit);
         EXPECT_FALSE(buttons.checkDomain);
         EXPECT_FALSE(buttons.domainEdit);
         EXPECT_FALSE(buttons.associate);
         EXPECT_TRUE(buttons.associateAgain);
         EXPECT_FALSE(itemBlocks(model, one).noAddressAssociate);
       }},
      {"ready, no web address: the offer to tie a folder",
       [](M&, M::One&) {},
       [](const M& model, const M::One& one) {
         EXPECT_TRUE(itemBlocks(model, one).noAddressAssociate);
         const InspectorButtons buttons = inspectorButtons(model, nullptr);
         EXPECT_TRUE(buttons.computeSize && buttons.rightsEdit && buttons.checkDomain && buttons.associate);
       }},
      {"checking: the progress line, and no second test",
       [](M& model, M::One&) { model.domainChecking.set(true); },
       [](const M& model, const M::One&) {
         EXPECT_EQ(domainTestLineOf(true, domainWith(DomainTestResult{DomainTestResult::Confirmed{}})),
                   DomainTestLine::testing);
         EXPECT_FALSE(inspectorButtons(model, nullptr).checkDomain);
       }},
      {"found after a redirection is not confirmed",
       [](M&, M::One&) {},
       [](const M&, const M::One&) {
         EXPECT_EQ(domainTestLineOf(false, domainWith(DomainTestResult{DomainTestResult::ConfirmedAt{"https://b"}})),
                   DomainTestLine::unverified);
         EXPECT_EQ(domainTestLineOf(false, domainWith(DomainTestResult{DomainTestResult::Confirmed{}})),
                   DomainTestLine::shown);
         EXPECT_EQ(domainTestLineOf(false, domainWith(std::nullopt)), DomainTestLine::none);
       }},
      {"a read-only window refuses rights, tests and synchronisations",
       [](M& model, M::One&) {
         model.actions.allows = [](InspectorCommand command) { return command == InspectorCommand::computeSize; };
       },
       [](const M& model, const M::One&) {
         SyncPointSummary point;
         point.local = std::filesystem::temp_directory_path().string();
         const InspectorButtons buttons = inspectorButtons(model, &point);
         EXPECT_TRUE(buttons.computeSize);
         EXPECT_FALSE(buttons.rightsEdit);
         EXPECT_FALSE(buttons.checkDomain);
         EXPECT_FALSE(buttons.domainEdit);
         EXPECT_FALSE(buttons.synchronize);
         EXPECT_FALSE(buttons.fetch);
         EXPECT_TRUE(buttons.revealLocal);
       }},
      {"a point whose local folder is missing cannot synchronise",
       [](M&, M::One&) {},
       [](const M& model, const M::One&) {
         SyncPointSummary point;
         point.local = "/no/such/folder/here";
         EXPECT_FALSE(inspectorButtons(model, &point).synchronize);
         EXPECT_FALSE(inspectorButtons(model, &point).revealLocal);
         point.local = std::filesystem::temp_directory_path().string();
         EXPECT_TRUE(inspectorButtons(model, &point).synchronize);
         EXPECT_TRUE(inspectorButtons(model, &point).fetch);
       }},
  };
  for (const SectionsCase& c : cases) {
    SCOPED_TRACE(c.name);
    M model;
    model.connected.set(true);
    M::One one = oneOf("x");
    c.setUp(model, one);
    c.check(model, one);
  }
  EXPECT_EQ(hostText({"u", "example.org", 22, "/", "", {}}), "example.org");
  EXPECT_EQ(hostText({"u", "example.org", 2222, "/", "", {}}), "example.org:2222");
}

// A file's size and a folder's computed size, for none, one, two and many,
// in each language shipped.
TEST(InspectorSections, SizesReadInTheirUnitsWithTheirCountsForOneAndForMany) {
  struct Case {
    const char* language;
    std::uint64_t bytes;
    std::uint64_t files;
    std::uint64_t folders;
    const char* exact;
    const char* summary;
  } cases[] = {
      {"en", 0, 0, 0, "0 bytes (0 bytes)", "0 bytes in 0 files and 0 folders"},
      {"en", 1, 1, 1, "1 byte (1 byte)", "1 byte in 1 file and 1 folder"},
      {"en", 2, 2, 2, "2 bytes (2 bytes)", "2 bytes in 2 files and 2 folders"},
      {"en", 12'345, 1234, 1, "12 KB (12,345 bytes)", "12 KB in 1,234 files and 1 folder"},
      {"en", 1'500'000, 1, 5, "1.5 MB (1,500,000 bytes)", "1.5 MB in 1 file and 5 folders"},
      {"de", 0, 0, 0, "0 Byte (0 Byte)", "0 Byte in 0 Dateien und 0 Ordner"},
      {"de", 1, 1, 1, "1 Byte (1 Byte)", "1 Byte in 1 Datei und 1 Ordner"},
      {"de", 2, 2, 2, "2 Byte (2 Byte)", "2 Byte in 2 Dateien und 2 Ordner"},
      {"de", 12'345, 1234, 1, "12 kB (12.345 Byte)", "12 kB in 1.234 Dateien und 1 Ordner"},
  };
  for (const Case& c : cases) {
    setCurrentTexts(Texts::forLanguage(c.language));
    EXPECT_EQ(exactSizeText(c.bytes), c.exact) << c.language << " " << c.bytes;
    EXPECT_EQ(sizeSummaryText({c.bytes, false, c.files, c.folders}), c.summary) << c.language << " " << c.bytes;
  }
  setCurrentTexts(Texts::forLanguage("en"));
}

// --- Fed from the window's rows, against the real core -----------------------------------

class InspectorFed : public LiveBed {
 protected:
  void SetUp() override {
    LiveBed::SetUp();
    if (IsSkipped()) return;
    setCurrentTexts(Texts::forLanguage("en"));
    folder_ = own_folder();
    fs::create_directories(folder_ / "docs" / "inner");
    write(folder_ / "docs" / "a.txt", std::string(1000, 'a'));
    write(folder_ / "docs" / "inner" / "b.txt", std::string(500, 'b'));
    write(folder_ / "plain.txt", "hello");
    write(folder_ / "secret.txt", "x");
    ::chmod((folder_ / "plain.txt").c_str(), 0644);
    ::chmod((folder_ / "secret.txt").c_str(), 0640);
    for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
      (void)::chown(entry.path().c_str(), account_->uid, account_->gid);
    }
    live_ = open(connection_);
    ASSERT_TRUE(live_);
    shared_ = opened_.back();
    listing_ = live_->browser()->folder(folder_.string());
    ASSERT_TRUE(until<FolderLoadState::Ready>(*listing_));
  }

  InspectedRow row(const std::string& name) {
    auto index = listing_->indexOf(name);
    EXPECT_TRUE(index) << name;
    if (!index) return {};
    return {listing_->rows(*index, 1).at(0), folder_.string() + "/" + name};
  }
  InspectorSource source(std::vector<InspectedRow> rows) {
    return {shared_, "Web", folder_.string(), std::move(rows), std::nullopt};
  }
  const M::One* one() const { return std::get_if<M::One>(&model_.selection.get()); }

  fs::path folder_;
  ServerSession* live_ = nullptr;
  std::shared_ptr<ServerSession> shared_;
  std::shared_ptr<FolderListing> listing_;
  M model_;
  InspectorFeed feed_{model_};
};

TEST_F(InspectorFed, OneFolderGetsItsDetailsOnceAndKeepsItsSizeWhileItStaysSelected) {
  const InspectedRow docs = row("docs");
  feed_.update(source({docs}));
  EXPECT_TRUE(model_.connected.get());
  ASSERT_TRUE(one());
  EXPECT_EQ(one()->path, docs.path);
  EXPECT_EQ(one()->pathText, docs.path);
  EXPECT_TRUE(one()->linkable);
  ASSERT_TRUE(testing::runUntil([&] { return one() && one()->details; }, WAIT_MS));
  EXPECT_EQ(one()->details->owner, account_->name);

  feed_.computeSize();
  EXPECT_EQ(model_.size.get(), M::SizeState{M::SizeState::Computing{}});
  ASSERT_TRUE(testing::runUntil(
      [&] { return std::holds_alternative<M::SizeState::Done>(model_.size.get().value); }, WAIT_MS));
  const FolderSizeSummary counted = std::get<M::SizeState::Done>(model_.size.get().value).size;
  EXPECT_EQ(counted.files, 2u);
  EXPECT_EQ(counted.folders, 1u);

  // A new listing page of the same folder: nothing changes, nothing is told.
  Heard selection(model_.selection.observers());
  Heard size(model_.size.observers());
  feed_.update(source({row("docs")}));
  EXPECT_EQ(selection.count, 0);
  EXPECT_EQ(size.count, 0);
  EXPECT_TRUE(std::holds_alternative<M::SizeState::Done>(model_.size.get().value));

  // Nothing selected, then the folder again: its size starts over.
  feed_.update(source({}));
  EXPECT_TRUE(std::holds_alternative<M::Here>(model_.selection.get()));
  EXPECT_EQ(std::get<M::Here>(model_.selection.get()).path, folder_.string());
  ASSERT_TRUE(std::get<M::Here>(model_.selection.get()).summary);
  EXPECT_EQ(std::get<M::Here>(model_.selection.get()).summary->user, account_->name);
  EXPECT_NE(std::get<M::Here>(model_.selection.get()).summary->software.find("OpenSSH"), std::string::npos);
  feed_.update(source({row("docs")}));
  EXPECT_EQ(model_.size.get(), M::SizeState{});

  // Stopped, the size goes back to its button and a late answer writes nothing.
  feed_.computeSize();
  feed_.stopSize();
  EXPECT_EQ(model_.size.get(), M::SizeState{});
  testing::runUntil([] { return false; }, 300);
  EXPECT_EQ(model_.size.get(), M::SizeState{});
}

TEST_F(InspectorFed, DetailsOfAnItemNoLongerSelectedAreDropped) {
  feed_.update(source({row("plain.txt")}));
  feed_.update(source({row("secret.txt")}));
  ASSERT_TRUE(testing::runUntil([&] { return one() && one()->details; }, WAIT_MS));
  EXPECT_EQ(one()->row.display, "secret.txt");
  EXPECT_EQ(one()->details->path, folder_.string() + "/secret.txt");
  testing::runUntil([] { return false; }, 300);
  EXPECT_EQ(one()->details->path, folder_.string() + "/secret.txt");
  EXPECT_EQ(model_.rightsField.get(), "640");
  ASSERT_TRUE(model_.rights.get());
  EXPECT_EQ(*model_.rights.get()->common & 07777, 0640u);
}

TEST_F(InspectorFed, SeveralItemsSumTheirFilesAndShowTheirRightsMixedWhereTheyDiffer) {
  feed_.update(source({row("plain.txt"), row("secret.txt")}));
  EXPECT_EQ(model_.selection.get(), (M::Selection{M::Many{2, 6}}));
  EXPECT_EQ(model_.rightsField.get(), "");
  ASSERT_TRUE(model_.rights.get());
  EXPECT_EQ(model_.rights.get()->boxes[3], true) << "both let the group read";
  EXPECT_EQ(model_.rights.get()->boxes[6], std::nullopt) << "others read one of them";

  fs::create_directories(folder_ / "more");
  live_->browser()->refresh(folder_.string());
  ASSERT_TRUE(testing::runUntil([&] { return listing_->takeChanges(), listing_->indexOf("more").has_value(); },
                                WAIT_MS));
  feed_.update(source({row("docs"), row("more")}));
  EXPECT_EQ(model_.selection.get(), (M::Selection{M::Many{2, 0}})) << "folders count no bytes";
}

TEST_F(InspectorFed, AMissingPlaceShowsWhileABookmarkHoldsItAndIsForgottenAfter) {
  const Bytes gone = folder_.string() + "/gone";
  live_->addBookmark(gone, std::nullopt);
  InspectorSource missing = source({row("docs")});
  missing.missingPlace = gone;
  EXPECT_TRUE(feed_.update(missing));
  const auto* shown = std::get_if<M::Missing>(&model_.selection.get());
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->title, "gone");
  ASSERT_TRUE(shown->bookmark);
  EXPECT_EQ(shown->bookmark->path, gone);
  EXPECT_FALSE(shown->sync);
  EXPECT_EQ(model_.rights.get(), std::nullopt);

  live_->removeBookmark(gone);
  EXPECT_FALSE(feed_.update(missing)) << "nothing holds the place any more";
  ASSERT_TRUE(one()) << "the selection shows again";
}

TEST_F(InspectorFed, WithoutASessionOnlyTheReadinessIsWritten) {
  feed_.update(source({row("docs")}));
  ASSERT_TRUE(one());
  InspectorSource gone = source({});
  gone.live = nullptr;
  feed_.update(gone);
  EXPECT_FALSE(model_.connected.get());
  EXPECT_TRUE(one()) << "the rest keeps what it held";
}

// A row of the folder shown, read again after files were made in it.
TEST_F(InspectorFed, TwoFilesOf1500And2500AndAFolderCountThreeAnd4000Bytes) {
  write(folder_ / "one.bin", std::string(1500, '1'));
  write(folder_ / "two.bin", std::string(2500, '2'));
  live_->browser()->refresh(folder_.string());
  ASSERT_TRUE(testing::runUntil(
      [&] { return listing_->takeChanges(), listing_->indexOf("one.bin") && listing_->indexOf("two.bin"); }, WAIT_MS));
  feed_.update(source({row("one.bin"), row("two.bin"), row("docs")}));
  EXPECT_EQ(model_.selection.get(), (M::Selection{M::Many{3, 4000}}));
  EXPECT_EQ(feed_.inspected(), std::nullopt);
}

TEST_F(InspectorFed, AFileOfADomainsFolderHasItsAddressAndNoDomainPointOrBookmark) {
  // The site's marker goes into the folder: the account writes there.
  ASSERT_EQ(::chown(folder_.c_str(), account_->uid, account_->gid), 0);
  std::optional<Expected<DomainSummary>> tied;
  live_->domains()->associate(folder_.string(), "https://www.example.test",
                              [&](Expected<DomainSummary> done) { tied = std::move(done); });
  ASSERT_TRUE(testing::runUntil([&] { return tied.has_value(); }, WAIT_MS));
  ASSERT_TRUE(*tied) << problemFromError(tied->error(), {}).text();
  write(folder_ / "index.html", "<p>hello</p>");
  live_->browser()->refresh(folder_.string());
  ASSERT_TRUE(testing::runUntil([&] { return listing_->takeChanges(), listing_->indexOf("index.html").has_value(); },
                                WAIT_MS));
  live_->addBookmark(folder_.string() + "/index.html", std::nullopt);

  feed_.update(source({row("index.html")}));
  ASSERT_TRUE(one());
  ASSERT_TRUE(one()->webAddress);
  EXPECT_NE(one()->webAddress->url.find("index.html"), std::string::npos) << one()->webAddress->url;
  EXPECT_FALSE(one()->domain) << "a file is no domain's folder";
  EXPECT_FALSE(one()->sync);
  EXPECT_FALSE(one()->bookmark) << "only a folder shows its bookmark";
  EXPECT_TRUE(one()->linkable);

  // A folder inside the domain's folder: its address, not the domain.
  feed_.update(source({row("docs")}));
  ASSERT_TRUE(one());
  EXPECT_TRUE(one()->webAddress);
  EXPECT_FALSE(one()->domain);
}

TEST_F(InspectorFed, TheHomeAndTheRootWhichHoldsItAreNotLinkable) {
  const Bytes home = live_->browser()->home();
  struct Case {
    const char* name;
    Bytes path;
    bool linkable;
  };
  const std::vector<Case> cases = {
      {"the home folder's own row", home, false},
      {"the server's root", "/", false},
      {"a folder inside the home", folder_.string() + "/docs", true},
  };
  for (const Case& c : cases) {
    InspectedRow folder{rowNamed(name_of(c.path), FolderRowKind::folder), c.path};
    feed_.update(source({folder}));
    ASSERT_TRUE(one()) << c.name;
    EXPECT_EQ(one()->linkable, c.linkable) << c.name;
  }
}

TEST_F(InspectorFed, NothingSelectedShowsTheFolderShownWithTheServersSummary) {
  feed_.update(source({row("plain.txt")}));
  feed_.update(source({}));
  const auto* here = std::get_if<M::Here>(&model_.selection.get());
  ASSERT_TRUE(here);
  EXPECT_EQ(here->folder, folder_.filename().string());
  EXPECT_EQ(here->connection, "Web");
  ASSERT_TRUE(here->summary);
  EXPECT_EQ(here->summary->home, live_->browser()->home());
  EXPECT_EQ(here->summary->port, connection_.port);
  EXPECT_EQ(feed_.inspected(), std::nullopt);
}

}  // namespace
}  // namespace tessaly::app
