/*
 * Checks the fixture parser, the hexadecimal helpers, the factory for the unknown and mute
 * families, and CardSimulator's fault injection through UnknownCard.
 */
#include "tests/sim/card_image.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

using sim::Bytes;

TEST(CardImage, ParsesTopLevelSectionsAndQuotedValues)
{
    // One image exercises duplicate data keys, a trailing comment and a '#' inside quotes.
    const sim::CardImage image = sim::ParseCardImage("# a card\n"
                                                     "family = cps\n"
                                                     "atr = 3B AC 00 40   # trailing comment\n"
                                                     "[file 2F00]\n"
                                                     "data = 79 0A\n"
                                                     "data = 00\n"
                                                     "[beneficiary 1]\n"
                                                     "nom = \"D'ARTAGNAN # not a comment \"\n");
    EXPECT_EQ(image.Family(), "cps");
    EXPECT_EQ(image.top.GetHex("atr"), (Bytes{0x3B, 0xAC, 0x00, 0x40}));
    ASSERT_NE(image.Section("file", "2F00"), nullptr);
    EXPECT_EQ(image.Section("file", "2F00")->GetHex("data"), (Bytes{0x79, 0x0A})); // first value wins
    EXPECT_EQ(image.Section("beneficiary", "1")->Get("nom"), "D'ARTAGNAN # not a comment ");
    EXPECT_EQ(image.SectionsOf("file").size(), 1u);
    EXPECT_EQ(image.Section("file", "9999"), nullptr);
}

TEST(CardImage, ReportsMalformedInput)
{
    // In order: a line without '=', an unclosed header, an empty header and an empty key.
    const char* bad[] = {"family cps\n", "[file 2F00\n", "[]\n", "= 1\n"};
    for (const char* text : bad) EXPECT_THROW(sim::ParseCardImage(text), std::runtime_error) << text;
    EXPECT_THROW(sim::Hex("3B A"), std::runtime_error);
    EXPECT_THROW(sim::Hex("3G"), std::runtime_error);
    // Parsing succeeds here; only the lookup of the absent atr key throws.
    EXPECT_THROW(sim::ParseCardImage("family = cps\n").top.Get("atr"), std::runtime_error);
    // Lower-case digits and colon separators come back upper-case and blank-separated.
    EXPECT_EQ(sim::ToHex(sim::Hex("3bac:00")), "3B AC 00");
}

TEST(CardSimulator, UnknownAndMuteCardsFromFixtures)
{
    testsupport::TempDir dir;
    auto unknown = sim::LoadCard(dir.Write("unknown.card", "family = unknown\natr = 3B 02 14 50\n"));
    unknown->PowerOn();
    EXPECT_EQ(unknown->Atr(), (Bytes{0x3B, 0x02, 0x14, 0x50}));
    // UnknownCard answers 6E 00 whatever the command is.
    EXPECT_EQ(unknown->Transmit({0x00, 0xA4, 0x02, 0x04, 0x02, 0x2F, 0x00}), (Bytes{0x6E, 0x00}));

    auto mute = sim::LoadCard(dir.Write("mute.card", "family = mute\natr = 3B 00\n"));
    mute->PowerOn();
    // A mute card still logs the command, with an empty response.
    EXPECT_FALSE(mute->Transmit({0xA0, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00}).has_value());
    EXPECT_EQ(mute->Log().size(), 1u);
    // A family outside the factory's list throws.
    EXPECT_THROW(sim::LoadCard(dir.Write("odd.card", "family = phone\natr = 3B\n")), std::runtime_error);
}

// Faults act once and in the documented way; a tear removes the card until reinsertion.
TEST(CardSimulator, InjectedFaults)
{
    sim::UnknownCard card({0x3B, 0x00});
    const Bytes command{0x00, 0xB0, 0x00, 0x00, 0x02};
    // Commands sent while unpowered are not logged, which is why the log ends with six entries
    // rather than seven.
    EXPECT_FALSE(card.Transmit(command).has_value()) << "an unpowered card answers nothing";
    card.PowerOn();

    card.ForceStatusWordOnce(0x6581);
    EXPECT_EQ(card.Transmit(command), (Bytes{0x65, 0x81}));
    // The forced status word replaces processing once; the next command is processed again.
    EXPECT_EQ(card.Transmit(command), (Bytes{0x6E, 0x00}));

    card.ExtendNextAnswer(3);
    // Three zero bytes are inserted before the status word 6E 00.
    EXPECT_EQ(card.Transmit(command), (Bytes{0x00, 0x00, 0x00, 0x6E, 0x00}));
    card.TruncateNextAnswer(1);
    // Cut to one byte, only SW1 remains.
    EXPECT_EQ(card.Transmit(command), (Bytes{0x6E}));

    card.TearOnNextCommand();
    // The torn command is logged with an empty response, and the card loses power.
    EXPECT_FALSE(card.Transmit(command).has_value());
    EXPECT_TRUE(card.IsTorn());
    EXPECT_FALSE(card.IsPowered());
    card.ClearTorn();
    card.PowerOn();
    // ClearTorn alone is not enough: the card answers only after it is powered on again.
    EXPECT_EQ(card.Transmit(command), (Bytes{0x6E, 0x00}));
    EXPECT_EQ(card.Log().size(), 6u);
    EXPECT_EQ(card.Log()[0].response, (Bytes{0x65, 0x81}));
    // Entry 4 is the torn command.
    EXPECT_TRUE(card.Log()[4].response.empty());
}
