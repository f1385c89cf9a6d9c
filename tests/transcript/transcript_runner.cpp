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
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
  input = fs::absolute(input).string();
  if (!workdir.empty()) {
    std::error_code ec;
    fs::remove_all(workdir, ec);
    fs::create_directories(workdir, ec);
    if (!ec && !files.empty())
      fs::copy(files, workdir, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) {
      std::cerr << "cannot create work directory " << workdir << "\n";
      return 2;
    }
  }

  int pipefd[2];
  if (pipe(pipefd) != 0) return 2;
  pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    FILE *in = std::fopen(input.c_str(), "rb");
    if (!in) {
      std::perror(input.c_str());
      _exit(127);
    }
    dup2(fileno(in), 0);
    dup2(pipefd[1], 1);
    close(pipefd[0]);
    close(pipefd[1]);
    if (!workdir.empty() && chdir(workdir.c_str()) != 0) _exit(127);
    execv(argv[i], argv + i);
    std::perror(argv[i]);
    _exit(127);
  }
  close(pipefd[1]);
  std::string actualText;
  char buf[65536];
  for (;;) {
    ssize_t n = read(pipefd[0], buf, sizeof buf);
    if (n > 0) actualText.append(buf, static_cast<size_t>(n));
    else if (n == 0) break;
    else if (errno != EINTR) break;
  }
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);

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
    std::cout << "transcript differs; full output:\n" << actualText;
    return 1;
  }
  return 0;
}
