// An empty test object with its own runner, kept beside the stream checks
// for trying out the framework; main does not run it.
#pragma once

#include <QObject>

class CzulTS_tester : public QObject {
  Q_OBJECT

public:
  ~CzulTS_tester() override;

private slots:
  void init();
  void cleanup();
  void test();
};

// Runs CzulTS_tester through the framework with the given arguments.
int runTester(int argc, char **argv);
