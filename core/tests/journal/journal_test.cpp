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
  EXPECT_EQ(j.diagnostics(),
            "1700000000 timedOut \u2014 TimedOut\n1700000001 timedOut \u2014 TimedOut");
}

TEST(Journal, KeepsTheLastTwoHundred) {
  Journal j;
  for (int i = 0; i < 201; ++i) j.note_problem_at(i, Problem::TimedOut{});
  std::string text = j.diagnostics();
  EXPECT_EQ(text.rfind("1 timedOut", 0), 0u) << text.substr(0, 40);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 199);
}

TEST(Journal, HomeFolderIsWrittenAsTilde) {
  Journal j;
  Problem missing = Problem::Missing{"/home/u/www/index.html"};
  j.note_problem_at(5, missing, BytesView("/home/u"));
  j.note_problem_at(6, missing, BytesView("/"));
  j.note_problem_at(7, missing);
  EXPECT_EQ(j.diagnostics(),
            "5 missing \u2014 Missing ~/www/index.html\n"
            "6 missing \u2014 Missing /home/u/www/index.html\n"
            "7 missing \u2014 Missing /home/u/www/index.html");
}

}  // namespace
}  // namespace tessaly::journal
