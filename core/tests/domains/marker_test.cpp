/*
 * Checks how a folder is marked as a domain: the bytes of config.xml and .htaccess, how they are
 * read back, and which DomainState follows. The first part feeds tables of cases to functions that
 * work on text alone. The second runs mark_folder, read_config and marked on a runtime against
 * MemoryFiles, which keeps files in memory and can be told to refuse a path or lose its
 * connection. Golden files tie both parts to the same expected bytes.
 */
#include "domains/marker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "domains/memory_files.h"
#include "support/wait.h"

namespace tessaly::domains {
namespace {

using tessaly::testing::run_call;
using testing::MemoryFiles;

std::string golden(const std::string& name) {
  const char* root = std::getenv("TESSALY_TEST_DATA");
  // The checks are EXPECT because ASSERT cannot be used in a function that returns a value. A
  // missing variable therefore goes on with the current folder, and the failed open names the
  // file.
  EXPECT_NE(root, nullptr);
  std::ifstream in(std::string(root ? root : ".") + "/domains/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Both forms are the same, so a path under this home is recorded without a change of prefix.
const HomeForms NO_LINK{"/home/u", "/home/u"};
// The home reached through a link: SFTP lists /home2/u, the shell says /home/u.
const HomeForms LINKED{"/home2/u", "/home/u"};

TEST(MarkerFiles, ConfigXmlIsWrittenByteForByteAsTheOlderVersionExpects) {
  EXPECT_EQ(config_xml("/home/u/www/", "https://example.org"), golden("config.xml"));
}

TEST(MarkerFiles, HtaccessDeniesEverythingIn143Bytes) {
  EXPECT_EQ(HTACCESS_TEXT, golden("htaccess"));
  // The size is checked apart from the golden file, so that changing the constant and the file
  // together still fails here.
  EXPECT_EQ(HTACCESS_TEXT.size(), 143u);
}

TEST(MarkerFiles, ValuesAreEscapedCharacterByCharacter) {
  // The NUL case gives its length, 7, because a plain literal would end at the zero byte; it is
  // split after \x1b because the c that follows is a hex digit and would join the escape. Line
  // feeds, tabs and carriage returns become references, since an XML parser would turn the raw
  // characters into spaces inside an attribute.
  const struct {
    std::string value;
    std::string written;
  } cases[] = {
      {"/a\"b/", "/a&quot;b/"},
      {"/a&b/", "/a&amp;b/"},
      {"/a\nb\tc\rd/", "/a&#10;b&#9;c&#13;d/"},
      {"/<a>/", "/&lt;a&gt;/"},
      {std::string("/a\0b\x1b"
                   "c/",
                   7),
       "/abc/"},               // NUL and ESC dropped
      {"/l'été/", "/l'été/"},  // apostrophe and UTF-8 kept
  };
  for (const auto& c : cases) EXPECT_EQ(xml_escaped(c.value), c.written) << c.written;
  EXPECT_EQ(xml_element("web_root_path", "/a&b/"), "<web_root_path val=\"/a&amp;b/\"/>");
}

TEST(MarkerFiles, RecordedPathsAreInTheShellsFormNormalisedWithASlashAtTheEnd) {
  // The home prefix is swapped only at a whole component: with LINKED, /home2/u/www becomes
  // /home/u/www/, while /home2/user/www keeps its prefix. Doubled slashes, "." and ".." are
  // resolved, so /srv//a/./b/../www gives /srv/a/www/, and the root gets no second slash.
  const struct {
    Bytes path;
    HomeForms home;
    std::string recorded;
  } cases[] = {
      {"/home/u/www", NO_LINK, "/home/u/www/"},
      {"/home/u/www/", NO_LINK, "/home/u/www/"},
      {"/home2/u/www", LINKED, "/home/u/www/"},
      {"/home2/u", LINKED, "/home/u/"},
      {"/home2/user/www", LINKED, "/home2/user/www/"},  // not under the home
      {"/srv//a/./b/../www", LINKED, "/srv/a/www/"},
      {"/srv/caf\xE9", NO_LINK, "/srv/café/"},  // Latin-1 made readable
      {"/", NO_LINK, "/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(config_path_text(pwd_form(c.path, c.home)), c.recorded) << c.path;
}

TEST(ConfigReader, TakesTheValuesOutOfWhateverTheOlderVersionLeft) {
  const std::string written = golden("config.xml");
  const ConfigValues both{"/home/u/www/", "https://example.org"};
  // An empty {} stands for a value that was not found. A value counts once its own tag is
  // complete, so text cut after the address but before the tag's end gives the path alone. One bad
  // value does not cost the other. In the NUL case all 69 bytes are passed, but the text ends
  // after "/a", which leaves the path's tag unfinished and the earlier address intact.
  const struct {
    const char* name;
    std::string content;
    ConfigValues values;
  } cases[] = {
      {"as written", written, both},
      {"byte order mark and blank lines", "\xEF\xBB\xBF\r\n\n \t" + written, both},
      {"another root name",
       "<Other><web_root_path val=\"/home/u/www/\"/><web_url_root val=\"https://example.org\"/>"
       "</Other>",
       both},
      {"cut short after the values",
       "<SSHDomainRootEntryData>\n    <web_root_path val=\"/home/u/www/\"/>\n"
       "    <web_url_root val=\"https://example.org\"/>\n</SSHDomain",
       both},
      {"cut short inside the address",
       "<R><web_root_path val=\"/home/u/www/\"/><web_url_root val=\"https://exa",
       {"/home/u/www/", {}}},
      {"cut before the end of the address's tag",
       "<R><web_root_path val=\"/home/u/www/\"/><web_url_root val=\"https://example.org\"",
       {"/home/u/www/", {}}},
      {"cut below the values",
       "<R><web_url_root val=\"https://a.org\"/><x><y val=\"abc",
       {{}, "https://a.org"}},
      {"cut inside the root's tag", "<SSHDomainRootEntryData", {}},
      {"NUL ends the text",
       std::string("<R><web_url_root val=\"https://a.org\"/><web_root_path val=\"/a\0b\"/></R>",
                   69),
       {{}, "https://a.org"}},
      {"first of two",
       "<R><web_url_root val=\"https://a.org\"/><web_url_root val=\"https://b.org\"/></R>",
       {{}, "https://a.org"}},
      {"entities and references",
       "<R><web_root_path val=\"/a&amp;b&#10;&quot;&apos;/\"/></R>",
       {"/a&b\n\"'/", {}}},
      {"an unknown entity gives no value",
       "<R><web_root_path val=\"/a&nbsp;/\"/><web_url_root val=\"https://a.org\"/></R>",
       {{}, "https://a.org"}},
      {"no val attribute", "<R><web_root_path>/x/</web_root_path></R>", {}},
      {"values only among the root's children",
       "<R><inner><web_url_root val=\"https://a.org\"/></inner></R>",
       {}},
      {"later top-level elements dropped", "<R/><S><web_url_root val=\"https://a.org\"/></S>", {}},
      {"JSON form",
       R"({"SSHDomainRootEntryData": {"web_root_path": "/home/u/www/", "web_url_root": "https://example.org"}})",
       both},
      {"invalid UTF-8 replaced",
       "<R><web_root_path val=\"/caf\xE9/\"/></R>",
       {"/caf\xEF\xBF\xBD/", {}}},
      {"empty", "", {}},
      {"blanks only", " \r\n\t", {}},
      {"not a document", "garbage", {}},
      {"unclosed tag", "<R><web_url_root val=", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_config_xml(c.content), c.values) << c.name;
}

TEST(ConfigReader, DecidesTheDomainsState) {
  const std::string written = golden("config.xml");
  // Wrapped in an optional like the content column, where nullopt means that there is no
  // config.xml.
  auto config = [](std::string path, std::string url) {
    return std::optional<Bytes>(config_xml(path, url));
  };
  // The folder's shell form is compared with the recorded path, a missing slash at the end aside.
  // With LINKED, /home2/u/www becomes /home/u/www, which matches the recorded /home/u/www/, so the
  // state is Ok. Another path, or none, gives Moved; an unusable address or no file gives Damaged.
  // The domain keeps the recorded path as it was written.
  const struct {
    const char* name;
    Bytes folder;
    std::optional<Bytes> content;
    HomeForms home;
    Domain domain;
  } cases[] = {
      {"recorded where it is",
       "/home/u/www",
       written,
       NO_LINK,
       {"/home/u/www", "https://example.org", "/home/u/www/", DomainState::Ok}},
      {"recorded in the shell's form",
       "/home2/u/www",
       written,
       LINKED,
       {"/home2/u/www", "https://example.org", "/home/u/www/", DomainState::Ok}},
      {"recorded without its slash",
       "/home/u/www",
       config("/home/u/www", "https://example.org"),
       NO_LINK,
       {"/home/u/www", "https://example.org", "/home/u/www", DomainState::Ok}},
      {"moved outside the app",
       "/home/u/site",
       written,
       NO_LINK,
       {"/home/u/site", "https://example.org", "/home/u/www/", DomainState::Moved}},
      {"no recorded path",
       "/home/u/www",
       Bytes("<R><web_url_root val=\"https://example.org\"/></R>"),
       NO_LINK,
       {"/home/u/www", "https://example.org", "", DomainState::Moved}},
      {"default port dropped",
       "/home/u/www",
       config("/home/u/www/", "http://example.org:80"),
       NO_LINK,
       {"/home/u/www", "http://example.org", "/home/u/www/", DomainState::Ok}},
      {"placeholder address",
       "/home/u/www",
       config("/home/u/www/", "%s"),
       NO_LINK,
       {"/home/u/www", "%s", "/home/u/www/", DomainState::Damaged}},
      {"empty address",
       "/home/u/www",
       config("/home/u/www/", ""),
       NO_LINK,
       {"/home/u/www", "", "/home/u/www/", DomainState::Damaged}},
      {"no config.xml",
       "/home/u/www",
       std::nullopt,
       NO_LINK,
       {"/home/u/www", "", "", DomainState::Damaged}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(domain_from_config(c.folder, c.content, c.home), c.domain) << c.name;
}

// --- On the server -------------------------------------------------------

class MarkerOnServer : public ::testing::Test {
 protected:
  template <class T, class Body>
  Result<T> run(Body body) {
    // run_call wraps the operation's Result in an outcome of its own. The outer one is checked
    // here and the inner one handed on, so that a test sees the Problem the operation returned.
    auto outcome = run_call<T>(rt_, std::move(body));
    EXPECT_TRUE(outcome.has_value());
    return std::move(*outcome);
  }
  Result<Domain> mark(Bytes folder, std::string url, HomeForms home = NO_LINK) {
    return run<Domain>([&]() { return mark_folder(files_, folder, url, home); });
  }
  Result<Domain> read(Bytes folder, HomeForms home = NO_LINK) {
    return run<Domain>([&]() { return read_config(files_, folder, home); });
  }

  api::Runtime rt_;
  MemoryFiles files_;
};

TEST_F(MarkerOnServer, MarkingMakesTheMarkerWithBothFilesAndReadsBackOk) {
  // The address is given untidy on purpose: the blanks and the last slash go, the host becomes
  // lower case, and https is added. The domain keeps the folder as it was passed, while the
  // recorded path is in the shell's form.
  auto domain = mark("/home2/u/www", " Example.org/ ", LINKED);
  ASSERT_TRUE(domain) << domain.error().fmt();
  EXPECT_EQ(*domain,
            (Domain{"/home2/u/www", "https://example.org", "/home/u/www/", DomainState::Ok}));
  EXPECT_TRUE(files_.has_folder("/home2/u/www/.vellonDomain"));
  EXPECT_EQ(files_.file("/home2/u/www/.vellonDomain/config.xml"),
            (MemoryFiles::File{golden("config.xml"), 0644}));
  EXPECT_EQ(files_.file("/home2/u/www/.vellonDomain/.htaccess"),
            (MemoryFiles::File{Bytes(HTACCESS_TEXT), 0644}));
  EXPECT_EQ(read("/home2/u/www", LINKED), domain);
}

TEST_F(MarkerOnServer, PathsWithSpecialCharactersReadBackOk) {
  const Bytes folder = "/home/u/a\"b&c\nd'e";
  auto domain = mark(folder, "https://example.org");
  ASSERT_TRUE(domain);
  auto back = read(folder);
  ASSERT_TRUE(back);
  // Ok depends on the escapes being undone exactly: a recorded path that came back different from
  // the folder would read as Moved.
  EXPECT_EQ(back->state, DomainState::Ok);
  EXPECT_EQ(back->recorded_folder, "/home/u/a\"b&c\nd'e/");
}

TEST_F(MarkerOnServer, AnExistingMarkerFolderIsRewritten) {
  files_.add_folder("/w/.vellonDomain");
  files_.add_file("/w/.vellonDomain/config.xml", "old");
  files_.add_file("/w/.vellonDomain/.htaccess", "old");
  ASSERT_TRUE(mark("/w", "https://example.org"));
  EXPECT_NE(files_.file("/w/.vellonDomain/config.xml")->content, "old");
  EXPECT_EQ(files_.file("/w/.vellonDomain/.htaccess")->content, HTACCESS_TEXT);
}

TEST_F(MarkerOnServer, AMarkerNameTakenByAFileFailsAndWritesNothing) {
  files_.add_file("/w/.vellonDomain", "a file");
  auto domain = mark("/w", "https://example.org");
  ASSERT_FALSE(domain);
  EXPECT_EQ(domain.error(), (Problem::Refused{"/w/.vellonDomain", "Failure"}));
  // The one file is the item that blocks the name, so neither config.xml nor .htaccess was
  // written.
  EXPECT_EQ(files_.files().size(), 1u);
}

TEST_F(MarkerOnServer, AnInvalidAddressWritesNothing) {
  auto domain = mark("/w", "ftp://example.org");
  ASSERT_FALSE(domain);
  EXPECT_EQ(domain.error(), Problem::UrlInvalid{"ftp://example.org"});
  // The empty log shows that the address is checked before the server is asked for anything, so
  // not even the marker folder is made.
  EXPECT_TRUE(files_.log().empty());
}

TEST_F(MarkerOnServer, AWriteRefusedIsTheResultAndWhatWasWrittenStays) {
  files_.refuse("/w/.vellonDomain/.htaccess", Problem::Denied{"/w/.vellonDomain/.htaccess"});
  auto domain = mark("/w", "https://example.org");
  ASSERT_FALSE(domain);
  EXPECT_EQ(domain.error(), Problem::Denied{"/w/.vellonDomain/.htaccess"});
  // config.xml is written before .htaccess, and a later refusal does not take it back.
  EXPECT_TRUE(files_.file("/w/.vellonDomain/config.xml"));
}

TEST_F(MarkerOnServer, AConfigThatCannotBeReadGivesADamagedDomainNotAFailure) {
  files_.add_folder("/a/.vellonDomain");  // marker without config.xml
  EXPECT_EQ(read("/a"), (Domain{"/a", "", "", DomainState::Damaged}));
  files_.refuse("/b/.vellonDomain/config.xml", Problem::Denied{"/b/.vellonDomain/config.xml"});
  EXPECT_EQ(read("/b")->state, DomainState::Damaged);
  // A missing file, Denied and Refused all concern this one marker, so the folder is still
  // reported as a domain, just a damaged one.
  files_.refuse("/c/.vellonDomain/config.xml", Problem::Refused{"", "Failure"});
  EXPECT_EQ(read("/c")->state, DomainState::Damaged);
}

TEST_F(MarkerOnServer, OtherReadFailuresAreTheResult) {
  // The limit itself is allowed: MAX_CONFIG_BYTES blanks are read and found to hold no values,
  // hence Damaged, while one byte more gives TooLarge with the size.
  files_.add_file("/big/.vellonDomain/config.xml", Bytes(MAX_CONFIG_BYTES + 1, ' '));
  EXPECT_EQ(read("/big").error(), Problem::TooLarge{MAX_CONFIG_BYTES + 1});
  files_.add_file("/fits/.vellonDomain/config.xml", Bytes(MAX_CONFIG_BYTES, ' '));
  EXPECT_EQ(read("/fits")->state, DomainState::Damaged);
  files_.refuse("/t/.vellonDomain/config.xml", Problem::TimedOut{});
  // A timeout tells nothing about the marker, so it is returned as the error instead of a Damaged
  // domain.
  EXPECT_EQ(read("/t").error(), Problem::TimedOut{});
}

TEST_F(MarkerOnServer, MarkedAsksInBatchesOf64AndAnswersInOrder) {
  std::vector<Bytes> folders;
  std::vector<bool> expected;
  for (int i = 0; i < 150; ++i) {
    folders.push_back("/s/" + std::to_string(i));
    // Marks every seventh folder, 0 to 147, so that marked ones fall in each batch and an answer
    // out of place would show.
    const bool is_marked = i % 7 == 0;
    expected.push_back(is_marked);
    if (is_marked) files_.add_folder("/s/" + std::to_string(i) + "/.vellonDomain");
  }
  files_.add_file("/s/1/.vellonDomain", "");  // any kind of item marks
  // 1 is not a multiple of 7, so the loop had expected false here.
  expected[1] = true;
  auto answers = run<std::vector<bool>>([&]() { return marked(files_, folders); });
  ASSERT_TRUE(answers);
  EXPECT_EQ(*answers, expected);
  // 150 folders make two full batches of 64 and a last one of 22.
  EXPECT_EQ(files_.batches(), (std::vector<std::size_t>{64, 64, 22}));
}

TEST_F(MarkerOnServer, MarkedFailsWithTheChannelsProblem) {
  files_.lose_connection();
  auto answers = run<std::vector<bool>>([&]() { return marked(files_, {"/a"}); });
  ASSERT_FALSE(answers);
  EXPECT_EQ(answers.error(), Problem::lost("gone"));
  // The connection is still lost, yet an empty list succeeds, so it is answered without needing
  // the channel.
  auto none = run<std::vector<bool>>([&]() { return marked(files_, {}); });
  EXPECT_EQ(none, std::vector<bool>{});
}

}  // namespace
}  // namespace tessaly::domains
