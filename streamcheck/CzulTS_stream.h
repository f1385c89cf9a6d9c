// The checks of the stream library, run by the Qt test framework: one slot
// per stream kind, run in declaration order.
#pragma once

#include <QObject>

class CzulTS_stream : public QObject {
  Q_OBJECT

public:
  CzulTS_stream();
  ~CzulTS_stream() override;

private slots:
  void initTestCase();
  void cleanupTestCase();
  void testCase_sin();
  void testCase_file();
  void testCase_mem();
  void testCase_sound_out();
  void testCase_sound_in();
};
