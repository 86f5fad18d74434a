// The pair of libraries as the loader sees them: files, entry points, version text,
// resource table, forced codes, and a state that survives unloading.
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "tests/sim/torvex/torvex_double_test_support.h"

namespace sim::torvex::testing {
namespace {

// The build gives these paths; both libraries must sit directly in TORVEX_DOUBLE_DIR.
TEST(TorvexDoubleFiles, LibrariesHaveTheDocumentedNamesInOneFolder)
{
    const std::filesystem::path client = TORVEX_DOUBLE_CLIENT_LIBRARY;
    const std::filesystem::path info = TORVEX_DOUBLE_INFO_LIBRARY;
    EXPECT_TRUE(client.is_absolute());
    EXPECT_EQ(client.filename(), kTorvexClientFile);
    EXPECT_EQ(info.filename(), kTorvexInfoFile);
    EXPECT_EQ(client.parent_path(), std::filesystem::path(TORVEX_DOUBLE_DIR));
    EXPECT_EQ(info.parent_path(), std::filesystem::path(TORVEX_DOUBLE_DIR));
}

// Every entry point must resolve in exactly one of the two libraries. The info library must also
// not export kTorvexInfoVersionEntryPoint.
TEST(TorvexDoubleFiles, EachLibraryHoldsOnlyItsOwnEntryPoints)
{
    platform::DynamicLibrary client, info;
    ASSERT_TRUE(client.Open(TORVEX_DOUBLE_CLIENT_LIBRARY));
    ASSERT_TRUE(info.Open(TORVEX_DOUBLE_INFO_LIBRARY));
    for (const char* name : kTorvexClientEntryPoints) {
        EXPECT_NE(client.Symbol(name), nullptr) << name;
        EXPECT_EQ(info.Symbol(name), nullptr) << name;
    }
    for (const char* name : kTorvexInfoEntryPoints) {
        EXPECT_NE(info.Symbol(name), nullptr) << name;
        EXPECT_EQ(client.Symbol(name), nullptr) << name;
    }
    EXPECT_EQ(info.Symbol(kTorvexInfoVersionEntryPoint), nullptr);
}

using TorvexDoubleLibraries = ManagerTest;

TEST_F(TorvexDoubleLibraries, VersionTextIsBoundedByTheGivenSize)
{
    struct Case {
        const char* version;
        std::uint32_t size;
        std::uint16_t code;
        const char* written; // nullptr: nothing written
    };
    // The size counts the terminator: "0300" needs 5, so 4 and 0 are refused and nothing is
    // written.
    const Case cases[] = {
        {"0300", kTorvexTailleVersion, TVX_OK, "0300"},
        {"9999", kTorvexTailleVersion, TVX_OK, "9999"},
        {"0300", 5, TVX_OK, "0300"},
        {"0300", 4, TVX_ERR_TAMPON_TROP_PETIT, nullptr},
        {"0300", 0, TVX_ERR_TAMPON_TROP_PETIT, nullptr},
        {"04", kTorvexTailleVersion, TVX_OK, "04"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " size " + std::to_string(c.size));
        SetVersion(c.version);
        char version[16];
        std::memset(version, 0x7E, sizeof version);
        char text[80];
        std::memset(text, 0x7E, sizeof text);
        std::uint32_t size = c.size;
        EXPECT_EQ(tvx_.lireVersion(version, &size, text), c.code);
        // On success the text plus its terminator is written; every byte after it must keep the
        // 0x7E fill.
        const std::size_t written = c.written ? std::strlen(c.written) + 1 : 0;
        if (c.written) {
            EXPECT_STREQ(version, c.written);
        }
        for (std::size_t i = written; i < sizeof version; ++i) EXPECT_EQ(version[i], 0x7E) << i;
        if (c.written) {
            // The descriptive text must end within kTorvexTailleTexteVersion bytes, and nothing
            // may be written past that size.
            const void* end = std::memchr(text, '\0', kTorvexTailleTexteVersion);
            EXPECT_NE(end, nullptr);
        }
        for (std::size_t i = kTorvexTailleTexteVersion; i < sizeof text; ++i) EXPECT_EQ(text[i], 0x7E) << i;
    }
    std::uint32_t size = kTorvexTailleVersion;
    char version[8];
    EXPECT_EQ(tvx_.lireVersion(nullptr, &size, nullptr), TVX_ERR_PARAMETRE);
    EXPECT_EQ(tvx_.lireVersion(version, nullptr, nullptr), TVX_ERR_PARAMETRE);
    // A null text area is accepted, while a null version or a null size is refused.
    EXPECT_EQ(tvx_.lireVersion(version, &size, nullptr), TVX_OK); // the text area is optional
}

TEST_F(TorvexDoubleLibraries, ResourceTableGivesTheRowsByteForByte)
{
    // The fourth row, with distinct bytes in each field, shows the byte layout.
    AddResource(
        {.alias = "HID1", .name = "HID1", .typeCanal = 3, .portCom = 7, .lad = 0x21, .pad = 0x42, .horsListe = 0x0102});
    std::uint16_t count = 0;
    ASSERT_EQ(tvx_.donneNombreRessources(&count), TVX_OK);
    ASSERT_EQ(count, 4);

    // Room for 5 rows of 26 bytes; the count comes back as the 4 rows actually written.
    std::uint8_t rows[5 * 26];
    std::memset(rows, 0xEE, sizeof rows);
    std::uint16_t capacity = 5;
    ASSERT_EQ(tvx_.donneTableRessources(rows, &capacity), TVX_OK);
    EXPECT_EQ(capacity, 4);

    // Each row is a 9-byte alias, a 9-byte name, then 8 bytes of fields: 9 + 9 + 8 = 26. Row 1 is
    // R1, whose name is CPS1, padded with zeros.
    const Bytes alias = Bytes(rows + 26, rows + 26 + 9);
    EXPECT_EQ(alias, (Bytes{'R', '1', 0, 0, 0, 0, 0, 0, 0}));
    const Bytes name = Bytes(rows + 26 + 9, rows + 26 + 18);
    EXPECT_EQ(name, (Bytes{'C', 'P', 'S', '1', 0, 0, 0, 0, 0}));
    const Bytes hidden = Bytes(rows + 3 * 26 + 18, rows + 4 * 26);
    //                  lad   pad   PortCom typeCanal unused  horsListe (little-endian)
    EXPECT_EQ(hidden, (Bytes{0x21, 0x42, 0x07, 0x03, 0x00, 0x00, 0x02, 0x01}));
    // Offset 21 = 18 + 3, the typeCanal byte, after lad, pad and PortCom.
    EXPECT_EQ(rows[2 * 26 + 21], 3); // LOG_MO1 is of type 3
    // Nothing is written past the 4 rows.
    for (std::size_t i = 4 * 26; i < sizeof rows; ++i) EXPECT_EQ(rows[i], 0xEE) << i;
}

TEST_F(TorvexDoubleLibraries, ResourceTableRefusesASmallCapacityWithoutCopying)
{
    std::uint8_t rows[3 * 26];
    std::memset(rows, 0xEE, sizeof rows);
    std::uint16_t capacity = 2;
    EXPECT_EQ(tvx_.donneTableRessources(rows, &capacity), TVX_ERR_TAMPON_TROP_PETIT);
    // On refusal the capacity is overwritten with the count needed, and no row bytes are copied.
    EXPECT_EQ(capacity, 3); // the count needed
    for (std::uint8_t byte : rows) ASSERT_EQ(byte, 0xEE);
    EXPECT_EQ(tvx_.donneTableRessources(rows, nullptr), TVX_ERR_PARAMETRE);
    capacity = 3;
    EXPECT_EQ(tvx_.donneTableRessources(nullptr, &capacity), TVX_ERR_PARAMETRE);
    EXPECT_EQ(tvx_.donneNombreRessources(nullptr), TVX_ERR_PARAMETRE);
}

TEST_F(TorvexDoubleLibraries, AnEmptyTableNeedsNoRowBuffer)
{
    Reset();
    std::uint16_t count = 0xAAAA;
    ASSERT_EQ(tvx_.donneNombreRessources(&count), TVX_OK);
    EXPECT_EQ(count, 0);
    // With 0 rows and a capacity of 0, a null row buffer is accepted.
    EXPECT_EQ(tvx_.donneTableRessources(nullptr, &count), TVX_OK);
    EXPECT_EQ(count, 0);
}

TEST_F(TorvexDoubleLibraries, RawRowsKeepTheirMissingTerminators)
{
    Reset();
    InfoRessourceTorvex row;
    std::memset(&row, 'X', sizeof row);
    AddRawRow(row);
    std::uint8_t rows[26];
    std::uint16_t capacity = 1;
    ASSERT_EQ(tvx_.donneTableRessources(rows, &capacity), TVX_OK);
    // AddRawRow keeps the row as given, so even the 'X' where terminators belong comes back
    // unchanged.
    EXPECT_EQ(Bytes(rows, rows + 26), Bytes(26, 'X'));
}

TEST_F(TorvexDoubleLibraries, NamesOverEightCharactersAreRefusedByTheControl)
{
    // A 9-character alias or name throws; 8 characters is the largest accepted.
    EXPECT_THROW(AddResource({.alias = "ABCDEFGHI", .name = "ABCDEFGH"}), std::invalid_argument);
    EXPECT_THROW(AddResource({.alias = "ABCDEFGH", .name = "ABCDEFGHI"}), std::invalid_argument);
    EXPECT_NO_THROW(AddResource({.alias = "ABCDEFGH", .name = "ABCDEFGH"}));
    // Only the 8-character row was added to the 3 from SetUp.
    EXPECT_EQ(Rows().size(), 4u);
}

TEST_F(TorvexDoubleLibraries, UnloadingAndReloadingThePairKeepsTheManagerState)
{
    std::uint16_t session = 0;
    ASSERT_EQ(tvx_.ouvrirSession("APPLI", "R1", &session, nullptr), TVX_OK);
    // Both libraries are closed; the state in libtvxfake.so must still be there when they are
    // loaded again.
    client_.Close();
    info_.Close();
    EntryPoints reloaded;
    platform::DynamicLibrary client, info;
    LoadManager(client, info, reloaded);
    ASSERT_NE(reloaded.donneTableRessources, nullptr);
    ASSERT_NE(reloaded.fermerSession, nullptr);

    std::uint8_t rows[3 * 26];
    std::uint16_t capacity = 3;
    ASSERT_EQ(reloaded.donneTableRessources(rows, &capacity), TVX_OK);
    ASSERT_EQ(capacity, 3);
    // Three bytes include the terminator, so this checks that the alias is exactly "R1".
    EXPECT_EQ(std::memcmp(rows + 26, "R1", 3), 0);
    EXPECT_EQ(reloaded.fermerSession(session, nullptr), TVX_OK); // the session survived too
}

TEST_F(TorvexDoubleLibraries, ForcedCodesAreAnsweredInOrderWithoutEffect)
{
    // Codes are used up in order: 0x1234 answers without writing the count, 0 lets the call run
    // normally, then 7. The fourth call has no forced code left.
    ForceCodes(EntryPoint::DonneNombreRessources, {0x1234, 0, 7});
    const std::uint16_t expected[] = {0x1234, TVX_OK, 7, TVX_OK};
    const std::uint16_t counts[] = {0xAAAA, 3, 0xAAAA, 3};
    for (std::size_t i = 0; i < 4; ++i) {
        std::uint16_t count = 0xAAAA;
        EXPECT_EQ(tvx_.donneNombreRessources(&count), expected[i]) << i;
        EXPECT_EQ(count, counts[i]) << i;
    }
    const auto calls = Calls();
    // Forced answers are logged like normal ones, each with the code it returned.
    ASSERT_EQ(calls.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(calls[i].entry, "DonneNombreRessources");
        EXPECT_EQ(calls[i].code, expected[i]);
    }
    EXPECT_EQ(CallCount(EntryPoint::DonneNombreRessources), 4u);
    EXPECT_EQ(CallCount(EntryPoint::Echange), 0u);
}

} // namespace
} // namespace sim::torvex::testing
