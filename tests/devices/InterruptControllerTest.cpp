#include <gtest/gtest.h>

#include "platform/InterruptController.h"

namespace gh {
namespace {

TEST(InterruptController, RequestServiceAndEndOfInterrupt) {
  InterruptController pic;
  pic.Line(5).Raise();
  EXPECT_EQ(pic.In(0x20), 0x20) << "the request register reads by default";
  EXPECT_FALSE(pic.Acknowledge()) << "IRQ 5 is masked as the BIOS leaves it";

  pic.Out(0x21, pic.In(0x21) & ~0x20);
  pic.Line(3).Raise();
  pic.Out(0x21, pic.In(0x21) & ~0x08);
  EXPECT_EQ(pic.Acknowledge(), 0x0B) << "IRQ 3 goes first";
  EXPECT_FALSE(pic.Acknowledge()) << "nothing of lower priority while IRQ 3 is in service";

  pic.Out(0x20, 0x0B); // read the in-service register
  EXPECT_EQ(pic.In(0x20), 0x08);
  pic.Out(0x20, 0x20); // non-specific end of interrupt
  EXPECT_EQ(pic.In(0x20), 0x00);

  EXPECT_EQ(pic.Acknowledge(), 0x0D);
  EXPECT_EQ(pic.inService(), 0x20);
  pic.Out(0x20, 0x65); // specific end of interrupt for IRQ 5
  EXPECT_EQ(pic.inService(), 0x00);
}

TEST(InterruptController, EdgesLatchOnceAndAWithdrawnRequestGoesAway) {
  InterruptController pic;
  pic.Out(0x21, 0x00);
  pic.Line(7).Raise();
  pic.Line(7).Lower();
  EXPECT_EQ(pic.requests(), 0x00);

  pic.Line(7).Raise();
  ASSERT_EQ(pic.Acknowledge(), 0x0F);
  pic.Line(7).Raise(); // still high: no new edge
  pic.Out(0x20, 0x20);
  EXPECT_FALSE(pic.Acknowledge());
}

TEST(InterruptController, InitialisationSetsTheVectorBaseAndClearsTheMask) {
  InterruptController pic;
  pic.Out(0x20, 0x11); // ICW1: cascade, ICW4 follows
  pic.Out(0x21, 0x50); // ICW2
  pic.Out(0x21, 0x04); // ICW3
  pic.Out(0x21, 0x01); // ICW4
  EXPECT_EQ(pic.In(0x21), 0x00);
  pic.Out(0x21, 0xFD); // OCW1: only IRQ 1
  pic.Line(1).Raise();
  EXPECT_EQ(pic.Acknowledge(), 0x51);
}

} // namespace
} // namespace gh
