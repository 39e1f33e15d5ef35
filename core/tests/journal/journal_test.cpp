/*
 * Checks the journal of problems: notes go in with a time and, optionally, the home folder of the
 * session, and diagnostics() gives them back as text, one line for each. The home folder is
 * shortened to a tilde by with_home_hidden, which is also tested on its own.
 */
#include "journal/journal.h"

#include <gtest/gtest.h>

namespace tessaly::journal {
namespace {

TEST(Journal, CancellationsLeaveNoLine) {
  Journal j;
  j.note_problem(Problem::Cancelled{});
  EXPECT_EQ(j.diagnostics(), "");
}

TEST(Journal, LineIsTimeAndDetails) {
  Journal j;
  j.note_problem_at(1700000000, Problem::TimedOut{});
  EXPECT_EQ(j.diagnostics(), "1700000000 timedOut \u2014 TimedOut");
  j.note_problem_at(1700000001, Problem::TimedOut{});
  // Line breaks stand between the lines and not after the last one.
  EXPECT_EQ(j.diagnostics(),
            "1700000000 timedOut \u2014 TimedOut\n1700000001 timedOut \u2014 TimedOut");
}

TEST(Journal, KeepsTheLastTwoHundred) {
  Journal j;
  // Times 0 to 200 make 201 notes, one too many, so the line for time 0 goes and the text starts
  // with time 1. The 200 lines left are joined by 199 breaks.
  for (int i = 0; i < 201; ++i) j.note_problem_at(i, Problem::TimedOut{});
  std::string text = j.diagnostics();
  EXPECT_EQ(text.rfind("1 timedOut", 0), 0u) << text.substr(0, 40);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 199);
}

TEST(Journal, HomeFolderIsWrittenAsTilde) {
  Journal j;
  Problem missing = Problem::Missing{"/home/u/www/index.html"};
  j.note_problem_at(5, missing, BytesView("/home/u"));
  // A home of "/" would match the start of any absolute path, so it hides nothing.
  j.note_problem_at(6, missing, BytesView("/"));
  j.note_problem_at(7, missing);
  EXPECT_EQ(j.diagnostics(),
            "5 missing \u2014 Missing ~/www/index.html\n"
            "6 missing \u2014 Missing /home/u/www/index.html\n"
            "7 missing \u2014 Missing /home/u/www/index.html");
}

// The home is hidden only where a path starts with it and goes on from it.
TEST(Journal, HomeIsHiddenOnlyAsAWholeLeadingPath) {
  struct Case {
    const char* text;
    const char* home;
    const char* hidden;
  };
  // A match must begin where a path begins and end at a slash or the end of the path. That spares
  // "/home/user2" and "/home/u.bak", while a quote before the path does not prevent it. In the
  // last case only the leading home is replaced, as the second one lies within the same path.
  const Case cases[] = {
      {"Missing /home/u/www/index.html", "/home/u", "Missing ~/www/index.html"},
      {"Missing /home/u", "/home/u", "Missing ~"},
      {"Missing /home/user2/x", "/home/u", "Missing /home/user2/x"},
      {"Missing /srv/home/u/x", "/home/u", "Missing /srv/home/u/x"},
      {"Missing /home/u.bak", "/home/u", "Missing /home/u.bak"},
      {"Rename /home/u/a to /home/u/b", "/home/u", "Rename ~/a to ~/b"},
      {"Denied \"/home/u/a\"", "/home/u", "Denied \"~/a\""},
      {"Missing /home/u/x", "/", "Missing /home/u/x"},
      {"Missing /home/u/x", "", "Missing /home/u/x"},
      {"/home/u/x/home/u", "/home/u", "~/x/home/u"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(with_home_hidden(c.text, BytesView(c.home)), c.hidden) << c.text << " / " << c.home;
}

TEST(Journal, AnotherAccountsHomeIsNotTakenForTheSessions) {
  Journal j;
  // The same rule seen through the journal: a bare prefix test would have written "~ser2/x" here.
  j.note_problem_at(5, Problem::Missing{"/home/user2/x"}, BytesView("/home/u"));
  EXPECT_EQ(j.diagnostics(), "5 missing \u2014 Missing /home/user2/x");
}

}  // namespace
}  // namespace tessaly::journal
