// The stream kinds the factory makes.  Private to the library.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <utility>

#include "zul/stream.h"

namespace zul {

// Sine tone as RTP packets: 20 ms of 8 kHz PCMU each.
class SineStream final : public CZulStream {
public:
  static constexpr int kSampleRate = 8000;
  static constexpr int kSamplesPerPacket = 160;
  static constexpr unsigned kPayloadPcmu = 0;

  struct Settings {
    double frequency;   // Hz
    double amplitude;   // peak, 0 to 32767
    std::uint16_t firstSequence;
    std::uint32_t firstTimestamp;
    std::uint32_t ssrc;
  };

  SineStream(CString name, const Settings &settings) : CZulStream(std::move(name)), m_settings(settings) {}

  const char *type() const override { return "sin"; }
  void end() override;
  CPacket_RTP *getPacket() override;
  void putPacket(CPacket_RTP *packet) override;
  void releasePacket() override;

private:
  ~SineStream() override;

  Settings m_settings;
  std::uint64_t m_sent = 0;  // packets produced so far
  CPacket_RTP *m_current = nullptr;
};

// Appends every packet's bytes to a file.
class FileOutStream final : public CZulStream {
public:
  // Null when the file cannot be created.
  static FileOutStream *open(CString name);

  const char *type() const override { return "file_out"; }
  void end() override;
  CPacket_RTP *getPacket() override { return nullptr; }
  void putPacket(CPacket_RTP *packet) override;
  void releasePacket() override {}

private:
  FileOutStream(CString name, std::FILE *file) : CZulStream(std::move(name)), m_file(file) {}
  ~FileOutStream() override;

  std::FILE *m_file;
  bool m_failed = false;  // after a failed write, later packets are dropped
};

// First in, first out queue of packets in memory.
class MemStream final : public CZulStream {
public:
  explicit MemStream(CString name) : CZulStream(std::move(name)) {}

  const char *type() const override { return "mem"; }
  void end() override;
  CPacket_RTP *getPacket() override;
  void putPacket(CPacket_RTP *packet) override;
  void releasePacket() override;

private:
  ~MemStream() override;

  std::deque<CPacket_RTP *> m_queue;
};

}  // namespace zul
