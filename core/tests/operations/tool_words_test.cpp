// What the searches, archives, rights and previews read and write without a
// server: find's records cut anywhere, the tools' listings, the names and
// links that would climb out, the commands' texts, the copies' folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "operations/archive/archive.h"
#include "operations/preview/preview.h"
#include "operations/rights/set_rights.h"
#include "operations/search/search.h"
#include "support/temp_dir.h"

namespace tessaly {
namespace {

using namespace std::string_literals;

// Reads may end in the middle of a record, so the split is tried at each position. split_output
// leaves an unfinished record in carry and completes it on the next call; the paths of both calls
// together must equal those of a single read.
TEST(SearchOutput, RecordsCutAnywhereGiveThePathsOfOneRead) {
  // Prefix, start, output, paths.
  struct Case {
    // prefix is what stands before the names in find's output, start is what the returned paths
    // begin with. They differ for relative folders: with "./-old" and "-old", the printed ./-old/x
    // comes back as -old/x.
    Bytes prefix, start, out;
    std::vector<Bytes> paths;
  };
  // The s suffix is needed: a plain literal would end at its first NUL, and the records after it
  // would be lost from the case.
  const std::vector<Case> cases = {
      {"/var/www", "/var/www", "/var/www/a\0/var/www/b/c\0"s, {"/var/www/a", "/var/www/b/c"}},
      // The prefix alone, the prefix and slashes, another start: dropped.
      {"/var/www", "/var/www", "/var/www\0/var/www//\0/etc/x\0/var/wwwx/y\0"s, {}},
      {"/", "/", "/etc\0/etc/passwd\0"s, {"/etc", "/etc/passwd"}},
      {".", "", "./a\0./b/c\0"s, {"a", "b/c"}},
      {"./-old", "-old", "./-old/x\0"s, {"-old/x"}},
      {"/s", "/s", "/s/new\nline\0/s/\xe9\0"s, {"/s/new\nline", "/s/\xe9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    // The bound is inclusive, so the first call gets nothing at cut 0 and the second gets nothing
    // at the last cut. An empty read must neither add a path nor lose the carried bytes.
    for (std::size_t cut = 0; cut <= c.out.size(); ++cut) {
      Bytes carry;
      auto paths = search::split_output(carry, BytesView(c.out).substr(0, cut), c.prefix, c.start);
      auto rest = search::split_output(carry, BytesView(c.out).substr(cut), c.prefix, c.start);
      paths.insert(paths.end(), rest.begin(), rest.end());
      EXPECT_EQ(paths, c.paths) << "cut at " << cut;
      // The outputs end in NUL, so nothing may stay behind, not even from a record that was
      // dropped.
      EXPECT_TRUE(carry.empty());
    }
  }
}

TEST(SearchOutput, CommandAndRefusals) {
  // With false as the last argument, names beginning with a dot are pruned too; with true, just
  // the marker folder is. LC_ALL=C keeps find's messages in the wording that count_unreadable
  // looks for. A server without find gives status 127 and the missing name on the error output.
  EXPECT_EQ(search::find_command("/var/www", 10, false).command.text(),
            "LC_ALL=C; export LC_ALL; command -v find >/dev/null 2>&1 || { printf '%s\\n' find "
            ">&2; exit 127; }; find '/var/www' -mindepth 1 -maxdepth 10 \\( -name .vellonDomain "
            "-o -name '.*' \\) -prune -o -print0");
  // A bare "(x" would be read by find as the start of an expression, so the command searches ./(x.
  // The same prefix is returned because split_output must strip exactly what find prints.
  auto relative = search::find_command("(x", 3, true);
  EXPECT_EQ(relative.prefix, "./(x");
  EXPECT_NE(relative.command.text().find("find './(x' -mindepth 1 -maxdepth 3 \\( -name "
                                         ".vellonDomain \\) -prune"),
            Bytes::npos);
  EXPECT_EQ(search::find_command("", 1, false).prefix, ".");
  // Two refusals of permission and one "not permitted" make 3; the missing file is not counted.
  // The last line counts although it lacks a newline and holds a byte that is not UTF-8.
  EXPECT_EQ(search::count_unreadable("find: '/a': Permission denied\nfind: '/b': No such file\n"
                                     "find: '/c': Operation not permitted\n\xff Permission denied"),
            3u);
}

TEST(ArchiveWords, KindsByEnding) {
  // Endings match in either case while the rest of the name keeps its own: Site.TAR.GZ gives Site.
  // The longer ending has to win, or that name would be a Gz called Site.TAR. A bare .bz2 is no
  // known kind, though a bare .gz is.
  const std::vector<std::pair<Bytes, std::optional<archive::KindOf>>> cases = {
      {"Site.TAR.GZ", archive::KindOf{archive::Kind::TarGz, "Site"}},
      {"backup.TGZ", archive::KindOf{archive::Kind::TarGz, "backup"}},
      {"notes.gz", archive::KindOf{archive::Kind::Gz, "notes"}},
      {"a.tar.bz2", archive::KindOf{archive::Kind::TarBz2, "a"}},
      {"a.txz", archive::KindOf{archive::Kind::TarXz, "a"}},
      {".zip", archive::KindOf{archive::Kind::Zip, ""}},
      {"data.bz2", std::nullopt},
      {"plain", std::nullopt},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(archive::kind_of(name), kind) << name;
}

TEST(ArchiveWords, PlanListingsAndFreeSpace) {
  using archive::Kind;
  // content is the unpacked size found in the listing, free the space found after the tsy-free
  // line. Either may be missing without spoiling the other.
  struct Case {
    Kind kind;
    Bytes out;
    std::optional<std::uint64_t> content, free;
  };
  // Free space is the fourth field of the last line, in units of 1024: 70 gives 71680. The largest
  // 64-bit number stays as it is instead of wrapping when multiplied. A field such as 3x, or a
  // size too large for 64 bits, counts as unknown. The size sits in another column for each kind
  // listed here: first for Zip, second for TarGz, fifth for TarXz.
  const std::vector<Case> cases = {
      {Kind::Zip, "   123456                     3 files\ntsy-free\n/dev/sda1 100 50 70 42% /\n",
       123456, 70 * 1024},
      {Kind::TarGz, "   1000   5000  80.0% site.tar\ntsy-free\n", 5000, std::nullopt},
      {Kind::TarXz, "totals\t1\t1\t100\t9000\t0.011\tNone\t1\ntsy-free\nx 1 2 +3 4\n", 9000,
       3 * 1024},
      {Kind::Tar, "tsy-free\nfs 1 2 18446744073709551615 x\n", std::nullopt,
       18446744073709551615ull},
      {Kind::Zip, "junk 12\ntsy-free\nfs 1 2 3x\n", std::nullopt, std::nullopt},
      {Kind::Zip, "99999999999999999999 1 file\n", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    auto read = archive::read_plan_output(c.kind, c.out);
    EXPECT_EQ(read.content, c.content);
    EXPECT_EQ(read.free, c.free);
  }
  // With no size read from a listing the plan falls back on the 10 passed in; a listed size
  // replaces it, as in the Zip plan below.
  EXPECT_EQ(archive::plan_of(Kind::TarBz2, 10, {}), (DecompressPlan{10, true, std::nullopt, false}));
  EXPECT_EQ(archive::plan_of(Kind::Tar, 10, {}), (DecompressPlan{10, false, std::nullopt, false}));
  EXPECT_EQ(archive::plan_of(Kind::Zip, 10, {500'000'000, 600'000'000}),
            (DecompressPlan{500'000'000, false, 600'000'000, false}));
  // The limit is 500,000,000: one more asks, even with the free space unknown. A small archive
  // asks as well when it does not fit, here 100 against 99 free.
  EXPECT_TRUE(archive::plan_of(Kind::Zip, 10, {500'000'001, std::nullopt}).asks);
  EXPECT_TRUE(archive::plan_of(Kind::Zip, 10, {100, 99}).asks);
}

TEST(ArchiveWords, NamesAndLinksThatClimb) {
  // A backslash separates parts just as a slash does, so a\..\b climbs. Dots count only as a whole
  // part: b..c and ... are ordinary names.
  const std::vector<std::pair<Bytes, bool>> names = {
      {"../etc/passwd", true}, {"/etc/passwd", true}, {"a\\..\\b", true}, {"\\x", true},
      {"a/../b", true},        {"..", true},          {"a/b..c", false},  {"...", false},
      {"site/", false},        {"a/./b", false},
  };
  for (const auto& [name, unsafe] : names) EXPECT_EQ(archive::unsafe_name(name), unsafe) << name;
  // A target with .. as a part is refused even when it would come back inside, as a/../b does; the
  // check reads the text and does not resolve it.
  const std::vector<std::pair<Bytes, bool>> targets = {
      {"/etc", true}, {"..", true}, {"a/../b", true}, {"../x", true},
      {"b", false},   {"b/c", false}, {"..x", false},
  };
  for (const auto& [target, unsafe] : targets)
    EXPECT_EQ(archive::unsafe_link_target(target), unsafe) << target;
  // Names are split at newlines alone, so spaces stay, and the empty line gives no entry.
  EXPECT_EQ(archive::entry_names("a\n\nb c\n"), (std::vector<Bytes>{"a", "b c"}));
}

// The opening prints the mark, then each link that leads out with its NUL.
// A link's own name may hold the mark, or end with it: the printing is read
// for what follows the opening's mark, never taken as its end.
TEST(ArchiveWords, TheLinksPrintedAfterTheMarkAreFoundWhateverTheirNames) {
  const Bytes work = "/srv/a.zip.tsy-partial";
  // The answer is the first link, relative to the working folder: of x/y and z, x/y is given. No
  // mark, or a mark with no link behind it, gives nullopt.
  const std::vector<std::pair<Bytes, std::optional<Bytes>>> cases = {
      {"tsy-unsafe\n", std::nullopt},
      {"", std::nullopt},
      {"tsy-unsafe\n/srv/a.zip.tsy-partial/up\0"s, "up"},
      {"tsy-unsafe\n/srv/a.zip.tsy-partial/x/y\0/srv/a.zip.tsy-partial/z\0"s, "x/y"},
      // A link named after the mark, at the top or deeper down.
      {"tsy-unsafe\n/srv/a.zip.tsy-partial/tsy-unsafe\n\0"s, "tsy-unsafe\n"},
      {"tsy-unsafe\n/srv/a.zip.tsy-partial/d/tsy-unsafe\n\0"s, "d/tsy-unsafe\n"},
      {"tsy-unsafe\n/srv/a.zip.tsy-partial/tsy-unsafe\n/srv/a.zip.tsy-partial/b\0"s,
       "tsy-unsafe\n/srv/a.zip.tsy-partial/b"},
      // Words before the mark that hold it, with a NUL right after.
      {"tsy-unsafe\n\0tsy-unsafe\n/srv/a.zip.tsy-partial/up\0"s, "up"},
      {"said tsy-unsafe\n\0 tsy-unsafe\n"s, std::nullopt},
  };
  for (const auto& [out, link] : cases) EXPECT_EQ(archive::first_unsafe_link(out, work), link) << out;
  // A working folder whose name begins with a dash is printed as ./-name.
  EXPECT_EQ(archive::first_unsafe_link("tsy-unsafe\n./-a.tsy-partial/l\0"s, "-a.tsy-partial"), "l");
}

TEST(RightsWords, WebCommand) {
  // The order of the branches matters. An executable file matches the second one, gets 755 and
  // stops there; were the 644 branch first, it would lose its execute bits. The two configuration
  // files match neither file branch and keep their modes. -mindepth 1 leaves the named folder as
  // it is.
  EXPECT_EQ(rights::web_command("-site/"),
            "find './-site' -mindepth 1 \\( -type d -exec chmod 755 {} + \\) -o \\( -type f "
            "! -name wp-config.php ! -name configuration.php -perm -100 -exec chmod 755 {} + \\) "
            "-o \\( -type f ! -name wp-config.php ! -name configuration.php -exec chmod 644 {} + "
            "\\)");
}

TEST(PreviewCopies, FoldersByHashAndCurrentCopies) {
  // SipHash-1-3 of the length and the bytes, as a reference implementation
  // gives them.
  const std::vector<std::pair<Bytes, std::string>> hashes = {
      {"", "bd60acb658c79e45"},
      {"/var/www/index.php", "72157e5bcede3d8d"},
      {"/home/u/a-very-long-path/with/many/parts/file.txt", "77202a7c59cdd0d7"},
  };
  // The folder's name depends on the path's bytes alone, so a later run finds the copy made by an
  // earlier one. A different hash would leave existing copies unfound.
  for (const auto& [path, hex] : hashes)
    EXPECT_EQ(preview::copy_folder("/p", path), std::filesystem::path("/p") / hex) << path;

  testing::TempDir dir;
  const auto copy = dir.path() / "copy";
  testing::TempDir::write(copy, "12345");
  // The file clock may count from another epoch than the system clock, hence the conversion before
  // the time is set.
  std::filesystem::last_write_time(
      copy, std::filesystem::file_time_type::clock::from_sys(
                std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000))));
  // A copy is current when both size and time agree. One byte or one second off makes it stale,
  // and so does an unknown time. A missing file is not current even when 0 and 0 are asked for.
  EXPECT_TRUE(preview::copy_is_current(copy, 5, 1'700'000'000u));
  EXPECT_FALSE(preview::copy_is_current(copy, 6, 1'700'000'000u));
  EXPECT_FALSE(preview::copy_is_current(copy, 5, 1'700'000'001u));
  EXPECT_FALSE(preview::copy_is_current(copy, 5, std::nullopt));
  EXPECT_FALSE(preview::copy_is_current(dir.path() / "none", 0, 0u));
}

}  // namespace
}  // namespace tessaly
