// usNoltEcritContexteCasPCSC: the bytes written into the reader-access manager's shared
// context, against bytes laid out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cardaccess/api/cartes.h"
#include "cardaccess/api/lecteurs.h"
#include "cardservice/nolt/context/nolt_contexte_partage.h"
#include "cardservice/nolt/context/nolt_lecteurs.h"
#include "cardservice/nolt/context/nolt_ressource.h"
#include "cardservice/nolt/context/nolt_session.h"
#include "tests/cardservice/support/nolt_fixture.h"

namespace {

using cstest::Contains;
using sim::torvex::EntryPoint;
using Bytes = std::vector<uint8_t>;

// Writes the value little-endian: for example 0xAF30 at offset 17 puts 0x30 at byte 17 and 0xAF at
// byte 18.
void Put16(Bytes& bytes, size_t offset, uint16_t value)
{
    bytes[offset] = static_cast<uint8_t>(value & 0xFF);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// The context a session finds when none was written: the fields of the layout by hand.
Bytes DefaultContext()
{
    // All 1075 bytes are zero except "APICPS" at 0, the length 1075 at 9, the word 1 at 15, 0xAF30
    // at 17 and 7 at 73.
    Bytes bytes(1075, 0);
    std::memcpy(bytes.data(), "APICPS", 6);
    Put16(bytes, 9, 1075);
    Put16(bytes, 15, 1);
    Put16(bytes, 17, 0xAF30);
    Put16(bytes, 73, 7);
    return bytes;
}

// Each test starts with CPS1 registered with a card inserted, the reader initialised, an exclusive
// session open and g_noltInfoCarteContexte filled; setup traces are cleared so only the call under
// test is seen.
class SharedContextTest : public cstest::NoltLibraryTest {
protected:
    void SetUp() override
    {
        NoltLibraryTest::SetUp();
        sim::torvex::AddResource({.alias = "CPS1", .name = "CPS1", .typeCanal = 1});
        sim::torvex::InsertCardFromFixture("CPS1", std::string(CARDSIM_FIXTURE_DIR) + "/cps-r.card");
        InfosLecteur infos{};
        ASSERT_EQ(rechercheRessource("CPS1", kTypeCps, &infos), 0);
        ASSERT_EQ(initLecteurNolt(infos.mode_acces, kTypeCps, infos.nom, &num_), 0);
        ASSERT_EQ(ouvrirSessionExclu(num_, 1), 0);
        // Copies 16 bytes: "8025000001", its zero, "1234" and its zero (10 + 1 + 4 + 1). The split
        // keeps "\0" from reading the following "12" as part of an octal escape.
        std::memcpy(g_noltInfoCarteContexte,
                    "8025000001\0"
                    "1234",
                    16);
        traces_.Clear();
    }
    void TearDown() override
    {
        NoltFinExclu(num_);
        NoltLibraryTest::TearDown();
    }

    // Returns an empty vector when nothing was written for CPS1, so the comparison with the
    // expected bytes fails instead of throwing.
    Bytes Stored() const { return sim::torvex::Context("CPS1").value_or(Bytes{}); }

    // Set by initLecteurNolt in SetUp and used by every call and by TearDown.
    uint16_t num_ = 0;
};

TEST_F(SharedContextTest, WithoutAContextTheDefaultOneIsUpdatedAndWritten)
{
    sim::torvex::SetCounter("CPS1", 5);
    ASSERT_EQ(usNoltEcritContexteCasPCSC(num_, 0x0100), 0);
    Bytes expected = DefaultContext();
    // The base 0x0100 passed in plus the state 1 gives 0x0101; the powered case below gives 0xAF30
    // + 3 = 0xAF33.
    Put16(expected, 17, 0x0101); // the base word and the state "present, not powered"
    Put16(expected, 19, 5);      // the reader's counter
    // The ten digits of the card text go two per byte into 75..79 (80 25 00 00 01), and the "1234"
    // after the zero goes into 80..81 as 12 34.
    const uint8_t iin[] = {0x80, 0x25, 0x00, 0x00, 0x01};
    std::memcpy(expected.data() + 75, iin, sizeof iin);
    expected[80] = 0x12;
    expected[81] = 0x34;
    EXPECT_EQ(Stored(), expected);
    // The read answers 0xc0 when no context is stored yet, and the function still goes on to read
    // the counter and write.
    EXPECT_TRUE(cstest::ContainsInOrder(
        Nolt(), {"[usNoltEcritContexteCasPCSC] => IN",
                 "API = GEST_LireContexte start, lecteur :" + std::to_string(num_) + ", taille contexte :1075 ... ",
                 "API = GEST_LireContexte end taille contexte :1075 ... code retour : 0xc0",
                 "API = L_CompteurEtat start ... ", "API = L_CompteurEtat end ... code retour : 0x0",
                 "API = GEST_EcrireContexte start ... ", "API = GEST_EcrireContexte end ... code retour : 0x0",
                 "[usNoltEcritContexteCasPCSC  code retour : 0x0] <= OUT"}));
}

TEST_F(SharedContextTest, AReadContextKeepsItsOtherBytesAndItsCountsHighByte)
{
    Bytes previous(1075, 0);
    // Every byte gets i * 7 modulo 256, so any byte the function changes by mistake differs from
    // the expected copy.
    for (size_t i = 0; i < previous.size(); ++i) previous[i] = static_cast<uint8_t>(i * 7);
    Put16(previous, 19, 0x12F4);
    uint16_t length = 1075;
    // Stores the previous context directly through the manager, so the function under test reads
    // this one instead of the default.
    ASSERT_EQ(GEST_EcrireContexte(num_, NoltLecteurNumero(num_)->session, previous.data(), &length), 0);
    sim::torvex::SetCounter("CPS1", 0x21);
    // With '?' as the first character, the five text bytes at 75..79 are expected as 0x99 each, as
    // the comment below says.
    std::memcpy(g_noltInfoCarteContexte,
                "?025000001\0"
                "1234",
                16);

    ASSERT_EQ(usNoltEcritContexteCasPCSC(num_, 0xAF30), 0);
    Bytes expected = previous;
    Put16(expected, 17, 0xAF31);
    // Only the low byte of the stored count is replaced: 0x12F4 - 0xF4 + 0x21 = 0x1221.
    Put16(expected, 19, 0x1221); // count - (count & 0xFF) + counter
    Put16(expected, 21, 0);
    expected[23] = 0; // not powered: no ATR
    // Word 73 is expected back at 7 even though the previous bytes held 73 * 7 modulo 256 = 0xFF
    // there.
    Put16(expected, 73, 7);
    std::memset(expected.data() + 75, 0x99, 5); // a '?' text
    expected[80] = 0x12;
    expected[81] = 0x34;
    EXPECT_EQ(Stored(), expected);
}

TEST_F(SharedContextTest, APoweredCardPutsItsAtr)
{
    // L_On powers the card and C_Mst then C_Atr read the ATR the library recognised; that ATR and
    // its length are what the context must hold.
    uint8_t atr[32];
    uint16_t atrLength = sizeof atr;
    ASSERT_EQ(L_On(num_, atr, &atrLength), 0);
    uint8_t state[4];
    ASSERT_EQ(C_Mst(num_, state, nullptr), 0);
    uint8_t recognised[32] = {};
    uint16_t recognisedLength = 0;
    ASSERT_EQ(C_Atr(num_, recognised, &recognisedLength), 0);
    ASSERT_GT(recognisedLength, 0);
    // Zeroing the card text keeps bytes 75..81 at zero, as in DefaultContext.
    std::memset(g_noltInfoCarteContexte, 0, sizeof g_noltInfoCarteContexte);
    sim::torvex::SetCounter("CPS1", 2);

    ASSERT_EQ(usNoltEcritContexteCasPCSC(num_, 0xAF30), 0);
    Bytes expected = DefaultContext();
    Put16(expected, 17, 0xAF33);
    Put16(expected, 19, 2);
    Put16(expected, 21, recognisedLength);
    std::memcpy(expected.data() + 23, recognised, recognisedLength);
    EXPECT_EQ(Stored(), expected);
}

TEST_F(SharedContextTest, AContextReadFailureEndsWithItsDetailAndWritesNothing)
{
    // A read failure with detail 0x0031 is returned as 0x31; no write is made and nothing is
    // stored for CPS1.
    sim::torvex::ForceCodes(EntryPoint::LitContexte, {0x0031});
    EXPECT_EQ(usNoltEcritContexteCasPCSC(num_, 0x0100), 0x31);
    EXPECT_EQ(sim::torvex::CallCount(EntryPoint::EcritContexte), 0u);
    EXPECT_FALSE(sim::torvex::Context("CPS1").has_value());
    EXPECT_TRUE(Contains(Nolt(), "[usNoltEcritContexteCasPCSC  code retour : 0x31] <= OUT"));
}

} // namespace
