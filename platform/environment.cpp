/*
 * Wraps the system calls for the working directory, the program's own location and directory
 * listings, returning failures as false or as an empty result.
 */
#include "platform/environment.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

bool xPlatformChangeDirectory(const char *path, std::string *error) {
  if (::chdir(path) == 0) return true;
  *error = std::strerror(errno);
  return false;
}

bool xPlatformCurrentDirectory(std::string *path, std::string *error) {
  std::vector<char> buffer(4096);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size())) {
      *path = buffer.data();
      return true;
    }
    // Only a buffer that is too small is worth another try; doubling from 4096 ends once the size
    // has passed 1 MiB.
    if (errno != ERANGE || buffer.size() > (1u << 20)) {
      *error = std::strerror(errno);
      return false;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string xPlatformProgramDirectory() {
  std::vector<char> buffer(4096);
  // readlink writes no terminating zero, so the path is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return "";
  std::string path(buffer.data(), static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::vector<std::string> xPlatformDirectoryEntries(const std::string &directory) {
  std::vector<std::string> names;
  DIR *dir = ::opendir(directory.c_str());
  if (!dir) return names;
  while (const dirent *entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    const std::string path = directory + "/" + name;
    // stat follows links, so a link to a directory gets the "/" too, while an entry that cannot be
    // examined is listed as a plain name.
    const bool isDirectory = ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    names.push_back(isDirectory ? name + "/" : name);
  }
  ::closedir(dir);
  return names;
}
