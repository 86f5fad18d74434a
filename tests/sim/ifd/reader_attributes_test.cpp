/*
 * Checks each answered tag, and a sample of unanswered ones, against exact bytes. Every tag runs
 * twice: once with a powered card and once with an empty slot. The slot sits on channel 7 in a
 * fresh temporary control folder per case.
 */
#include "tests/sim/ifd/reader_attributes.h"

#include <ifdhandler.h>
#include <reader.h>

#include <gtest/gtest.h>

#include "tests/sim/card_image.h"
#include "tests/sim/ifd/control_folder.h"
#include "tests/support/temp_dir.h"

namespace sim::ifd {
namespace {

struct AttributeCase {
    const char* name;
    unsigned long tag;
    // Expected bytes in hex. "" means answered with an empty value, which is not the same as
    // nullptr.
    const char* withPoweredCard; // hex; nullptr: not answered
    const char* withoutCard;
};

// Lets gtest print a failing case by its name instead of the struct's raw bytes.
void PrintTo(const AttributeCase& c, std::ostream* out)
{
    *out << c.name;
}

// DWORD values are native 8-byte little-endian words on amd64, as a CCID driver gives them.
const AttributeCase kCases[] = {
    {"IfdAtr", TAG_IFD_ATR, "3B 02 14 50", ""},
    {"AtrString", SCARD_ATTR_ATR_STRING, "3B 02 14 50", ""},
    {"IccPresence", SCARD_ATTR_ICC_PRESENCE, "02", "00"},
    {"IccInterfaceStatus", SCARD_ATTR_ICC_INTERFACE_STATUS, "01", "00"},
    {"ChannelId", SCARD_ATTR_CHANNEL_ID, "07 00 20 00 00 00 00 00", "07 00 20 00 00 00 00 00"},
    {"VendorName", SCARD_ATTR_VENDOR_NAME, "43 6F 72 64 61 6C 69 73 00", "43 6F 72 64 61 6C 69 73 00"},
    {"VendorIfdVersion", SCARD_ATTR_VENDOR_IFD_VERSION, "00 00 00 01 00 00 00 00", "00 00 00 01 00 00 00 00"},
    {"SlotsNumber", TAG_IFD_SLOTS_NUMBER, "01", "01"},
    {"SimultaneousAccess", TAG_IFD_SIMULTANEOUS_ACCESS, "10", "10"},
    {"VendorIfdType", SCARD_ATTR_VENDOR_IFD_TYPE, nullptr, nullptr},
    {"DefaultClock", SCARD_ATTR_DEFAULT_CLK, nullptr, nullptr},
    {"CurrentProtocol", SCARD_ATTR_CURRENT_PROTOCOL_TYPE, nullptr, nullptr},
    {"IccTypePerAtr", SCARD_ATTR_ICC_TYPE_PER_ATR, nullptr, nullptr},
    {"ThreadSafe", TAG_IFD_THREAD_SAFE, nullptr, nullptr},
};

// Keeps "not answered" (nullopt) apart from "answered empty" (an empty Bytes).
std::optional<Bytes> Expected(const char* hex)
{
    return hex ? std::optional<Bytes>(Hex(hex)) : std::nullopt;
}

class ReaderAttributeTest : public ::testing::TestWithParam<AttributeCase> {
protected:
    testsupport::TempDir dir;
    // Channel 7 gives ChannelId (0x0020 << 16) | 7 = 0x00200007, which is why the expected bytes
    // are 07 00 20 00 and then four zero bytes.
    SimulatedSlot slot{dir.path(), 7};
};

TEST_P(ReaderAttributeTest, WithAPoweredCard)
{
    // The card file goes into the slot's own folder, and PowerUp re-reads that folder itself, so
    // no presence poll is needed first.
    ControlFolder(dir.path()).InsertCard(std::string(IFD_FIXTURE_DIR) + "/unknown-a.card");
    ASSERT_TRUE(slot.PowerUp());
    EXPECT_EQ(ReadAttribute(slot, GetParam().tag), Expected(GetParam().withPoweredCard));
}

TEST_P(ReaderAttributeTest, WithoutCard)
{
    // Empty folder: the ATR tags give empty bytes, and presence and interface status give 00.
    EXPECT_EQ(ReadAttribute(slot, GetParam().tag), Expected(GetParam().withoutCard));
}

// Each instance is named after its case, for example
// Tags/ReaderAttributeTest.WithoutCard/ChannelId.
INSTANTIATE_TEST_SUITE_P(Tags, ReaderAttributeTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReaderAttributes, InsertedButUnpoweredCardIsPresentWithContactsInactiveAndNoAtr)
{
    testsupport::TempDir dir;
    SimulatedSlot slot{dir.path(), 0};
    ControlFolder(dir.path()).InsertCard(std::string(IFD_FIXTURE_DIR) + "/unknown-a.card");
    // Inserted but never powered: presence already reads 02, while interface status is 00 and the
    // ATR is empty, because CurrentAtr needs power.
    EXPECT_EQ(ReadAttribute(slot, SCARD_ATTR_ICC_PRESENCE), Hex("02"));
    EXPECT_EQ(ReadAttribute(slot, SCARD_ATTR_ICC_INTERFACE_STATUS), Hex("00"));
    EXPECT_EQ(ReadAttribute(slot, SCARD_ATTR_ATR_STRING), Bytes{});
}

} // namespace
} // namespace sim::ifd
