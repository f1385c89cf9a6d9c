// Environment variables, the working directory and where the program is.
#pragma once
#include <string>

// Value of an environment variable, or null when it is not set.
const char *xPlatformGetEnv(const char *name);
// Changes the working directory; on failure false and the system's text of
// the error in *error.
bool xPlatformChangeDirectory(const char *path, std::string *error);
// The working directory; on failure false and the error text in *error.
bool xPlatformCurrentDirectory(std::string *path, std::string *error);
// The directory that holds the running program ("" when unknown).
std::string xPlatformProgramDirectory();
