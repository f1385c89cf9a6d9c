// Console helpers shared by the test objects.
#pragma once

// Prints text and a newline.
void printLine(const char *text);

// Prints "press ENTER key" and waits for one character of standard input;
// returns at once at end of input.
void pressEnter();
