// Packets exchanged with streams.
//
// CPacket_UDP owns a copy of the bytes it was built from.  CPacket_RTP is the
// same buffer seen as an RTP packet (RFC 3550); its accessors read the fixed
// 12-byte header and return 0 when the packet is too short to hold one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class CPacket_UDP {
public:
  // Keeps a copy of len bytes of buf.  A null buffer or a negative length
  // gives an empty packet.
  CPacket_UDP(const unsigned char *buf, int len) {
    if (buf && len > 0) {
      m_data = new unsigned char[static_cast<std::size_t>(len)];
      std::memcpy(m_data, buf, static_cast<std::size_t>(len));
      m_size = len;
    }
  }
  virtual ~CPacket_UDP() { delete[] m_data; }

  CPacket_UDP(const CPacket_UDP &) = delete;
  CPacket_UDP &operator=(const CPacket_UDP &) = delete;

  const unsigned char *data() const { return m_data; }
  int size() const { return m_size; }

private:
  unsigned char *m_data = nullptr;
  int m_size = 0;
};

class CPacket_RTP : public CPacket_UDP {
public:
  static constexpr int kHeaderSize = 12;

  using CPacket_UDP::CPacket_UDP;

  bool hasHeader() const { return size() >= kHeaderSize; }
  unsigned version() const { return hasHeader() ? data()[0] >> 6 : 0; }
  bool marker() const { return hasHeader() && (data()[1] & 0x80) != 0; }
  unsigned payloadType() const { return hasHeader() ? data()[1] & 0x7Fu : 0; }
  std::uint16_t sequence() const { return hasHeader() ? static_cast<std::uint16_t>(be(2, 2)) : 0; }
  std::uint32_t timestamp() const { return hasHeader() ? be(4, 4) : 0; }
  std::uint32_t ssrc() const { return hasHeader() ? be(8, 4) : 0; }
  // Payload: what follows the header, its CSRC list and extension, less any
  // padding.  Null and 0 when the packet is too short for what its header
  // announces.
  const unsigned char *payload() const { return payloadSize() > 0 ? data() + headerSize() : nullptr; }
  int payloadSize() const {
    int head = headerSize();
    if (head == 0) return 0;
    int pad = (data()[0] & 0x20) ? data()[size() - 1] : 0;
    return size() - head - pad > 0 ? size() - head - pad : 0;
  }

private:
  // Length of the header with CSRC list and extension; 0 when it does not fit.
  int headerSize() const {
    if (!hasHeader()) return 0;
    int n = kHeaderSize + 4 * (data()[0] & 0x0F);
    if (data()[0] & 0x10) {
      if (size() < n + 4) return 0;
      n += 4 + 4 * static_cast<int>(be(n + 2, 2));
    }
    return n <= size() ? n : 0;
  }
  std::uint32_t be(int at, int n) const {
    std::uint32_t v = 0;
    for (int k = 0; k < n; ++k) v = (v << 8) | data()[at + k];
    return v;
  }
};
