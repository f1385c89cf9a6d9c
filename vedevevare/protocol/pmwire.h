// The two wire forms of a router message, one encoder and one decoder each,
// shared by the client transport and the router.
//
// TCP frame (integers 32-bit two's complement, big-endian):
//   0 number | 4 text length | 8 sender pid | 12 receiver pid | 16 time stamp
//   | 20 text bytes
//
// Local block, the data of an emulated WM_COPYDATA message (integers 32-bit,
// little-endian, in another order than the frame):
//   0 number | 4 sender pid | 8 receiver pid | 12 time stamp | 16 text length
//   | 20 text bytes (a single 0 byte when the length is 0)
// Its size is text length + 24 when the length is greater than 1, else 24;
// the bytes after the text are zero.
//
// Local windows talk over a byte stream in window records (little-endian):
//   0 record kind | 4 parameter | 8 data size | 12 data
// kind 1 is WM_COPYDATA (parameter: the sending window's title as a number,
// data: one block), kind 2 is the return value of a WM_COPYDATA that was
// received (parameter: the value, no data).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The longest text a message may carry.  A frame or block that announces a
// longer (or a negative) text is not a message but a broken channel; nothing
// is allocated for it.
inline constexpr std::int32_t pmMaxTextLength = 16 * 1024 * 1024;

inline constexpr std::size_t pmFrameHeaderSize = 20;
inline constexpr std::size_t pmBlockHeaderSize = 20;
inline constexpr std::size_t pmWindowRecordHeaderSize = 12;

// One message as it travels.
struct pmWireMessage {
  std::int32_t number = 0;
  std::int32_t sender = 0;
  std::int32_t receiver = 0;
  std::int32_t timeStamp = 0;
  std::string text;  // length() bytes as sent, the sender's NUL included
};

// Result of a decoder: a whole item was taken (its size is returned), more
// bytes are needed, or the bytes cannot be a valid item.
enum class pmDecode { complete, needMore, invalid };

// ---- TCP frame ----------------------------------------------------------------

// Appends the frame of m to out.
void pmFrameEncode(const pmWireMessage &m, std::string *out);
// Decodes the frame at the start of data[0..size).  On complete, *used is
// the frame's size and *m holds the message.
pmDecode pmFrameDecode(const unsigned char *data, std::size_t size, pmWireMessage *m,
                       std::size_t *used);

// ---- local block ----------------------------------------------------------------

// Size of the block of a text of this length.
std::size_t pmBlockSize(std::int32_t textLength);
// Appends the block of m to out.
void pmBlockEncode(const pmWireMessage &m, std::string *out);
// Decodes one whole block of exactly size bytes.
bool pmBlockDecode(const unsigned char *data, std::size_t size, pmWireMessage *m);

// WM_COPYDATA records a local client may have sent without having their
// return values: its sends stream until this many are unanswered.  The router
// writes the return values with its other output to the client, and at the
// latest when half of this many have gathered.
inline constexpr int pmSendWindow = 256;

// ---- window records ---------------------------------------------------------------

enum : std::uint32_t { pmRecordCopyData = 1, pmRecordReturn = 2 };

struct pmWindowRecord {
  std::uint32_t kind = 0;
  std::int32_t parameter = 0;
  pmWireMessage message;  // kind pmRecordCopyData only
};

// Appends a WM_COPYDATA record carrying the block of m, sent by window
// `sendingWindow`.
void pmCopyDataEncode(std::int32_t sendingWindow, const pmWireMessage &m, std::string *out);
// Appends a return-value record.
void pmReturnEncode(std::int32_t value, std::string *out);
// Decodes the record at the start of data[0..size); an unknown kind, a block
// that does not decode or a return record with data is invalid.
pmDecode pmWindowRecordDecode(const unsigned char *data, std::size_t size, pmWindowRecord *r,
                              std::size_t *used);

// ---- a channel's input ---------------------------------------------------------------

// What one read of a channel brought: the bytes taken, and whether the
// channel has ended (its end of stream or an error) after them.
struct pmChannelRead {
  std::size_t bytes = 0;
  bool ended = false;
};

// Bytes received on a channel and not yet decoded, read as items of the
// channel's form: TCP frames, or window records.
class pmChannelInput {
 public:
  explicit pmChannelInput(bool windowRecords = false) : windowRecords_(windowRecords) {}
  void setForm(bool windowRecords) { windowRecords_ = windowRecords; }
  void append(const char *data, std::size_t size) { bytes_.append(data, size); }
  // Takes what the descriptor holds now without waiting, until nothing more
  // is there, the channel ends, or at least `limit` bytes were taken.
  pmChannelRead readFrom(int fd, std::size_t limit = SIZE_MAX);
  // Takes the next whole item.  A frame comes as a WM_COPYDATA record with
  // parameter 0.  invalid: the channel carries something that is not an item.
  pmDecode next(pmWindowRecord *item);
  // Bytes of an item that is not complete yet are held.
  bool midItem() const { return bytes_.size() > start_; }
  void clear() {
    bytes_.clear();
    start_ = 0;
  }

 private:
  bool windowRecords_;
  std::string bytes_;
  std::size_t start_ = 0;  // first byte not yet decoded
};
