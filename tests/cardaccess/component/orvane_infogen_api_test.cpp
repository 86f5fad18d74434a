// M_InfoGen on both Orvane generations, once M_Mst has started the card: the 40-byte
// record as the card service library reads it, at any alignment.
#include <gtest/gtest.h>

#include <cstring>

#include "cardaccess/api/cartes.h"
#include "cardaccess/api/info_gen.h"
#include "cardaccess/api/lecteurs.h"
#include "cardaccess/orvane/session_start.h"
#include "cardaccess/orvane1/signature.h"
#include "cardaccess/orvane1/zone_access.h"
#include "tests/cardaccess/component/pcsc_fixture.h"
#include "util/bcd_hex.h"

namespace catest {
namespace {

// One card image per row: demarrage is the code M_Mst must return and avertissements the code
// M_InfoGen must return, so the invalidated card warns 0x0800 at both steps while the
// Generation2Test card starts with 0 and warns 0x2000 only from M_InfoGen. texte is the 20-digit
// serial, expected as text at offset 19 and, through DecimalTextToU32Be, as the 4 bytes at offset
// 15.
struct LigneCarte {
    const char* nom;
    const char* fixture;
    uint16_t type;
    const char* texte;
    uint16_t demarrage;      // M_Mst's warnings
    uint16_t avertissements; // M_InfoGen's
};

class InfoGenApiTest : public PcscLibraryTest, public ::testing::WithParamInterface<LigneCarte> {
protected:
    void SetUp() override
    {
        PcscLibraryTest::SetUp();
        fakepcsc::AddReader("Lecteur A");
    }
    // Both release calls run whatever the case used, before the base class ends the library and
    // checks that no card handle or context is left open.
    void TearDown() override
    {
        LibereSessionV1();
        LibereSessionV2();
        PcscLibraryTest::TearDown();
    }
};

TEST_P(InfoGenApiTest, TheRecordHoldsFlagsTypeAndSerialNumberAtTheirOffsets)
{
    fakepcsc::InsertCardImage("Lecteur A", GetParam().fixture);
    uint16_t num = 0;
    ASSERT_EQ(L_Init("Lecteur A", 0, 100, 3, &num), 0);
    // M_InfoGen is only asked once M_Mst has started the card on the registered reader.
    ASSERT_EQ(M_Mst(num, nullptr), GetParam().demarrage);
    // One byte in: the record is read and written byte by byte.
    uint8_t tampon[41];
    // The 0xAA fill shows any write outside the record: the record takes tampon[1] to tampon[40],
    // and tampon[0] must still hold 0xAA at the end.
    memset(tampon, 0xAA, sizeof tampon);
    // The record starts at an odd address, so every field below is copied out with memcpy instead
    // of being read through a typed pointer.
    ASSERT_EQ(M_InfoGen(num, reinterpret_cast<InfoGen*>(tampon + 1)), GetParam().avertissements);
    const uint8_t* info = tampon + 1;
    uint32_t drapeaux = 0;
    memcpy(&drapeaux, info, 4);
    uint16_t type = 0;
    memcpy(&type, info + 4, 2);
    EXPECT_EQ(drapeaux, 0u);
    EXPECT_EQ(type, GetParam().type);
    // Offsets 6 to 14 hold nine zero bytes on every card listed here.
    EXPECT_EQ(std::vector<uint8_t>(info + 6, info + 15), std::vector<uint8_t>(9, 0)) << "no end of validity";
    uint8_t serie[4];
    DecimalTextToU32Be(GetParam().texte, serie);
    EXPECT_EQ(memcmp(info + 15, serie, 4), 0);
    // The 20 digits and their terminator fill offsets 19 to 39, so the text ends on the record's
    // 40th byte: 4 flag bytes, 2 type bytes, 9 zero bytes, 4 serial bytes and 21 text bytes.
    EXPECT_STREQ(reinterpret_cast<const char*>(info + 19), GetParam().texte);
    EXPECT_EQ(tampon[0], 0xAA);
}

// Each instance is named after the row's nom field.
INSTANTIATE_TEST_SUITE_P(
    Cards, InfoGenApiTest,
    ::testing::Values(LigneCarte{"Generation1", "orvane1.card", 6, "00000000000042066496", 0, 0},
                      LigneCarte{"Invalidated", "orvane1-invalidated.card", 6, "00000000000041943042", 0x0800, 0x0800},
                      LigneCarte{"Generation2", "orvane2-r.card", 7, "00001020304050607080", 0, 0},
                      LigneCarte{"Generation2Test", "orvane2-t.card", 7, "00000000000000123456", 0, 0x2000}),
    [](const ::testing::TestParamInfo<LigneCarte>& info) { return std::string(info.param.nom); });

// The card is started with C_Mst, and both generation-1 calls, the zone read and the signature,
// then answer 35 on it.
TEST_F(InfoGenApiTest, ZonesAndSignatureOfACardOfNeitherGenerationAnswer35)
{
    fakepcsc::InsertCardImage("Lecteur A", "cps-r.card");
    uint16_t num = 0;
    ASSERT_EQ(L_Init("Lecteur A", 0, 100, 3, &num), 0);
    uint8_t etat[4] = {};
    ASSERT_EQ(C_Mst(num, etat, nullptr), 0);
    EnregistrementZoneV1 enregistrement{51, 0, 0, 0, 0, 0, nullptr, nullptr, 0, 0};
    EXPECT_EQ(usV1_Premiere(num, 1, &enregistrement), 35);
    const uint8_t donnees[9] = {};
    uint8_t resultat[8] = {};
    uint8_t nombre = 0;
    EXPECT_EQ(usV1_Signature(num, donnees, sizeof donnees, resultat, &nombre), 35);
}

} // namespace
} // namespace catest
