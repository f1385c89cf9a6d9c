// A long run of the real sdlsim: Auth_param signals driven through the
// digest model in batches, with the trace off.  Each batch is an include
// file run with its number as parameter: its signals are queued and run
// with Go, then two more are run at trace 6, whose digests (the
// digest_array assignment after MDString) are checked against OpenSSL's
// MD5.  Memory must stay flat: the peak resident set of a run is compared
// with that of a run of a hundredth of its signals.
//
// The number of signals is SDLSIM_LONG_RUN_SIGNALS (default 10000); the
// soak option of the test script runs a million.  The peak resident sets
// and the time of the run are printed.  Under the address sanitizer, which
// keeps released memory in quarantine, the resident set says nothing about
// the program and is not compared (the digests are checked, and the leak
// checker looks at the end of each run).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/md5_hex.h"
#include "tests/app/child_run.h"

namespace {


constexpr long kBatch = 1000;  // signals per batch, the two traced ones included
// The identity of the second traced signal of batch $1: "b<digits>-" and
// 51 more characters, 54 to 57 bytes as the batch number grows, across the
// length at which MD5 needs a second block.
const std::string kLongTail(51, 'x');

std::string authParam(const std::string &identity) {
  return "Output-To Auth_param ('" + identity + "', 'realm', 'pw', 'REGISTER', 'example.com', 'nonce') digest_request\n";
}

// Follows the console of a run: counts the signals sent and checks the
// digest of every traced Auth_param transition.
class Console {
 public:
  void line(const std::string &text) {
    if (text == "Signal Auth_param was sent to digest_request:1 from env:1") ++sent_;
    static const std::string kParams = "*      Parameter(s) : '";
    static const std::string kDigest = "*   ASSIGN  digest_array := (: ";
    if (text.starts_with(kParams) && text.find("', 'realm', ") != std::string::npos) {
      identity_ = text.substr(kParams.size(), text.find('\'', kParams.size()) - kParams.size());
      haveIdentity_ = true;
    } else if (text == "*   CALL EXTERNAL PROCEDURE MDString") {
      afterMdString_ = true;
      return;
    } else if (afterMdString_ && text.starts_with(kDigest) && haveIdentity_) {
      std::string digest;
      for (char c : text.substr(kDigest.size()))
        if (std::isxdigit(static_cast<unsigned char>(c))) digest += static_cast<char>(std::tolower(c));
      ++checked_;
      if (digest != md5Hex(identity_) && wrong_.empty()) wrong_ = identity_ + ": " + digest;
      haveIdentity_ = false;
    }
    afterMdString_ = false;
  }
  long sent() const { return sent_; }
  long checked() const { return checked_; }
  const std::string &wrong() const { return wrong_; }  // the first wrong digest

 private:
  long sent_ = 0, checked_ = 0;
  std::string identity_, wrong_;
  bool haveIdentity_ = false, afterMdString_ = false;
};

struct Figures {
  long signals;
  long peakRssKb;
  double seconds;
};

// Runs `signals` signals (a whole number of batches) and checks them.
Figures runSignals(long signals) {
  childrun::TempDir dir;
  EXPECT_FALSE(dir.path().empty());
  const long batches = signals / kBatch;
  {
    std::ofstream batch(dir.path() / "batch.com");
    for (long i = 0; i < kBatch - 2; ++i) batch << authParam("b$1-s" + std::to_string(i));
    batch << "Go\nSet-Trace 6\n" << authParam("b$1") << authParam("b$1-" + kLongTail) << "Go\nSet-Trace 0\n";
  }
  // After the batches, a command whose answer is seen nowhere else: then
  // the peak resident set is read, and the run ends.
  // The history holds memory up to its bound by design; what is looked
  // for here is memory that grows with the run, so it is switched off.
  std::string input = "Set-History off\nSet-Trace 0\n";
  for (long b = 0; b < batches; ++b) input += "Include-File batch.com " + std::to_string(b) + "\n";
  input += "Set-Trace 1\n";
  Console console;
  long peakRssKb = 0;
  const childrun::Result r = childrun::run({.program = SDLSIM_PATH,
                                            .args = {"-noqdr"},
                                            .dir = dir.path(),
                                            .input = input,
                                            .moreInputFollows = true,
                                            // A million signals take under
                                            // a minute on a loaded machine.
                                            .timeoutMs = static_cast<int>(std::max(60000L, signals / 2)),
                                            .onLine = [&](const std::string &line, pid_t child) {
                                              console.line(line);
                                              if (!line.ends_with("Default trace set to 1")) return std::string();
                                              peakRssKb = childrun::peakRssKbOf(child);
                                              return std::string("Quit\n");
                                            }});
  EXPECT_TRUE(r.ended) << "still running after the time-out";
  EXPECT_FALSE(r.signalled) << "ended by signal " << r.status;
  EXPECT_EQ(r.status, 0) << r.error;
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(console.sent(), batches * kBatch);
  EXPECT_EQ(console.checked(), batches * 2);
  EXPECT_EQ(console.wrong(), "") << "a digest differs from OpenSSL's MD5";
  EXPECT_GT(peakRssKb, 0) << "the peak resident set was not read";
  return {batches * kBatch, peakRssKb, r.seconds};
}

long signalsToRun() {
  const char *text = std::getenv("SDLSIM_LONG_RUN_SIGNALS");
  const long n = text ? std::atol(text) : 10000;
  return std::max(kBatch * 2, n / kBatch * kBatch);
}

TEST(LongRun, MemoryStaysFlatAndEveryCheckedDigestIsRight) {
  const long signals = signalsToRun();
  const Figures small = runSignals(std::max(kBatch, signals / 100 / kBatch * kBatch));
  const Figures large = runSignals(signals);
  std::printf("peak resident set: %ld KB at %ld signals, %ld KB at %ld signals; the run of %ld took %.1f s\n",
              small.peakRssKb, small.signals, large.peakRssKb, large.signals, large.signals, large.seconds);
  if (childrun::kSanitized) {
    std::printf("resident sets are not compared under the address sanitizer\n");
    return;
  }
  // Queued signals of a batch and buffers come and go; what stays must not
  // grow with the signals run.  The margin is twice the spread seen between
  // runs: a leak of 30 bytes a signal shows at ten thousand signals, one of
  // a quarter of a byte at a million.
  EXPECT_LE(large.peakRssKb, small.peakRssKb + 256) << "memory grows with the number of signals run";
}

}  // namespace
