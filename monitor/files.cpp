#include "monitor/files.h"

#include "monitor/prompts.h"
#include "platform/platform.h"

bool xOutFile::open(const char *name) {
  file = std::fopen(name, "w");
  console = false;
  failed = false;
  return file != nullptr;
}

void xOutFile::write(const std::string &text) {
  if (console) xPlatformWrite(text.data(), text.size());
  else if (file && std::fwrite(text.data(), 1, text.size(), file) != text.size()) failed = true;
}

bool xOutFile::close() {
  bool ok = !failed;
  if (file && std::fclose(file) != 0) ok = false;
  file = nullptr;
  console = false;
  failed = false;
  return ok;
}

bool xAskOutFile(xOutFile *out, char *name, const char *extension) {
  std::FILE *file = nullptr;
  if (!xAskFile(&file, false, name, extension)) return false;
  out->console = file == stdout;
  out->file = out->console ? nullptr : file;
  out->failed = false;
  return true;
}
