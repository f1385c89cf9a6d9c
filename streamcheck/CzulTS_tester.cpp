/*
 * Passes an object with empty slots to the framework and returns its result; the object's
 * destruction waits for a key.
 */
#include "CzulTS_tester.h"

#include <QtTest/QtTest>

#include "console.h"

CzulTS_tester::~CzulTS_tester() { pressEnter(); }

void CzulTS_tester::init() {}

void CzulTS_tester::cleanup() {}

void CzulTS_tester::test() {}

int runTester(int argc, char **argv) {
  CzulTS_tester tester;
  return QTest::qExec(&tester, argc, argv);
}
