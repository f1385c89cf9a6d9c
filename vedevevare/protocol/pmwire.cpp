/*
 * Turns messages into bytes and back for the two channel forms: big-endian frames, and
 * little-endian window records that wrap a block. Encoders append to the caller's string, so
 * several items can be queued in one buffer. Stream decoders check the announced length before
 * waiting for the bytes it promises, and report how many bytes they used. pmChannelInput gathers
 * what a descriptor delivers, runs the decoder of its form over it and moves past each whole item,
 * so readFrom or append comes first and next is then called until it stops returning complete.
 */
#include "vedevevare/protocol/pmwire.h"

#include "platform/ipc.h"

namespace {

// Shifting the unsigned value makes the byte order independent of the host: 258 is appended as 0,
// 0, 1, 2.
void putBig(std::int32_t v, std::string *out) {
  const auto u = static_cast<std::uint32_t>(v);
  const char b[4] = {static_cast<char>(u >> 24), static_cast<char>(u >> 16),
                     static_cast<char>(u >> 8), static_cast<char>(u)};
  out->append(b, 4);
}

void putLittle(std::int32_t v, std::string *out) {
  const auto u = static_cast<std::uint32_t>(v);
  const char b[4] = {static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16),
                     static_cast<char>(u >> 24)};
  out->append(b, 4);
}

// Needs four readable bytes at p. Each is widened to unsigned before the shift, since a first byte
// of 128 or more would not fit a signed int shifted by 24.
std::int32_t getBig(const unsigned char *p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 24 |
                                   static_cast<std::uint32_t>(p[1]) << 16 |
                                   static_cast<std::uint32_t>(p[2]) << 8 | p[3]);
}

std::int32_t getLittle(const unsigned char *p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[3]) << 24 |
                                   static_cast<std::uint32_t>(p[2]) << 16 |
                                   static_cast<std::uint32_t>(p[1]) << 8 | p[0]);
}

bool lengthAllowed(std::int32_t length) { return length >= 0 && length <= pmMaxTextLength; }

}  // namespace

void pmFrameEncode(const pmWireMessage &m, std::string *out) {
  putBig(m.number, out);
  putBig(static_cast<std::int32_t>(m.text.size()), out);
  putBig(m.sender, out);
  putBig(m.receiver, out);
  putBig(m.timeStamp, out);
  out->append(m.text);
}

// Both outputs stay untouched unless the result is complete.
pmDecode pmFrameDecode(const unsigned char *data, std::size_t size, pmWireMessage *m,
                       std::size_t *used) {
  if (size < pmFrameHeaderSize) return pmDecode::needMore;
  const std::int32_t length = getBig(data + 4);
  // Checked before the conversion to size_t, where a negative length would become huge, and before
  // needMore, which would keep the caller waiting for an impossible item.
  if (!lengthAllowed(length)) return pmDecode::invalid;
  const std::size_t total = pmFrameHeaderSize + static_cast<std::size_t>(length);
  if (size < total) return pmDecode::needMore;
  m->number = getBig(data);
  m->sender = getBig(data + 8);
  m->receiver = getBig(data + 12);
  m->timeStamp = getBig(data + 16);
  m->text.assign(reinterpret_cast<const char *>(data) + pmFrameHeaderSize,
                 static_cast<std::size_t>(length));
  *used = total;
  return pmDecode::complete;
}

// Lengths 0 and 1 both give 24, length 2 gives 26.
std::size_t pmBlockSize(std::int32_t textLength) {
  return textLength > 1 ? static_cast<std::size_t>(textLength) + 24 : 24;
}

void pmBlockEncode(const pmWireMessage &m, std::string *out) {
  const auto length = static_cast<std::int32_t>(m.text.size());
  const std::size_t start = out->size();
  putLittle(m.number, out);
  putLittle(m.sender, out);
  putLittle(m.receiver, out);
  putLittle(m.timeStamp, out);
  putLittle(length, out);
  out->append(m.text);
  // Pads relative to start because out may already hold earlier records; a 1-byte text gets 3
  // zeros, a 2-byte text 4.
  out->resize(start + pmBlockSize(length), '\0');
}

bool pmBlockDecode(const unsigned char *data, std::size_t size, pmWireMessage *m) {
  if (size < pmBlockHeaderSize) return false;
  const std::int32_t length = getLittle(data + 16);
  // The size must match exactly, so surplus or missing padding is refused too.
  if (!lengthAllowed(length) || size != pmBlockSize(length)) return false;
  m->number = getLittle(data);
  m->sender = getLittle(data + 4);
  m->receiver = getLittle(data + 8);
  m->timeStamp = getLittle(data + 12);
  m->text.assign(reinterpret_cast<const char *>(data) + pmBlockHeaderSize,
                 static_cast<std::size_t>(length));
  return true;
}

void pmCopyDataEncode(std::int32_t sendingWindow, const pmWireMessage &m, std::string *out) {
  putLittle(pmRecordCopyData, out);
  putLittle(sendingWindow, out);
  // The size goes out ahead of the block, so it must come from the same function that
  // pmBlockEncode pads to.
  putLittle(static_cast<std::int32_t>(pmBlockSize(static_cast<std::int32_t>(m.text.size()))),
            out);
  pmBlockEncode(m, out);
}

void pmReturnEncode(std::int32_t value, std::string *out) {
  putLittle(pmRecordReturn, out);
  putLittle(value, out);
  putLittle(0, out);
}

pmDecode pmWindowRecordDecode(const unsigned char *data, std::size_t size, pmWindowRecord *r,
                              std::size_t *used) {
  if (size < pmWindowRecordHeaderSize) return pmDecode::needMore;
  const auto kind = static_cast<std::uint32_t>(getLittle(data));
  const std::int32_t dataSize = getLittle(data + 8);
  if (kind == pmRecordReturn) {
    if (dataSize != 0) return pmDecode::invalid;
  } else if (kind == pmRecordCopyData) {
    if (dataSize < 24 || dataSize > pmMaxTextLength + 24) return pmDecode::invalid;
  } else {
    return pmDecode::invalid;
  }
  const std::size_t total = pmWindowRecordHeaderSize + static_cast<std::size_t>(dataSize);
  if (size < total) return pmDecode::needMore;
  // A return record leaves r->message as it was, so a reused record still shows the previous
  // message; check kind first. A block that fails below leaves kind and parameter already changed.
  r->kind = kind;
  r->parameter = getLittle(data + 4);
  if (kind == pmRecordCopyData &&
      !pmBlockDecode(data + pmWindowRecordHeaderSize, static_cast<std::size_t>(dataSize),
                     &r->message))
    return pmDecode::invalid;
  *used = total;
  return pmDecode::complete;
}

pmDecode pmChannelInput::next(pmWindowRecord *item) {
  const auto *data = reinterpret_cast<const unsigned char *>(bytes_.data()) + start_;
  const std::size_t size = bytes_.size() - start_;
  std::size_t used = 0;
  pmDecode d;
  if (windowRecords_) {
    d = pmWindowRecordDecode(data, size, item, &used);
  } else {
    d = pmFrameDecode(data, size, &item->message, &used);
    item->kind = pmRecordCopyData;
    item->parameter = 0;
  }
  // start_ has not moved, so an invalid item is met again on every call until clear().
  if (d != pmDecode::complete) return d;
  start_ += used;
  // Decoded bytes are dropped all at once when everything is taken, else now
  // and then, so that a long burst does not move its tail for every item.
  if (start_ == bytes_.size()) {
    clear();
  } else if (start_ > 65536) {
    // With 70000 of 100000 bytes decoded, the remaining 30000 move to the front.
    bytes_.erase(0, start_);
    start_ = 0;
  }
  return d;
}

pmChannelRead pmChannelInput::readFrom(int fd, std::size_t limit) {
  pmChannelRead r;
  char chunk[65536];
  // The limit is tested between reads only, so the total can pass it by less than one chunk.
  while (r.bytes < limit) {
    const long n = xPlatformReadSome(fd, chunk, sizeof chunk);
    if (n == xReadNothingNow) break;
    // Bytes from earlier rounds are already appended, so they can still be decoded after the end.
    if (n <= 0) {
      r.ended = true;
      break;
    }
    append(chunk, static_cast<std::size_t>(n));
    r.bytes += static_cast<std::size_t>(n);
    if (static_cast<std::size_t>(n) < sizeof chunk) break;  // the rest is not there yet
  }
  return r;
}
