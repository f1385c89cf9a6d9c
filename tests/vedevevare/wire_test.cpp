// The wire forms byte by byte, the error table and the permission rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vedevevare/protocol/pmclient.h"
#include "vedevevare/protocol/pmwire.h"

namespace {

pmWireMessage sample(const std::string &text) {
  pmWireMessage m;
  m.number = 18107;
  m.sender = 0x01020304;
  m.receiver = -2;
  m.timeStamp = 235959999;
  m.text = text;
  return m;
}

std::string hex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

const unsigned char *bytesOf(const std::string &s) {
  return reinterpret_cast<const unsigned char *>(s.data());
}

TEST(Wire, FrameIsBigEndianInItsFieldOrder) {
  std::string out;
  pmFrameEncode(sample(std::string("ab\0", 3)), &out);
  EXPECT_EQ(hex(out),
            "000046bb"   // number 18107
            "00000003"   // text length
            "01020304"   // sender
            "fffffffe"   // receiver -2
            "0e1076bf"   // time stamp 235959999
            "616200");   // text
  pmWireMessage back;
  std::size_t used = 0;
  ASSERT_EQ(pmFrameDecode(bytesOf(out), out.size(), &back, &used), pmDecode::complete);
  EXPECT_EQ(used, out.size());
  EXPECT_EQ(back.number, 18107);
  EXPECT_EQ(back.sender, 0x01020304);
  EXPECT_EQ(back.receiver, -2);
  EXPECT_EQ(back.timeStamp, 235959999);
  EXPECT_EQ(back.text, std::string("ab\0", 3));
}

TEST(Wire, BlockIsLittleEndianInItsOwnOrderAndSize) {
  struct Case {
    std::string text;
    std::size_t size;
    const char *expected;
  };
  const Case cases[] = {
      // no text: 24 bytes, a single 0 byte where the text would be
      {"", 24, "bb460000" "04030201" "feffffff" "bf76100e" "00000000" "00000000"},
      // the 1-byte text (just the NUL) also travels in 24 bytes
      {std::string("\0", 1), 24,
       "bb460000" "04030201" "feffffff" "bf76100e" "01000000" "00000000"},
      // longer texts: length + 24
      {std::string("xy\0", 3), 27,
       "bb460000" "04030201" "feffffff" "bf76100e" "03000000" "78790000000000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    std::string out;
    pmBlockEncode(sample(c.text), &out);
    EXPECT_EQ(out.size(), c.size);
    EXPECT_EQ(pmBlockSize(static_cast<std::int32_t>(c.text.size())), c.size);
    EXPECT_EQ(hex(out), c.expected);
    pmWireMessage back;
    ASSERT_TRUE(pmBlockDecode(bytesOf(out), out.size(), &back));
    EXPECT_EQ(back.text, c.text);
    EXPECT_EQ(back.sender, 0x01020304);
    EXPECT_EQ(back.receiver, -2);
    // A block of any other size is not a block.
    EXPECT_FALSE(pmBlockDecode(bytesOf(out), out.size() - 1, &back));
    std::string longer = out + '\0';
    EXPECT_FALSE(pmBlockDecode(bytesOf(longer), longer.size(), &back));
  }
}

TEST(Wire, DecodersWaitForWholeItemsAndRejectImpossibleLengths) {
  std::string frame;
  pmFrameEncode(sample("hello"), &frame);
  std::string record;
  pmCopyDataEncode(77, sample("hello"), &record);
  pmWireMessage m;
  pmWindowRecord r;
  std::size_t used = 0;
  for (std::size_t cut = 0; cut < frame.size(); ++cut)
    EXPECT_EQ(pmFrameDecode(bytesOf(frame), cut, &m, &used), pmDecode::needMore) << cut;
  for (std::size_t cut = 0; cut < record.size(); ++cut)
    EXPECT_EQ(pmWindowRecordDecode(bytesOf(record), cut, &r, &used), pmDecode::needMore) << cut;
  ASSERT_EQ(pmWindowRecordDecode(bytesOf(record), record.size(), &r, &used), pmDecode::complete);
  EXPECT_EQ(r.kind, pmRecordCopyData);
  EXPECT_EQ(r.parameter, 77);
  EXPECT_EQ(r.message.text, "hello");

  // Length fields that are negative or beyond the limit: invalid at once,
  // from the header alone (nothing is waited for or allocated).
  for (std::uint32_t bad : {0xffffffffu, 0x80000000u,
                            static_cast<std::uint32_t>(pmMaxTextLength) + 1u}) {
    SCOPED_TRACE(bad);
    std::string f = frame.substr(0, pmFrameHeaderSize);
    f[4] = static_cast<char>(bad >> 24);
    f[5] = static_cast<char>(bad >> 16);
    f[6] = static_cast<char>(bad >> 8);
    f[7] = static_cast<char>(bad);
    EXPECT_EQ(pmFrameDecode(bytesOf(f), f.size(), &m, &used), pmDecode::invalid);
    // A record holds a block: 24 bytes more than the text.
    const std::uint32_t size = bad < 0x80000000u ? bad + 24 : bad;
    std::string w = record.substr(0, pmWindowRecordHeaderSize);
    w[8] = static_cast<char>(size);
    w[9] = static_cast<char>(size >> 8);
    w[10] = static_cast<char>(size >> 16);
    w[11] = static_cast<char>(size >> 24);
    EXPECT_EQ(pmWindowRecordDecode(bytesOf(w), w.size(), &r, &used), pmDecode::invalid);
  }
  // A record of an unknown kind, a return value with data, and a copy whose
  // block disagrees with its own length field.
  std::string unknown = record;
  unknown[0] = 9;
  EXPECT_EQ(pmWindowRecordDecode(bytesOf(unknown), unknown.size(), &r, &used), pmDecode::invalid);
  std::string ret;
  pmReturnEncode(1, &ret);
  ret[8] = 4;
  ret += "abcd";
  EXPECT_EQ(pmWindowRecordDecode(bytesOf(ret), ret.size(), &r, &used), pmDecode::invalid);
  std::string lying = record;
  lying[pmWindowRecordHeaderSize + 16] = 2;  // text length 2 in a block sized for 5
  EXPECT_EQ(pmWindowRecordDecode(bytesOf(lying), lying.size(), &r, &used), pmDecode::invalid);
}

TEST(Wire, ErrorTableKeepsItsOrderAndTexts) {
  const std::int32_t order[] = {-1,   -2,   1001, 1002, 1003, 1004, 1005, 1006, 1100, 1007,
                                1101, 1008, 1009, 1102, 1103, 1010, 1011, 1012, 1013, 1014,
                                1015, 1016, 1104, 1105, 1105, 1106, 1107, 1017, 1068};
  std::size_t i = 0;
  for (const pmErrorEntry *e = pmErrorTable; e->text; ++e, ++i) {
    ASSERT_LT(i, std::size(order));
    EXPECT_EQ(e->code, order[i]);
  }
  EXPECT_EQ(i, std::size(order));
  EXPECT_EQ(pmErrorText(1003), "No channel to vedevevare");
  EXPECT_EQ(pmErrorText(1101), "Cannot use asyncronouos vedevevare function");
  EXPECT_EQ(pmErrorText(1105), "Internal vedevevare error send");  // the first of the two rows
  EXPECT_EQ(pmErrorText(1014), "Vedevevare buffert full");
  // Codes the client sets that the table does not hold.
  EXPECT_EQ(pmErrorText(1018), "No such error message, error code 1018");
  EXPECT_EQ(pmErrorText(1201), "No such error message, error code 1201");
}

TEST(Wire, MessageNamesEndWithTwoUnnamedRowsAndTheEndRow) {
  std::size_t n = 0;
  while (pmMessageNames[n].number != 0) ++n;
  ASSERT_GE(n, 3u);
  EXPECT_STREQ(pmMessageNames[0].name, "start");
  EXPECT_EQ(pmMessageNames[0].number, 1101);
  EXPECT_STREQ(pmMessageNames[n - 2].name, "");
  EXPECT_EQ(pmMessageNames[n - 2].number, 18101);
  EXPECT_EQ(pmMessageNames[n - 1].number, 25101);
  EXPECT_STREQ(pmMessageNames[n - 3].name, "selector");
}

TEST(Wire, PermissionRule) {
  const pmNamedNumber permitted[] = {{"showsource", 5104}, {"", 0}};
  struct Case {
    std::int32_t type, number;
    const pmNamedNumber *permitted;
    bool debug, allowed;
  };
  const Case cases[] = {
      {7000, 5104, nullptr, false, false},    // not listed anywhere
      {7000, 5104, permitted, false, true},   // in the permitted table
      {7000, 5104, nullptr, true, true},      // POSTDEBUG
      {7000, 100001, nullptr, false, true},   // beyond 100000
      {7000, 100000, nullptr, false, false},  // not beyond
      {26000, 5104, nullptr, false, true},    // the simulator sends everything
      {98000, 4711, nullptr, false, true},    // another free tool type
      {7000, 1101, nullptr, false, true},     // the always-allowed numbers
      {7000, 26001, nullptr, false, true},
      {7000, 18103, nullptr, false, true},
      {7000, 1103, nullptr, false, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(pmMayBeSent(c.type, c.number, c.permitted, c.debug), c.allowed)
        << c.type << " " << c.number;
}

TEST(Wire, ManyItemsInOneReadAreSplitWhateverTheCuts) {
  // A burst as the router or a streaming client sends it: messages of many
  // sizes, on the local form with return values between them, arriving in
  // pieces that cut items anywhere, or all at once.
  struct Case {
    bool windowRecords;
    std::size_t piece;
  };
  const Case cases[] = {{false, 1}, {false, 7},    {false, 4096}, {false, SIZE_MAX},
                        {true, 1},  {true, 13},    {true, 4096},  {true, SIZE_MAX}};
  std::vector<pmWireMessage> sent;
  for (int i = 0; i < 300; ++i) {
    pmWireMessage m = sample(std::string(static_cast<std::size_t>(i * 37 % 700), 'a' + i % 26));
    m.number = 4000 + i;
    sent.push_back(m);
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.windowRecords ? "records" : "frames") + " in pieces of " +
                 std::to_string(c.piece));
    std::string burst;
    int returns = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      if (!c.windowRecords) {
        pmFrameEncode(sent[i], &burst);
        continue;
      }
      pmCopyDataEncode(5, sent[i], &burst);
      if (i % 3 == 0) {
        pmReturnEncode(i % 2 ? 1 : 0, &burst);
        ++returns;
      }
    }
    pmChannelInput in(c.windowRecords);
    std::vector<pmWindowRecord> got;
    for (std::size_t at = 0; at < burst.size();) {
      const std::size_t n = std::min(c.piece, burst.size() - at);
      in.append(burst.data() + at, n);
      at += n;
      pmWindowRecord r;
      pmDecode d;
      while ((d = in.next(&r)) == pmDecode::complete) got.push_back(r);
      ASSERT_EQ(d, pmDecode::needMore) << at;
    }
    EXPECT_FALSE(in.midItem());
    ASSERT_EQ(got.size(), sent.size() + static_cast<std::size_t>(returns));
    std::size_t next = 0;
    int returnsSeen = 0;
    for (const pmWindowRecord &r : got) {
      if (r.kind == pmRecordReturn) {
        EXPECT_EQ(r.parameter, (next - 1) % 2 ? 1 : 0);
        ++returnsSeen;
        continue;
      }
      ASSERT_EQ(r.kind, pmRecordCopyData);
      EXPECT_EQ(r.message.number, sent[next].number);
      EXPECT_EQ(r.message.text, sent[next].text);
      EXPECT_EQ(r.message.timeStamp, sent[next].timeStamp);
      ++next;
    }
    EXPECT_EQ(next, sent.size());
    EXPECT_EQ(returnsSeen, returns);
  }
}

}  // namespace
