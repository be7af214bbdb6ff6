// The interrupt controller: requests latched on edges, nothing in service, initialisation.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "platform/InterruptController.h"

namespace gh {
namespace {

TEST(InterruptController, RequestsLatchOnEdgesWhateverTheMask) {
  InterruptController pic;
  EXPECT_EQ(pic.In(0x21), InterruptController::kBiosMask);
  pic.Line(5).Raise();
  EXPECT_EQ(pic.In(0x20), 0x20) << "the request register reads by default, masked or not";
  pic.Line(3).Raise();
  EXPECT_EQ(pic.requests(), 0x28);

  pic.Line(3).Raise(); // still high: no new edge, nothing changes
  EXPECT_EQ(pic.requests(), 0x28);
  pic.Line(3).Lower(); // a withdrawn request goes away
  EXPECT_EQ(pic.requests(), 0x20);
}

TEST(InterruptController, NothingIsEverInServiceAndEndOfInterruptChangesNothing) {
  InterruptController pic;
  pic.Out(0x21, 0x00);
  pic.Line(7).Raise();
  pic.Out(0x20, 0x0B); // OCW3: read the in-service register
  EXPECT_EQ(pic.In(0x20), 0x00) << "no processor acknowledges the request";
  pic.Out(0x20, InterruptController::kEndOfInterrupt);
  pic.Out(0x20, 0x67); // specific end of interrupt for IRQ 7
  EXPECT_EQ(pic.requests(), 0x80) << "the request stays latched";
  pic.Out(0x20, 0x0A); // OCW3: back to the request register
  EXPECT_EQ(pic.In(0x20), 0x80);
}

TEST(InterruptController, InitialisationClearsMaskAndRequestsThenTakesTheMask) {
  InterruptController pic;
  pic.Line(4).Raise();
  pic.Out(0x20, 0x11); // ICW1: cascade, ICW4 follows
  EXPECT_EQ(pic.requests(), 0x00);
  pic.Out(0x21, 0x50); // ICW2
  pic.Out(0x21, 0x04); // ICW3
  pic.Out(0x21, 0x01); // ICW4
  EXPECT_EQ(pic.In(0x21), 0x00) << "the initialisation words are not taken for a mask";
  pic.Out(0x21, 0xFD); // OCW1: only IRQ 1
  EXPECT_EQ(pic.mask(), 0xFD);
}

} // namespace
} // namespace gh
