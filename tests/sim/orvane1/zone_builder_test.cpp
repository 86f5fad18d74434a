// Card images built from a fixture with its zones replaced by zones written in a test.
#include <gtest/gtest.h>

#include <string>

#include "tests/sim/card_image.h"
#include "tests/sim/orvane1/zone_builder.h"
#include "tests/sim/orvane1/zone_encoder.h"
#include "tests/sim/orvane1/zone_layout.h"

namespace sim {
namespace {

TEST(OrvaneImage, ReplacesTheFixturesZonesAndKeys)
{
    // The expected records are in section order: zone 51, beneficiary 0 as zone 2, zone 12,
    // beneficiary 1 as zone 2, then zone 7.
    OrvaneZones zones;
    zones.Card(51, {{"versionMapping", "2000"}})
        .Beneficiary(0, {{"prenom", "ANNE MARIE"}, {"nom", "D'ARC"}})
        .Of(0, 12, {{"codeAmob", "01"}})
        .Beneficiary(1, {{"nom", "DUPONT"}})
        .Of(1, 7, {{"nirCertifie", "2120975123789"}});
    const CardImage image =
        ParseCardImage(OrvaneImage("orvane1.card", zones, {{"serial", "42066497"}, {"new_key", "1"}}));
    EXPECT_EQ(image.top.Get("serial"), "42066497");
    EXPECT_EQ(image.top.Get("new_key"), "1");
    EXPECT_EQ(image.top.Get("mask"), "2118") << "other keys kept";
    // Three zone sections (51, 12 and 7) remain. The two beneficiaries are counted as
    // "beneficiary" sections and are not included here.
    ASSERT_EQ(image.SectionsOf("zone").size(), 3u) << "the fixture's own zones are gone";
    const std::vector<ZoneRecord> records = ZonesFromImage(image);
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[1].zone, 2);
    EXPECT_EQ(records[1].chaining, 0);
    EXPECT_EQ(records[2].zone, 12);
    // Zone 12 would default to chaining FF. Being tied to beneficiary 0, it takes that
    // beneficiary's default chaining, 0.
    EXPECT_EQ(records[2].chaining, 0) << "a zone of the insured takes its chaining";
    EXPECT_EQ(records[4].zone, 7);
    EXPECT_EQ(records[4].chaining, 1);
    // The expected words come from encoding the composed text directly. Any change to the values
    // on their way through the image, such as a lost inner blank, shows up as a mismatch.
    EXPECT_EQ(records[1].words,
              EncodeZone("6B35N15A1A25A1A",
                         ComposeZoneText(*FindZoneLayout(2), {{"prenom", "ANNE MARIE"}, {"nom", "D'ARC"}})))
        << "blanks inside a value are kept";
}

TEST(OrvaneImage, RefusesAFixtureThatDoesNotExist)
{
    EXPECT_THROW(OrvaneImage("no-such.card", OrvaneZones{}), std::runtime_error);
}

} // namespace
} // namespace sim
