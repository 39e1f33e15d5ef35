// Archives made and opened on a real sshd by its zip, tar and unzip:
// archives crafted to climb out of their folder (names and links), names
// that unzip would read as wildcards, empty archives, items named like
// options or holding a line feed, names made from one that is no UTF-8.
#include "operations/archive/archive.h"

#include "api/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "operations/commands/commands.h"
#include "operations/report.h"
#include "paths/paths.h"
#include "ssh/commands.h"
#include "operation_bed.h"

namespace tessaly {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// z(name, entries) and t(name, entries, mode) write archives whose entries
// are (name, text, link target or None), nothing checked or cleaned.
const std::string CRAFT = R"(import io, tarfile, zipfile
def z(name, entries):
    with zipfile.ZipFile(name, 'w', zipfile.ZIP_DEFLATED) as f:
        for n, d, l in entries:
            i = zipfile.ZipInfo(n)
            i.create_system = 3
            i.compress_type = zipfile.ZIP_DEFLATED
            if l is not None:
                i.external_attr = 0o120777 << 16
                f.writestr(i, l)
            else:
                i.external_attr = 0o100644 << 16
                f.writestr(i, d)
def t(name, entries, mode='w'):
    with tarfile.open(name, mode) as f:
        for n, d, l in entries:
            i = tarfile.TarInfo(n)
            if l is not None:
                i.type = tarfile.SYMTYPE
                i.linkname = l
                f.addfile(i)
            else:
                b = d.encode()
                i.size = len(b)
                f.addfile(i, io.BytesIO(b))
)";

class Archives : public testing::OperationBed {
 protected:
  Result<Decompressed> decompress(const std::string& rest, Conflicts rule = Conflicts::Ask) {
    const Bytes archive = at(rest);
    return with_context<Decompressed>([&](const work::Context& context) {
      operations::GestureConflicts conflicts{rule, {}};
      return archive::decompress(context, archive, std::move(conflicts), false,
                                 signals::CancelNode::make());
    });
  }
  Result<DecompressPlan> plan(const std::string& rest) {
    const Bytes archive = at(rest);
    return with_context<DecompressPlan>([&](const work::Context& context) {
      return archive::plan_decompress(context, archive, signals::CancelNode::make());
    });
  }
  Result<Compressed> compress(std::vector<Bytes> paths, ArchiveFormat format) {
    return with_context<Compressed>([&](const work::Context& context) {
      return archive::compress(context, paths, format, signals::CancelNode::make());
    });
  }
};

TEST_F(Archives, EntriesThatWouldLandOutsideAreRefusedAndNothingStays) {
  struct Case {
    std::string archive;
    std::string craft;
    std::string entry;
  };
  const std::vector<Case> cases = {
      {"dots.zip", "z('dots.zip', [('ok.txt', 'a', None), ('../x', 'a', None)])", "../x"},
      {"absolute.zip", "z('absolute.zip', [('/x', 'a', None)])", "/x"},
      {"backslash.zip", "z('backslash.zip', [('a\\\\..\\\\b', 'a', None)])", "a\\..\\b"},
      {"dots.tar", "t('dots.tar', [('../x', 'a', None)])", "../x"},
      {"absolute.tar.gz", "t('absolute.tar.gz', [('/x', 'a', None)], 'w:gz')", "/x"},
      // Links whose names are plain, leading out once they leave the
      // working folder: only found once opened, and never put in place.
      {"link.zip", "z('link.zip', [('ok.txt', 'a', None), ('link', None, '/etc')])", "link"},
      {"climb.zip", "z('climb.zip', [('sub/up', None, '../../x')])", "sub/up"},
      {"link.tar.bz2", "t('link.tar.bz2', [('link', None, '/etc/passwd')], 'w:bz2')", "link"},
      {"climb.tar.xz", "t('climb.tar.xz', [('d/up', None, '..')], 'w:xz')", "d/up"},
      {"climb.tgz", "t('climb.tgz', [('up', None, 'a/../../b')], 'w:gz')", "up"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    ASSERT_TRUE(python(CRAFT + c.craft + "\n"));
    auto opened = decompress(c.archive);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), Problem(Problem::ArchiveUnsafe{c.entry})) << opened.error().fmt();
    EXPECT_EQ(names_in(), std::vector<std::string>{c.archive});
    fs::remove(top_ / c.archive);
  }
  EXPECT_FALSE(fs::exists(home_.parent_path() / "x"));
}

TEST_F(Archives, NamesHoldingWildcardsOpenTheirOwnArchive) {
  // Each archive beside a decoy its name would match as a wildcard; the
  // archive holds a large entry, the decoy a small one.
  struct Case {
    std::string archive;
    std::string decoy;
  };
  const std::vector<Case> cases = {
      {"a[1].zip", "a1.zip"}, {"*.zip", "b.zip"}, {"?.zip", "c.zip"}, {"it's [x]*.zip", "d.zip"}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.archive);
    const std::string sub = "case" + std::to_string(i);
    fs::create_directories(top_ / sub);
    ASSERT_TRUE(python(CRAFT + "import os\nos.chdir('" + sub + "')\nz('" + c.decoy +
                       "', [('decoy.txt', 'd', None)])\nz(\"" + c.archive +
                       "\", [('mine.txt', 'm' * 200000, None)])\n"));
    auto planned = plan(sub + "/" + c.archive);
    ASSERT_TRUE(planned) << planned.error().fmt();
    EXPECT_EQ(planned->bytes, 200000u);
    EXPECT_FALSE(planned->at_least);

    auto opened = decompress(sub + "/" + c.archive);
    ASSERT_TRUE(opened) << opened.error().fmt();
    EXPECT_EQ(opened->path, std::optional<Bytes>(at(sub + "/mine.txt")));
    EXPECT_EQ(TempDir::read(top_ / sub / "mine.txt") == std::string(200000, 'm'), true);
    std::vector<std::string> expected = {c.archive, c.decoy, "mine.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(sub), expected);
  }
  // The links were made in folders of their own, and those are gone.
  EXPECT_EQ(output_of("find /tmp -maxdepth 2 -name archive.zip -user " + account_->name), "");
}

TEST_F(Archives, EmptyArchivesOpenToNothing) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty.zip", "z('empty.zip', [])"},
      {"empty.tar", "t('empty.tar', [])"},
      {"empty.tar.gz", "t('empty.tar.gz', [], 'w:gz')"},
  };
  for (const auto& [name, craft] : cases) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(python(CRAFT + craft + "\n"));
    auto opened = decompress(name);
    ASSERT_TRUE(opened) << opened.error().fmt();
    EXPECT_EQ(*opened, Decompressed{});
    EXPECT_EQ(names_in(), std::vector<std::string>{name});
    fs::remove(top_ / name);
  }
}

TEST_F(Archives, ItemsNamedLikeOptionsArePackedAndOpened) {
  put("-m", "em");
  put("-x", "ex");
  put("-d/inner", "in");
  const std::vector<Bytes> items = {at("-m"), at("-x"), at("-d")};
  struct Case {
    ArchiveFormat format;
    std::string name;
    std::string list;
  };
  const std::vector<Case> cases = {{ArchiveFormat::Zip, "Archive.zip", "unzip -Z1 "},
                                   {ArchiveFormat::TarGz, "Archive.tar.gz", "tar -tzf "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = compress(items, c.format);
    ASSERT_TRUE(made) << made.error().fmt();
    EXPECT_EQ(made->archive, at(c.name));
    EXPECT_FALSE(made->incomplete);
    EXPECT_EQ(made->report.done, items);
    EXPECT_EQ(made->report.changes.created, std::vector<Bytes>{at(c.name)});
    const std::string listed = output_of(c.list + "'" + (top_ / c.name).string() + "'");
    for (const std::string name : {"-m", "-x", "-d/inner"})
      EXPECT_NE(listed.find(name), std::string::npos) << listed;

    // Opened elsewhere, the three come back in a folder named after it.
    fs::create_directories(top_ / "out");
    fs::rename(top_ / c.name, top_ / "out" / c.name);
    own(top_ / "out");
    auto opened = decompress("out/" + c.name);
    ASSERT_TRUE(opened) << opened.error().fmt();
    EXPECT_EQ(opened->path, std::optional<Bytes>(at("out/Archive")));
    EXPECT_EQ(TempDir::read(top_ / "out/Archive/-m"), "em");
    EXPECT_EQ(TempDir::read(top_ / "out/Archive/-d/inner"), "in");
    fs::remove_all(top_ / "out");
  }
}

TEST_F(Archives, ANameHoldingALineFeedComesBackUnchanged) {
  const std::string name = "two\nlines.txt";
  for (const ArchiveFormat format : {ArchiveFormat::Zip, ArchiveFormat::TarGz}) {
    SCOPED_TRACE(format == ArchiveFormat::Zip ? "zip" : "tar.gz");
    put("in/" + name, "first");
    put("in/-dash", "second");
    own(top_ / "in");
    auto made = compress({at("in/" + name), at("in/-dash")}, format);
    ASSERT_TRUE(made) << made.error().fmt();
    fs::remove(top_ / "in" / name);
    fs::remove(top_ / "in" / "-dash");
    const std::string archive = fs::path(made->archive).filename().string();
    auto opened = decompress("in/" + archive);
    ASSERT_TRUE(opened) << opened.error().fmt();
    EXPECT_EQ(opened->path, std::optional<Bytes>(at("in/Archive")));
    EXPECT_EQ(TempDir::read(top_ / "in/Archive" / name), "first");
    EXPECT_EQ(TempDir::read(top_ / "in/Archive/-dash"), "second");
    fs::remove_all(top_ / "in");
  }
}

// The names an archive takes from an item's name keep that name's bytes
// where they are no UTF-8: the archive of one item, numbered beside one of
// the same name, and the folder an archive of several entries opens into.
TEST_F(Archives, NamesMadeFromANameThatIsNoUtf8KeepItsBytes) {
  const std::string name = "caf\xE9";
  put("in/one", "1");
  put("in/two", "2");
  own(top_ / "in");
  auto several = compress({at("in/one"), at("in/two")}, ArchiveFormat::Zip);
  ASSERT_TRUE(several) << several.error().fmt();
  fs::rename(several->archive, top_ / "in" / (name + ".zip"));
  fs::remove(top_ / "in" / "one");
  fs::remove(top_ / "in" / "two");
  put("in/" + name, "the item");
  own(top_ / "in");
  auto one = compress({at("in/" + name)}, ArchiveFormat::Zip);
  ASSERT_TRUE(one) << one.error().fmt();
  EXPECT_EQ(one->archive, at("in/" + name + " (2).zip"));
  fs::remove(top_ / "in" / name);
  auto opened = decompress("in/" + name + ".zip");
  ASSERT_TRUE(opened) << opened.error().fmt();
  EXPECT_EQ(opened->path, std::optional<Bytes>(at("in/" + name)));
  EXPECT_EQ(TempDir::read(top_ / "in" / name / "one"), "1");
  EXPECT_EQ(TempDir::read(top_ / "in" / name / "two"), "2");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(top_ / "in"))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{name, name + " (2).zip", name + ".zip"}));
}

// zip makes its archive from a work file of its owner's alone: the archive
// takes the rights the server's shell gives a new file, as tar's does.
TEST_F(Archives, AnArchiveTakesTheRightsTheServersToolsGiveANewFile) {
  std::string binary;
  for (int i = 0; i < 70'000; ++i) binary.push_back(char((i * 7 + i / 256) & 0xff));
  put("site/a.txt", "alpha\n");
  put("site/sub/b.bin", binary);
  const Bytes made_here = "cd " + paths::quote(top_.string()) + " && : > made-by-the-shell";
  auto shell = with_context<ssh::ShellOutput>([&](const work::Context& context) {
    return context.ssh().run_shell(made_here, signals::CancelNode::make());
  });
  ASSERT_TRUE(shell && shell->status == 0u) << (shell ? ssh::utf8_lossy(shell->err) : shell.error().fmt());
  const mode_t shells = mode_of(top_ / "made-by-the-shell");
  ASSERT_NE(shells, 0600u) << "the server's umask would not tell the two apart";
  const std::pair<ArchiveFormat, std::string> cases[] = {
      {ArchiveFormat::Zip, "unzip -q site.zip -d out"},
      {ArchiveFormat::TarGz, "mkdir out && tar -xzf site.tar.gz -C out"}};
  for (const auto& [format, open] : cases) {
    SCOPED_TRACE(open);
    auto made = compress({at("site")}, format);
    ASSERT_TRUE(made) << made.error().fmt();
    EXPECT_EQ(mode_of(fs::path(made->archive)), shells);
    (void)output_of("cd '" + top_.string() + "' && " + open);
    EXPECT_EQ(TempDir::read(top_ / "out/site/a.txt"), "alpha\n");
    EXPECT_EQ(TempDir::read(top_ / "out/site/sub/b.bin"), binary);
    fs::remove_all(top_ / "out");
    fs::remove(fs::path(made->archive));
  }
}

TEST_F(Archives, TheSessionsCallsPackPlanAndOpenWithAQuestionSettled) {
  put("a", "alpha");
  const std::vector<Bytes> items = {at("a")};
  auto made = call<Compressed>([&](api::Completion<Compressed> done) {
    session_->compress(items, ArchiveFormat::Zip, nullptr, std::move(done));
  });
  ASSERT_TRUE(made) << made.error().fmt();
  EXPECT_EQ(made->archive, at("a.zip"));
  auto planned = call<DecompressPlan>([&](api::Completion<DecompressPlan> done) {
    session_->plan_decompress(at("a.zip"), nullptr, std::move(done));
  });
  ASSERT_TRUE(planned) << planned.error().fmt();
  EXPECT_FALSE(planned->asks);
  // The one entry meets the file it was made of: both are kept.
  auto opened = call<Decompressed>([&](api::Completion<Decompressed> done) {
    session_->decompress(at("a.zip"), Conflicts::KeepBoth, nullptr, std::move(done));
  });
  ASSERT_TRUE(opened) << opened.error().fmt();
  EXPECT_EQ(opened->path, std::optional<Bytes>(at("a (2)")));
  EXPECT_EQ(TempDir::read(top_ / "a (2)"), "alpha");
  EXPECT_EQ(names_in(), (std::vector<std::string>{"a", "a (2)", "a.zip"}));
}

}  // namespace
}  // namespace tessaly
