// Golden console-transcript runner.
//
//   transcript_runner --input IN --expected EXP [--workdir DIR] [--files SRC]
//                     [--output FILE EXPECTED]... -- PROGRAM ARGS...
//
// Runs PROGRAM in DIR (emptied first, then given a copy of the files of the
// folder SRC) with standard input from IN, captures
// its standard output and compares it line by line with EXP.  Inside a line
// of EXP, a text between "{{" and "}}" is an ECMAScript regular expression for
// a part that cannot be deterministic (an address, a process id, a version);
// the rest of the line must match exactly.  Each --output names a file that
// the program writes in DIR and the expected file it is compared with in
// the same way.  Exit status 0 when everything matches, 1 with a report of
// the first differences otherwise.
//
// A line of IN that begins with "# " names the step that the lines after it
// form ("# stop an instance"); it is not given to the program.  On a
// mismatch the report says which step's output first differs: the runner
// runs the program again on the input up to the end of each step in turn
// and finds the step after which its output first reaches the difference.
// Every run is ended after a time-out.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> splitLines(const std::string &text) {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);  // last line without newline
  return lines;
}

std::string regexEscape(const std::string &s) {
  static const std::string special = R"(\^$.|?*+()[]{}/)";
  std::string out;
  for (char c : s) {
    if (special.find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// Does an actual line match an expected line (with {{regex}} masks)?
bool lineMatches(const std::string &expected, const std::string &actual) {
  if (expected.find("{{") == std::string::npos) return expected == actual;
  std::string pattern;
  size_t pos = 0;
  while (pos < expected.size()) {
    size_t open = expected.find("{{", pos);
    if (open == std::string::npos) {
      pattern += regexEscape(expected.substr(pos));
      break;
    }
    size_t close = expected.find("}}", open + 2);
    if (close == std::string::npos) {
      pattern += regexEscape(expected.substr(pos));
      break;
    }
    pattern += regexEscape(expected.substr(pos, open - pos));
    pattern += "(?:" + expected.substr(open + 2, close - open - 2) + ")";
    pos = close + 2;
  }
  return std::regex_match(actual, std::regex(pattern));
}

bool readFile(const std::string &path, std::string &out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

// The input, without its step names, and its steps: the name of each and
// the number of program input lines up to its end.
struct Steps {
  std::string programInput;
  std::vector<std::string> names;
  std::vector<std::size_t> ends;
};

bool isStepName(const std::string &line) { return line.rfind("# ", 0) == 0; }

Steps readSteps(const std::string &text) {
  Steps steps;
  steps.names.push_back("(before the first named step)");
  steps.ends.push_back(0);
  std::size_t lines = 0;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const bool ended = !in.eof();
    if (isStepName(line)) {
      steps.names.push_back(line.substr(2));
      steps.ends.push_back(lines);
      continue;
    }
    steps.programInput += line;
    if (ended) steps.programInput += '\n';
    steps.ends.back() = ++lines;
  }
  return steps;
}

// The first `lines` lines of the program input.
std::string firstLines(const std::string &text, std::size_t lines) {
  std::size_t at = 0;
  for (std::size_t k = 0; k < lines && at < text.size(); ++k) {
    const std::size_t end = text.find('\n', at);
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return text.substr(0, at);
}

struct Setup {
  std::string workdir, files, inputFile;
  char **program;
};

// Empties the work directory and copies the files into it; false on failure.
bool prepareWorkdir(const Setup &setup) {
  if (setup.workdir.empty()) return true;
  std::error_code ec;
  fs::remove_all(setup.workdir, ec);
  fs::create_directories(setup.workdir, ec);
  if (!ec && !setup.files.empty())
    fs::copy(setup.files, setup.workdir, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  return !ec;
}

constexpr int kTimeoutSeconds = 60;

// Runs the program on the input text; its standard output and wait status.
// A run that outlives the time-out is killed (status: killed by SIGKILL).
bool runProgram(const Setup &setup, const std::string &inputText, std::string &output, int &status) {
  if (!prepareWorkdir(setup)) {
    std::cerr << "cannot create work directory " << setup.workdir << "\n";
    return false;
  }
  {
    std::ofstream in(setup.inputFile, std::ios::binary | std::ios::trunc);
    in << inputText;
    if (!in) {
      std::cerr << "cannot write " << setup.inputFile << "\n";
      return false;
    }
  }
  int pipefd[2];
  if (pipe(pipefd) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    FILE *in = std::fopen(setup.inputFile.c_str(), "rb");
    if (!in) {
      std::perror(setup.inputFile.c_str());
      _exit(127);
    }
    dup2(fileno(in), 0);
    dup2(pipefd[1], 1);
    close(pipefd[0]);
    close(pipefd[1]);
    if (!setup.workdir.empty() && chdir(setup.workdir.c_str()) != 0) _exit(127);
    execv(setup.program[0], setup.program);
    std::perror(setup.program[0]);
    _exit(127);
  }
  close(pipefd[1]);
  output.clear();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
  char buf[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      std::cout << "program killed after " << kTimeoutSeconds << " s\n";
      kill(pid, SIGKILL);
      break;
    }
    pollfd p{pipefd[0], POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    ssize_t n = read(pipefd[0], buf, sizeof buf);
    if (n > 0) output.append(buf, static_cast<size_t>(n));
    else if (n == 0) break;
    else if (errno != EINTR) break;
  }
  close(pipefd[0]);
  status = 0;
  waitpid(pid, &status, 0);
  return true;
}

// Index of the first output line where the actual lines part from the
// expected ones.
std::size_t firstDifference(const std::vector<std::string> &exp, const std::vector<std::string> &act) {
  std::size_t k = 0;
  while (k < exp.size() && k < act.size() && lineMatches(exp[k], act[k])) ++k;
  return k;
}

// Number of leading lines that two outputs share.
std::size_t sharedLines(const std::vector<std::string> &a, const std::vector<std::string> &b) {
  std::size_t k = 0;
  while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
  return k;
}

// Which step first reaches the differing line: the program runs on the
// input up to the end of each step; the output of the steps so far is the
// part of that output that agrees with the full run.
void reportStep(const Setup &setup, const Steps &steps, const std::string &fullOutput, std::size_t differingLine) {
  if (steps.names.size() < 2) return;
  const std::vector<std::string> full = splitLines(fullOutput);
  for (std::size_t k = 0; k < steps.names.size(); ++k) {
    std::string output;
    int status = 0;
    if (!runProgram(setup, firstLines(steps.programInput, steps.ends[k]), output, status)) return;
    const std::size_t agreed = sharedLines(full, splitLines(output));
    if (agreed > differingLine || agreed == full.size()) {
      std::cout << "first difference in step \"" << steps.names[k] << "\"\n";
      return;
    }
  }
}

int usage() {
  std::cerr << "usage: transcript_runner --input IN --expected EXP [--workdir DIR] [--files SRC]"
               " [--output FILE EXPECTED]... -- PROGRAM ARGS...\n";
  return 2;
}

// Compares a text with the expected one line by line; reports at most 10
// differing lines under the title and returns their number.
int compareText(const std::string &title, const std::string &expectedText, const std::string &actualText) {
  std::vector<std::string> exp = splitLines(expectedText);
  std::vector<std::string> act = splitLines(actualText);
  int failures = 0;
  size_t n = std::max(exp.size(), act.size());
  for (size_t k = 0; k < n && failures < 10; ++k) {
    const std::string *e = k < exp.size() ? &exp[k] : nullptr;
    const std::string *a = k < act.size() ? &act[k] : nullptr;
    if (e && a && lineMatches(*e, *a)) continue;
    if (failures == 0) std::cout << title << ":\n";
    ++failures;
    std::cout << "line " << (k + 1) << ":\n"
              << "  expected: " << (e ? "|" + *e + "|" : "<end of output>") << "\n"
              << "  actual:   " << (a ? "|" + *a + "|" : "<end of output>") << "\n";
  }
  return failures;
}

}  // namespace

int main(int argc, char **argv) {
  std::string input, expectedPath, workdir, files;
  std::vector<std::pair<std::string, std::string>> outputs;  // file written, expected file
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (i + 1 >= argc) return usage();
    if (a == "--input") input = argv[++i];
    else if (a == "--expected") expectedPath = argv[++i];
    else if (a == "--workdir") workdir = argv[++i];
    else if (a == "--files") files = argv[++i];
    else if (a == "--output" && i + 2 < argc) {
      outputs.emplace_back(argv[i + 1], argv[i + 2]);
      i += 2;
    } else return usage();
  }
  if (i >= argc || input.empty() || expectedPath.empty()) return usage();

  std::string expectedText;
  if (!readFile(expectedPath, expectedText)) {
    std::cerr << "cannot read expected file " << expectedPath << "\n";
    return 2;
  }
  std::string inputText;
  if (!readFile(input, inputText)) {
    std::cerr << "cannot read input file " << input << "\n";
    return 2;
  }
  const Steps steps = readSteps(inputText);
  Setup setup;
  if (!workdir.empty()) workdir = fs::absolute(workdir).string();
  setup.workdir = workdir;
  setup.files = files;
  setup.inputFile = (workdir.empty() ? fs::temp_directory_path() / ("transcript_input." + std::to_string(getpid()))
                                     : fs::path(workdir + ".input"))
                        .string();
  setup.program = argv + i;
  struct RemoveInput {
    std::string path;
    ~RemoveInput() {
      std::error_code ec;
      fs::remove(path, ec);
    }
  } removeInput{setup.inputFile};

  std::string actualText;
  int status = 0;
  if (!runProgram(setup, steps.programInput, actualText, status)) return 2;

  int failures = compareText("standard output", expectedText, actualText);
  int fileFailures = 0;
  for (const auto &[written, expected] : outputs) {
    std::string expectedFile, actualFile;
    if (!readFile(expected, expectedFile)) {
      std::cerr << "cannot read expected file " << expected << "\n";
      return 2;
    }
    const std::string path = workdir.empty() ? written : (fs::path(workdir) / written).string();
    if (!readFile(path, actualFile)) {
      std::cout << "the program wrote no file " << written << "\n";
      ++fileFailures;
      continue;
    }
    if (compareText("file " + written, expectedFile, actualFile)) {
      std::cout << "file " << written << " differs; full text:\n" << actualFile;
      ++fileFailures;
    }
  }
  if (failures == 0 && fileFailures) return 1;
  if (failures == 0 && WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    std::cout << "program ended with exit status " << WEXITSTATUS(status) << "\n";
    return 1;
  }
  if (failures == 0 && WIFSIGNALED(status)) {
    std::cout << "program ended by signal " << WTERMSIG(status) << "\n";
    return 1;
  }
  if (failures) {
    reportStep(setup, steps, actualText, firstDifference(splitLines(expectedText), splitLines(actualText)));
    std::cout << "transcript differs; full output:\n" << actualText;
    return 1;
  }
  return 0;
}
