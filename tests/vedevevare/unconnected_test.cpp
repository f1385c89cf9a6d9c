// A process that never connected: every operation fails with its own code.
// (A process of its own: once a connect has succeeded the answers differ.)
#include <gtest/gtest.h>

#include "vedevevare/protocol/pmclient.h"

TEST(Unconnected, EveryOperationFailsWithItsCode) {
  pmMessage m{};
  EXPECT_EQ(pmSend(1101, "1", 2), -1);
  EXPECT_EQ(pmLastError(), pmErrUnconnectedMode);
  EXPECT_EQ(pmSendTo(5, 1101, "1", 2), -1);
  EXPECT_EQ(pmLastError(), pmErrUnconnectedMode);
  EXPECT_EQ(pmReceive(0, &m), -1);
  EXPECT_EQ(pmLastError(), pmErrUnconnectedMode);
  EXPECT_EQ(pmDisconnect(), -1);
  EXPECT_EQ(pmLastError(), pmErrNotConnected);
  EXPECT_EQ(pmWaitDescriptor(), -1);
  EXPECT_FALSE(pmMessageWaiting());
}
