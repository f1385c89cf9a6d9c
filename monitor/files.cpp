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
  out->file = out->console ? nullptr : file;
  out->failed = false;
  return true;
}
