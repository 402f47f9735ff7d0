#include "core/xlrender/pjlline.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/core/xlrender/pjlscene.h"

namespace {

TEST(PJLLineBuffer, TakesWholeLinesOnly) {
  PJLLineBuffer buffer;
  EXPECT_TRUE(buffer.AppendLine({"@PJL SET A=", "1"}));
  EXPECT_TRUE(buffer.AppendQuotedLine("@PJL SET USERNAME=", "bob"));
  EXPECT_EQ(std::string(buffer.Text()), "@PJL SET A=1\n@PJL SET USERNAME=\"bob\"\n");

  // 999 characters in all: this line fills the buffer exactly.
  const size_t used = buffer.Length();
  const std::string fill(999 - used - std::string("@PJL SET B=\"\"\n").size(), 'x');
  PJLLineBuffer full;
  full.AppendLine({"@PJL SET A=", "1"});
  full.AppendQuotedLine("@PJL SET USERNAME=", "bob");
  EXPECT_TRUE(full.AppendQuotedLine("@PJL SET B=", fill));
  EXPECT_EQ(full.Length(), 999u);
  EXPECT_EQ(full.Text()[999], 0);

  // One byte more and the line is left out whole, never cut before its
  // closing quote and line feed.
  EXPECT_FALSE(buffer.AppendQuotedLine("@PJL SET B=", fill + "x"));
  EXPECT_EQ(buffer.Length(), used);
  EXPECT_EQ(std::string(buffer.Text()), "@PJL SET A=1\n@PJL SET USERNAME=\"bob\"\n");
  // A later line that fits still goes in.
  EXPECT_TRUE(buffer.AppendLine({"@PJL SET C=2"}));
  EXPECT_EQ(std::string(buffer.Text()).substr(used), "@PJL SET C=2\n");
}

class PJLLineBufferSpool : public pjlscene::PJLScene {};

TEST_F(PJLLineBufferSpool, GoesOutInOneWriteWithoutTerminator) {
  PJLLineBuffer buffer;
  EXPECT_EQ(buffer.WriteTo(&common_, &devobj_, FALSE), 0u);
  EXPECT_EQ(sink_.WriteCount(), 0u) << "an empty buffer writes nothing";
  buffer.AppendLine({"@PJL SET A=1"});
  buffer.AppendLine({"@PJL SET B=2"});
  EXPECT_EQ(buffer.WriteTo(&common_, &devobj_, FALSE), 26u);
  ASSERT_EQ(sink_.WriteCount(), 1u);
  EXPECT_EQ(Spooled(), "@PJL SET A=1\n@PJL SET B=2\n");
}

}  // namespace
