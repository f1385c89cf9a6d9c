// Include-file lines longer than a command line.  One of 50 MB of NUL bytes
// with a command at its end: the line is read in pieces of 9,999 characters
// (each echoed as a line of blanks), the command at its end runs, and the
// reader holds no more than a piece at a time: the peak resident set of the
// run stays far below the size of the line.  Every such line is reported
// once, with its file and number, however many pieces it has.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/app/child_run.h"

namespace {


constexpr const char *kReport = "Include file long.com, line 1: longer than 9999 characters, read in pieces";

TEST(LongIncludeLine, IsReadInPiecesWithBoundedMemory) {
  childrun::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  constexpr std::size_t kLine = 50'000'000;
  {
    std::ofstream file(dir.path() / "long.com", std::ios::binary);
    const std::string block(1'000'000, '\0');
    for (std::size_t i = 0; i < kLine / block.size(); ++i) file.write(block.data(), static_cast<std::streamsize>(block.size()));
    file << "Now\n";
    ASSERT_TRUE(file.good());
  }
  long pieces = 0, peakRssKb = 0, reports = 0;
  bool now = false;
  const childrun::Result result = childrun::run({.program = SDLSIM_PATH,
                                                 .args = {},
                                                 .dir = dir.path(),
                                                 .input = "Include-File long.com\n",
                                                 .moreInputFollows = true,
                                                 .timeoutMs = 120000,
                                                 .onLine = [&](const std::string &line, pid_t child) -> std::string {
                                                   if (line == kReport) ++reports;
                                                   if (line.size() >= 9999 &&
                                                       line.find_first_not_of(' ', line.size() - 9999) == std::string::npos)
                                                     ++pieces;
                                                   if (line.starts_with("Now = ")) {
                                                     now = true;
                                                     peakRssKb = childrun::peakRssKbOf(child);
                                                     return "Exit\n";
                                                   }
                                                   return {};
                                                 }});
  ASSERT_TRUE(result.ended) << "sdlsim did not end within the time-out";
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(now) << "the command at the end of the long line did not run";
  EXPECT_EQ(pieces, static_cast<long>(kLine / 9999));
  EXPECT_EQ(reports, 1);
  std::printf("peak resident set: %ld KB\n", peakRssKb);
  EXPECT_GT(peakRssKb, 0);
  if (!childrun::kSanitized) {
    EXPECT_LT(peakRssKb, 32 * 1024) << "the reader held the long line";
  }
}

// Between short lines: the report names the long line's number once, the
// pieces run as lines of their own, and the commands after the line run.
TEST(LongIncludeLine, IsReportedOnceWithItsFileAndLine) {
  childrun::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  {
    std::ofstream file(dir.path() / "long.com", std::ios::binary);
    file << "Now\n" << std::string(50'000, 'x') << "\nNow\n";
    ASSERT_TRUE(file.good());
  }
  std::vector<std::string> lines;
  const childrun::Result result = childrun::run({.program = SDLSIM_PATH,
                                                 .args = {},
                                                 .dir = dir.path(),
                                                 .input = "Include-File long.com\nExit\n",
                                                 .timeoutMs = 60000,
                                                 .onLine = [&](const std::string &line, pid_t) -> std::string {
                                                   lines.push_back(line);
                                                   return {};
                                                 }});
  ASSERT_TRUE(result.ended) << "sdlsim did not end within the time-out";
  EXPECT_EQ(result.status, 0);
  long reports = 0, nows = 0, pieces = 0;
  for (const std::string &line : lines) {
    if (line.find("longer than 9999 characters") != std::string::npos) {
      ++reports;
      EXPECT_EQ(line, "Include file long.com, line 2: longer than 9999 characters, read in pieces");
    }
    if (line.find("Now = ") != std::string::npos) ++nows;
    if (line == "Command : " + std::string(9999, 'x')) ++pieces;
  }
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(pieces, 5);  // 50,000 characters: five pieces of 9,999 and a short one
  EXPECT_EQ(nows, 2) << "a command after the long line did not run";
}

}  // namespace
