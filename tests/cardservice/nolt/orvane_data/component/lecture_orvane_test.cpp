// Reading an Orvane card's zones into the card data record, over simulated cards of
// both generations through the fake PC/SC.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardservice/nolt/orvane_data/acces_carte.h"
#include "tests/cardservice/nolt/orvane_data/component/orvane_read_fixture.h"
#include "tests/cardservice/nolt/orvane_data/support/cartes_orvane.h"

namespace cstest {
namespace {

class LectureOrvaneGolden : public OrvaneReadTest, public ::testing::WithParamInterface<const char*> {};

// One card, written on either generation, gives the same whole record.
TEST_P(LectureOrvaneGolden, ReadsTheWholeRecord)
{
    Insert(sim::OrvaneImage(GetParam(), CarteComplete()));
    ASSERT_EQ(Read(), 0);
    EXPECT_EQ(type_, std::string(GetParam()) == "orvane1.card" ? kTypeOrvane1 : kTypeOrvane2);
    EXPECT_EQ(DumpRecord(*donnees_), AttenduCarteComplete());
    EXPECT_EQ(position_, 5u) << "the full form builds no message";
}

INSTANTIATE_TEST_SUITE_P(Generations, LectureOrvaneGolden, ::testing::Values("orvane1.card", "orvane2-r.card"),
                         [](const auto& info) {
                             return std::string(info.param) == "orvane1.card" ? "orvane1" : "orvane2";
                         });

} // namespace
} // namespace cstest
