#include "streams.h"

#include <cmath>
#include <numbers>

#include "zul/g711.h"

namespace zul {

// ---- SineStream ------------------------------------------------------------

SineStream::~SineStream() { delete m_current; }

void SineStream::end() { delete this; }

CPacket_RTP *SineStream::getPacket() {
  if (m_current) return m_current;

  unsigned char buf[CPacket_RTP::kHeaderSize + kSamplesPerPacket];
  auto seq = static_cast<std::uint16_t>(m_settings.firstSequence + m_sent);
  auto ts = static_cast<std::uint32_t>(m_settings.firstTimestamp + m_sent * kSamplesPerPacket);
  std::uint32_t ssrc = m_settings.ssrc;
  buf[0] = 2 << 6;  // version 2, no padding, no extension, no CSRC
  // Marker on the first packet: the tone starts a talkspurt.
  buf[1] = static_cast<unsigned char>((m_sent == 0 ? 0x80 : 0) | kPayloadPcmu);
  buf[2] = static_cast<unsigned char>(seq >> 8);
  buf[3] = static_cast<unsigned char>(seq);
  for (int k = 0; k < 4; ++k) {
    buf[4 + k] = static_cast<unsigned char>(ts >> (24 - 8 * k));
    buf[8 + k] = static_cast<unsigned char>(ssrc >> (24 - 8 * k));
  }

  // The phase comes from the absolute sample index, not from a running sum,
  // so rounding does not accumulate from packet to packet.
  std::uint64_t first = m_sent * kSamplesPerPacket;
  for (int k = 0; k < kSamplesPerPacket; ++k) {
    std::uint64_t n = first + static_cast<std::uint64_t>(k);
    double cycles = std::fmod(m_settings.frequency * static_cast<double>(n), kSampleRate);
    double value = m_settings.amplitude * std::sin(2.0 * std::numbers::pi * cycles / kSampleRate);
    long linear = std::lround(value);
    if (linear > 32767) linear = 32767;
    if (linear < -32768) linear = -32768;
    buf[CPacket_RTP::kHeaderSize + k] = pcmuEncode(static_cast<std::int16_t>(linear));
  }

  m_current = new CPacket_RTP(buf, static_cast<int>(sizeof buf));
  ++m_sent;
  return m_current;
}

void SineStream::putPacket(CPacket_RTP *packet) { delete packet; }

void SineStream::releasePacket() {
  delete m_current;
  m_current = nullptr;
}

// ---- FileOutStream ---------------------------------------------------------

FileOutStream *FileOutStream::open(CString name) {
  std::FILE *file = std::fopen(name.c_str(), "wb");
  if (!file) return nullptr;
  return new FileOutStream(std::move(name), file);
}

FileOutStream::~FileOutStream() { std::fclose(m_file); }

void FileOutStream::end() { delete this; }

void FileOutStream::putPacket(CPacket_RTP *packet) {
  if (packet && !m_failed && packet->size() > 0) {
    auto size = static_cast<std::size_t>(packet->size());
    // Flushed packet by packet, so that nothing is lost when the stream is
    // never ended.
    if (std::fwrite(packet->data(), 1, size, m_file) != size || std::fflush(m_file) != 0) m_failed = true;
  }
  delete packet;
}

// ---- MemStream -------------------------------------------------------------

MemStream::~MemStream() {
  for (CPacket_RTP *packet : m_queue) delete packet;
}

void MemStream::end() { delete this; }

CPacket_RTP *MemStream::getPacket() { return m_queue.empty() ? nullptr : m_queue.front(); }

void MemStream::putPacket(CPacket_RTP *packet) {
  if (packet) m_queue.push_back(packet);
}

void MemStream::releasePacket() {
  if (m_queue.empty()) return;
  delete m_queue.front();
  m_queue.pop_front();
}

}  // namespace zul
