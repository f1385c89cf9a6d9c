/*
 * Prints lines and pauses for a key through C standard output and input.
 */
#include "console.h"

#include <cstdio>

void printLine(const char *text) { std::printf("%s\n", text); }

void pressEnter() {
  printLine("press ENTER key");
  // The prompt may still sit in the buffer, and getchar() would then block without it being seen.
  std::fflush(stdout);
  std::getchar();
}
