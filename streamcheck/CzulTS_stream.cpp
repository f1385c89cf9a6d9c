/*
 * Drives the stream factory through the Qt test framework: a tone stream is read packet by packet,
 * and a file stream is fed packets. Both go through create(), a loop and end(), and the remaining
 * slots just print their names. The destructor waits for a key, which keeps the output on screen.
 */
#include "CzulTS_stream.h"

#include <QtTest/QtTest>
#include <string>

#include "console.h"
#include "zul/factory.h"

namespace {

// Failures are reported against this file name and the fixed line numbers
// below, so reports read the same whatever the build's source paths.
const char *const kReportFile = "src/test1";

const char *const kSineItem = "<any_item name=\"GenOn\" type=\"sin\" freq=\"1000\" ampl=\"20\" />";
const char *const kFileItem = "<any_item name=\"any_name\" type=\"file_out\" />";

constexpr int kPackets = 20;
constexpr int kPacketSize = 100;

}  // namespace

CzulTS_stream::CzulTS_stream() { printLine("contstruct"); }

CzulTS_stream::~CzulTS_stream() { pressEnter(); }

void CzulTS_stream::initTestCase() { printLine("init"); }

void CzulTS_stream::cleanupTestCase() { printLine("cleanup"); }

void CzulTS_stream::testCase_sin() {
  printLine("1sin");
  CZulStream *stream = ZoviRozArover::create(std::string(kSineItem));
  // qVerify() records a failure but does not leave the slot, hence the return; the stream must not
  // be used when it is null.
  if (!QTest::qVerify(stream != NULL, "stream != NULL", "", kReportFile, 48)) return;
  for (int i = 0; i < kPackets; ++i) {
    CPacket_RTP *rtp_packet = stream->getPacket();
    if (!QTest::qVerify(rtp_packet != NULL, "rtp_packet != NULL", "", kReportFile, 53)) return;
    // Without the release, getPacket() would hand back the same packet in every round.
    stream->releasePacket();
  }
  stream->end();
}

void CzulTS_stream::testCase_file() {
  printLine("2file");
  CZulStream *stream = ZoviRozArover::create(std::string(kFileItem));
  if (!QTest::qVerify(stream != NULL, "stream != NULL", "", kReportFile, 70)) return;
  for (int i = 0; i < kPackets; ++i) {
    unsigned char buf[kPacketSize];
    for (unsigned char &b : buf) b = '1';
    // The packet copies buf, so the local array may go out of scope; the stream takes ownership of
    // the packet. The 20 rounds write 2000 bytes to the file any_name.
    stream->putPacket(new CPacket_RTP(buf, kPacketSize));
  }
  stream->end();
}

void CzulTS_stream::testCase_mem() { printLine("3mem"); }

void CzulTS_stream::testCase_sound_out() { printLine("4sound_out"); }

void CzulTS_stream::testCase_sound_in() { printLine("5sound_in"); }
