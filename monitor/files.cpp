/*
 * Output goes through xOutFile, which open and xAskOutFile point at either a platform file or the
 * console; write returns nothing and only remembers a failure, so the caller learns of it from
 * close. The reading helpers open and close their file within one call.
 */
#include "monitor/files.h"

#include "monitor/prompts.h"
#include "platform/platform.h"

bool xOutFile::open(const char *name) {
  file = xPlatformFileOpen(name, xFileMode::Write);
  console = false;
  failed = false;
  return file != nullptr;
}

void xOutFile::write(const std::string &text) {
  if (console) xPlatformWrite(text.data(), text.size());
  else if (file && !xPlatformFileWrite(file, text.data(), text.size())) failed = true;
}

bool xOutFile::close() {
  bool ok = !failed;
  // The close is tried even after a failed write, so the handle is released either way.
  if (file && !xPlatformFileClose(file)) ok = false;
  file = nullptr;
  console = false;
  failed = false;
  return ok;
}

bool xAskOutFile(xOutFile *out, char *name, const char *extension) {
  xPlatformFile *file = nullptr;
  if (!xAskFile(&file, false, name, extension)) return false;
  out->console = file == xPlatformConsoleFile();
  // The console's handle is not kept, so close has nothing to close for it.
  out->file = out->console ? nullptr : file;
  out->failed = false;
  return true;
}

bool xFileReadable(const std::string &name) {
  xPlatformFile *f = xPlatformFileOpen(name.c_str(), xFileMode::Read);
  if (!f) return false;
  xPlatformFileClose(f);
  return true;
}

bool xReadFileLines(const std::string &name, std::vector<std::string> *lines) {
  xPlatformFile *f = xPlatformFileOpen(name.c_str(), xFileMode::Read);
  if (!f) return false;
  std::string line;
  for (int c = xPlatformFileGetChar(f);; c = xPlatformFileGetChar(f)) {
    // End of file also ends a line: "a\r\n\nb" gives "a", "" and "b", while a final '\n' adds no
    // extra empty line.
    if (c < 0 || c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (c == '\n' || !line.empty()) lines->push_back(line);
      line.clear();
      if (c < 0) break;
    } else {
      line += static_cast<char>(c);
    }
  }
  xPlatformFileClose(f);
  return true;
}
