// Test double of libzul-utils that reports every call on standard output.
//
// Every description is accepted.  A "sin" item yields kSinePackets packets
// and then runs dry; a "file_out" item describes each packet it is given.
// Streams that are never ended are reported and freed at exit.
#include <cstdio>
#include <cstring>
#include <set>

#include "zul/factory.h"

namespace {

constexpr int kSinePackets = 3;

class Recorded;

// Streams created and not yet ended.
struct Live {
  std::set<Recorded *> streams;
  ~Live();
} live;

class Recorded final : public CZulStream {
public:
  Recorded(CString name, bool sine) : CZulStream(std::move(name)), m_sine(sine) { live.streams.insert(this); }

  const char *type() const override { return m_sine ? "sin" : "file_out"; }

  void end() override {
    std::printf("[double] %s: end after %d packets\n", name().c_str(), m_count);
    live.streams.erase(this);
    delete this;
  }

  CPacket_RTP *getPacket() override {
    if (!m_sine || m_count == kSinePackets) {
      std::printf("[double] %s: getPacket -> null\n", name().c_str());
      return nullptr;
    }
    if (!m_current) {
      unsigned char byte = static_cast<unsigned char>(++m_count);
      m_current = new CPacket_RTP(&byte, 1);
    }
    std::printf("[double] %s: getPacket -> packet %d\n", name().c_str(), m_count);
    return m_current;
  }

  void putPacket(CPacket_RTP *packet) override {
    if (!packet) {
      std::printf("[double] %s: putPacket null\n", name().c_str());
      return;
    }
    ++m_count;
    int ones = 0;
    for (int i = 0; i < packet->size(); ++i) ones += packet->data()[i] == '1';
    std::printf("[double] %s: putPacket %d: %d bytes, %d of them '1'\n", name().c_str(), m_count, packet->size(),
                ones);
    delete packet;
  }

  void releasePacket() override {
    std::printf("[double] %s: releasePacket\n", name().c_str());
    delete m_current;
    m_current = nullptr;
  }

private:
  ~Recorded() override { delete m_current; }
  friend struct Live;

  bool m_sine;
  int m_count = 0;
  CPacket_RTP *m_current = nullptr;
};

Live::~Live() {
  for (Recorded *stream : streams) {
    std::printf("[double] at exit: %s was not ended\n", stream->name().c_str());
    delete stream;
  }
}

}  // namespace

CZulStream *ZoviRozArover::create(CString const &description) {
  std::printf("[double] create %s\n", description.c_str());
  bool sine = std::strstr(description.c_str(), "type=\"sin\"") != nullptr;
  const char *name = sine ? "sin" : "file_out";
  return new Recorded(name, sine);
}
