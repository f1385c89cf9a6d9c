// Files that monitor commands write whole (coverage tables, saved delays)
// or line by line (signal logs): a file or the console ("stdout").
#pragma once
#include <string>

#include "platform/platform.h"

inline constexpr int xFileNameSize = 1024;

struct xOutFile {
  xPlatformFile *file = nullptr;
  bool console = false;
  bool failed = false;  // a write did not take every byte

  bool open(const char *name);
  bool isOpen() const { return file || console; }
  void write(const std::string &text);
  // Closes the file (the console stays open); false when a write or the
  // close failed.
  bool close();
};

// Asks for a new file with the extension ("stdout" gives the console).
bool xAskOutFile(xOutFile *file, char *name, const char *extension);
