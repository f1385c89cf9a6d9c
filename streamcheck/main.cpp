// streamcheck: runs the stream library checks and prints the framework's
// report.  The exit status is 0 whatever the result; the report tells.
#include <QCoreApplication>
#include <QtTest/QtTest>

#include "CzulTS_stream.h"

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  {
    CzulTS_stream checks;
    QTest::qExec(&checks, argc, argv);
  }
  return 0;
}
