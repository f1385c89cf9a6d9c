/*
 * Checks which one-element descriptions ZoviRozArover::create turns into a stream and which it
 * answers with null. Two tables drive this: one of texts that must be refused and one of texts
 * that must give a stream with the right type and name. The cases run in the fixture's own
 * directory, so a stray output file can be noticed there. The remaining tests cover string
 * conversion and the virtual table layout that separately built programs depend on.
 */
#include "zul/factory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>

#include "in_temp_dir.h"

namespace {

namespace fs = std::filesystem;


using Factory = InTempDir;

TEST_F(Factory, RefusesBadDescriptions) {
  const char *cases[] = {
      // broken syntax
      "",
      "<any_item name=\"GenOn\" type=\"sin\" freq=\"1000\" ampl=\"20\"",
      "any_item name=\"GenOn\" type=\"sin\" freq=\"1000\" ampl=\"20\" />",
      "<any_item name=\"GenOn\" type=\"sin\" freq=1000 ampl=\"20\" />",
      "<any_item name=\"GenOn\" type=\"sin\" type=\"sin\" freq=\"1000\" ampl=\"20\" />",
      // unknown or missing type, missing name
      "<any_item name=\"x\" type=\"sound_out\" />",
      "<any_item name=\"x\" type=\"sound_in\" />",
      "<any_item name=\"x\" type=\"SIN\" freq=\"1000\" ampl=\"20\" />",
      "<any_item name=\"x\" type=\"\" />",
      "<any_item name=\"x\" />",
      "<any_item type=\"mem\" />",
      // sine attributes missing, out of range or not numbers
      "<any_item name=\"g\" type=\"sin\" ampl=\"20\" />",
      "<any_item name=\"g\" type=\"sin\" freq=\"1000\" />",
      "<any_item name=\"g\" type=\"sin\" freq=\"0\" ampl=\"20\" />",
      "<any_item name=\"g\" type=\"sin\" freq=\"-5\" ampl=\"20\" />",
      "<any_item name=\"g\" type=\"sin\" freq=\"4000\" ampl=\"20\" />",
      "<any_item name=\"g\" type=\"sin\" freq=\"1000\" ampl=\"100.5\" />",
      "<any_item name=\"g\" type=\"sin\" freq=\"1000\" ampl=\"-1\" />",
      "<any_item name=\"g\" type=\"sin\" freq=\"1kHz\" ampl=\"20\" />",
      "<any_item name=\"g\" type=\"sin\" freq=\" 1000\" ampl=\"20\" />",
      "<any_item name=\"g\" type=\"sin\" freq=\"nan\" ampl=\"20\" />",
      "<any_item name=\"g\" type=\"sin\" freq=\"1000\" ampl=\"20\" seq=\"65536\" />",
      "<any_item name=\"g\" type=\"sin\" freq=\"1000\" ampl=\"20\" ts=\"4294967296\" />",
      "<any_item name=\"g\" type=\"sin\" freq=\"1000\" ampl=\"20\" ssrc=\"-1\" />",
      // attributes the type does not know
      "<any_item name=\"g\" type=\"sin\" freq=\"1000\" ampl=\"20\" phase=\"0\" />",
      "<any_item name=\"f\" type=\"file_out\" mode=\"append\" />",
      "<any_item name=\"m\" type=\"mem\" size=\"3\" />",
      // file names that would leave the current directory or are no names
      "<any_item name=\"\" type=\"file_out\" />",
      "<any_item name=\".\" type=\"file_out\" />",
      "<any_item name=\"..\" type=\"file_out\" />",
      "<any_item name=\"../escape\" type=\"file_out\" />",
      "<any_item name=\"/tmp/abs\" type=\"file_out\" />",
      "<any_item name=\"sub/dir\" type=\"file_out\" />",
  };
  for (const char *text : cases) {
    // Each text goes through the same call, and a null result is the only sign of refusal. The
    // check does not stop the loop, so one run reports every description that was wrongly
    // accepted.
    CZulStream *stream = ZoviRozArover::create(std::string(text));
    EXPECT_EQ(stream, nullptr) << text;
    // A stream that was made by mistake is still finished through end(), which is how the tests
    // dispose of streams; nothing here deletes one directly.
    if (stream) stream->end();
  }
  // Checked once after the loop, so a file created in this directory by any refused text and not
  // removed shows up here.
  EXPECT_TRUE(fs::is_empty(m_dir)) << "a refused description left a file behind";
}

TEST_F(Factory, RefusesFileOutputThatCannotBeCreated) {
  // The description used next is well formed; it is the directory already holding that name that
  // stops a file from being opened for writing.
  fs::create_directory(m_dir / "taken");
  EXPECT_EQ(ZoviRozArover::create(std::string("<any_item name=\"taken\" type=\"file_out\" />")), nullptr);
}

TEST_F(Factory, MakesStreamsOfEachType) {
  struct Case {
    const char *text;
    const char *type;
    const char *name;
  };
  // The second case sits on the edges of the accepted ranges: ts 4294967295 is the largest 32-bit
  // value, one below the 4294967296 refused above, and ampl and seq are both 0. It also shows that
  // another tag and single quotes are accepted. The last case expects the entity in the name to be
  // decoded.
  const Case cases[] = {
      {"<any_item name=\"GenOn\" type=\"sin\" freq=\"1000\" ampl=\"20\" />", "sin", "GenOn"},
      {"<gen name='tone' type='sin' freq='440.5' ampl='0' seq='0' ts='4294967295' ssrc='7' />", "sin", "tone"},
      {"<any_item name=\"any_name\" type=\"file_out\" />", "file_out", "any_name"},
      {"<any_item type=\"mem\" name=\"a&amp;b\" />", "mem", "a&b"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    CZulStream *stream = ZoviRozArover::create(std::string(c.text));
    // Must be fatal, because the lines below dereference the pointer.
    ASSERT_NE(stream, nullptr);
    EXPECT_STREQ(stream->type(), c.type);
    EXPECT_EQ(stream->name(), CString(c.name));
    stream->end();
  }
}

TEST(CStringTest, ConvertsFromStandardAndCStrings) {
  std::string text("<x/>");
  CString fromStd = text;
  CString fromC = "<x/>";
  // The typed null selects the C string conversion, which has to yield an empty string.
  CString fromNull = static_cast<const char *>(nullptr);
  EXPECT_EQ(fromStd, fromC);
  EXPECT_STREQ(fromStd.c_str(), "<x/>");
  EXPECT_EQ(fromStd.length(), 4u);
  EXPECT_TRUE(fromNull.isEmpty());
  EXPECT_FALSE(fromC.isEmpty());
}

// Programs built against the interface call the operations by their place in
// the virtual table.  With this ABI a pointer to a virtual member function
// holds 1 + the byte offset of its slot.
template <typename M>
std::ptrdiff_t slotOf(M member) {
  // Mirrors the two words of a member function pointer in this ABI: the slot value and the
  // adjustment applied to the object pointer.
  struct Rep {
    std::ptrdiff_t ptr;
    std::ptrdiff_t adj;
  } rep;
  // Stops the build where member pointers have another size, since the copy below would then read
  // or fill the wrong bytes.
  static_assert(sizeof(M) == sizeof(Rep));
  std::memcpy(&rep, &member, sizeof rep);
  // With 8-byte pointers, slot 2 is stored as 1 + 16 = 17, and (17 - 1) / 8 gives 2 back.
  return (rep.ptr - 1) / static_cast<std::ptrdiff_t>(sizeof(void *));
}

// Slots follow declaration order, so adding, moving or removing a virtual function ahead of these
// five, a virtual destructor included, would make already built callers invoke the wrong
// operation.
TEST(StreamInterface, OperationsSitAtTheirVirtualTableSlots) {
  EXPECT_EQ(slotOf(&CZulStream::type), 0);
  EXPECT_EQ(slotOf(&CZulStream::end), 1);
  EXPECT_EQ(slotOf(&CZulStream::getPacket), 2);
  EXPECT_EQ(slotOf(&CZulStream::putPacket), 3);
  EXPECT_EQ(slotOf(&CZulStream::releasePacket), 4);
}

}  // namespace
