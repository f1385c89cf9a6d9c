// Fuzz target of the router message decoders (libFuzzer; clang only): the
// input is read as a stream of TCP frames, as a stream of window records and
// as one block.  Every decoded item must encode back to an item that decodes
// to the same message, and a decoder may never take more than it was given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vedevevare/protocol/pmwire.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool same(const pmWireMessage &a, const pmWireMessage &b) {
  return a.number == b.number && a.sender == b.sender && a.receiver == b.receiver &&
         a.timeStamp == b.timeStamp && a.text == b.text;
}

const unsigned char *bytes(const std::string &s) {
  return reinterpret_cast<const unsigned char *>(s.data());
}

void frames(const std::uint8_t *data, std::size_t size) {
  while (size > 0) {
    pmWireMessage m;
    std::size_t used = 0;
    if (pmFrameDecode(data, size, &m, &used) != pmDecode::complete) return;
    check(used >= pmFrameHeaderSize && used <= size);
    check(m.text.size() <= static_cast<std::size_t>(pmMaxTextLength));
    std::string again;
    pmFrameEncode(m, &again);
    // The frame form has no padding: the encoding is the input itself.
    check(again.size() == used && again.compare(0, used, reinterpret_cast<const char *>(data),
                                                used) == 0);
    data += used;
    size -= used;
  }
}

void records(const std::uint8_t *data, std::size_t size) {
  while (size > 0) {
    pmWindowRecord r;
    std::size_t used = 0;
    if (pmWindowRecordDecode(data, size, &r, &used) != pmDecode::complete) return;
    check(used >= pmWindowRecordHeaderSize && used <= size);
    if (r.kind == pmRecordCopyData) {
      check(used == pmWindowRecordHeaderSize +
                        pmBlockSize(static_cast<std::int32_t>(r.message.text.size())));
      std::string again;
      pmCopyDataEncode(r.parameter, r.message, &again);
      pmWindowRecord back;
      std::size_t usedAgain = 0;
      check(pmWindowRecordDecode(bytes(again), again.size(), &back, &usedAgain) ==
            pmDecode::complete);
      check(usedAgain == again.size() && usedAgain == used && same(back.message, r.message));
    } else {
      check(r.kind == pmRecordReturn && used == pmWindowRecordHeaderSize);
    }
    data += used;
    size -= used;
  }
}

// A channel's input fed in pieces (their sizes taken from the data) yields
// the same items as the decoders over the whole input.
void pieces(const std::uint8_t *data, std::size_t size, bool windowRecords) {
  pmChannelInput whole(windowRecords), split(windowRecords);
  whole.append(reinterpret_cast<const char *>(data), size);
  std::size_t fed = 0;
  pmWindowRecord a, b;
  for (pmDecode d; (d = whole.next(&a)) == pmDecode::complete;) {
    for (;;) {
      const pmDecode e = split.next(&b);
      if (e == pmDecode::complete) break;
      check(e == pmDecode::needMore && fed < size);
      const std::size_t piece = std::min<std::size_t>(size - fed, 1 + data[fed] % 64);
      split.append(reinterpret_cast<const char *>(data) + fed, piece);
      fed += piece;
    }
    check(a.kind == b.kind && a.parameter == b.parameter);
    if (a.kind == pmRecordCopyData) check(same(a.message, b.message));
  }
}

void block(const std::uint8_t *data, std::size_t size) {
  pmWireMessage m;
  if (!pmBlockDecode(data, size, &m)) return;
  std::string again;
  pmBlockEncode(m, &again);
  pmWireMessage back;
  check(again.size() == size && pmBlockDecode(bytes(again), again.size(), &back) &&
        same(back, m));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  frames(data, size);
  records(data, size);
  pieces(data, size, false);
  pieces(data, size, true);
  block(data, size);
  return 0;
}
