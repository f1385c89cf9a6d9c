// Files that monitor commands write whole (coverage tables, saved delays)
// or line by line (signal logs): a file or the console ("stdout"); and the
// text files they read whole (the help file, the synonym file).
#pragma once
#include <string>
#include <vector>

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

// Can the file be opened for reading?
bool xFileReadable(const std::string &name);
// Appends the lines of the file (without their ends; a last line without
// an end only when not empty); false when it cannot be opened.
bool xReadFileLines(const std::string &name, std::vector<std::string> *lines);
