// Environment variables, the working directory and where the program is.
#pragma once
#include "platform/platform.h"
#include <string>
#include <vector>

// Changes the working directory; on failure false and the system's text of
// the error in *error.
bool xPlatformChangeDirectory(const char *path, std::string *error);
// The working directory; on failure false and the error text in *error.
bool xPlatformCurrentDirectory(std::string *path, std::string *error);
// The directory that holds the running program ("" when unknown).
std::string xPlatformProgramDirectory();
// The names in a directory (without "." and ".."), a directory's with "/"
// after it; empty when it cannot be read.
std::vector<std::string> xPlatformDirectoryEntries(const std::string &directory);
