// Signatures on the generation-1 card: V1_Signature on an IGEA mask, SCOT_Certificat on
// a SCOT mask, and what the result command gives before and after a signature.
#include <gtest/gtest.h>

#include "cardaccess/orvane1/memory_access.h"
#include "cardaccess/orvane1/signature.h"
#include "tests/cardaccess/component/orvane1_card_fixture.h"

namespace catest {
namespace {

// The exact command the result read is expected to send; each signature test checks it as the
// exchange that follows the signature command, and the SCOT test as the only command of
// usSCOT_Resultat.
const sim::Bytes kResultat = {0xBC, 0xC0, 0x00, 0x00, 0x08};

// Gives n bytes counting up from 0x30, so Donnees(3) is 30 31 32; distinct values let the command
// comparison catch a shifted or shortened copy of the data.
sim::Bytes Donnees(size_t n)
{
    sim::Bytes donnees(n);
    for (size_t i = 0; i < n; ++i) donnees[i] = static_cast<uint8_t>(0x30 + i);
    return donnees;
}

class SignatureTest : public Orvane1CardTest {};

TEST_F(SignatureTest, IgeaMaskSignsNineToSixtyFourBytesThenReadsTheResult)
{
    ASSERT_EQ(InsertAndStart(MakePatchedCard(Orvane1Image())) & 0xFF, 0);
    // The two ends of the accepted length range; the refusal test below takes 8 and 65, one step
    // outside each end.
    for (size_t n : {size_t{9}, size_t{64}}) {
        // Clearing the log on each pass leaves Commands() holding only this length's two
        // exchanges.
        ClearLog();
        const sim::Bytes donnees = Donnees(n);
        uint8_t resultat[8] = {};
        // Seeded with 0xEE so that a call which never writes the count fails the check against 8.
        uint8_t nombre = 0xEE;
        ASSERT_EQ(usV1_Signature(num_, donnees.data(), static_cast<uint8_t>(n), resultat, &nombre), 0) << n;
        // The expected signature command is a 5-byte header whose last byte is the data length,
        // followed by the data as given: for n = 9 that is 14 bytes ending 38.
        sim::Bytes commande = {0xBC, 0x80, 0x00, 0x00, static_cast<uint8_t>(n)};
        commande.insert(commande.end(), donnees.begin(), donnees.end());
        ASSERT_EQ(Commands(), (std::vector<sim::Bytes>{commande, kResultat})) << n;
        // Log()[1] is the result command's exchange; the first 8 bytes of its response must be
        // what usV1_Signature copied into resultat.
        const sim::Bytes& reponse = card_->Log()[1].response;
        EXPECT_EQ(sim::Bytes(resultat, resultat + 8), sim::Bytes(reponse.begin(), reponse.begin() + 8));
        EXPECT_EQ(nombre, 8);
    }
}

TEST_F(SignatureTest, IgeaMaskRefusesEightAndSixtyFiveBytesWithoutACommand)
{
    ASSERT_EQ(InsertAndStart(MakePatchedCard(Orvane1Image())) & 0xFF, 0);
    for (size_t n : {size_t{8}, size_t{65}}) {
        // Cleared on each pass so Messages("BRIMSEL") holds only this length's single refusal
        // line.
        traces_.Clear();
        const sim::Bytes donnees = Donnees(n);
        uint8_t resultat[8] = {};
        uint8_t nombre = 0xEE;
        // A length out of range gives 101, and the count is still written, as 0, on this failure.
        EXPECT_EQ(usV1_Signature(num_, donnees.data(), static_cast<uint8_t>(n), resultat, &nombre), 101) << n;
        EXPECT_EQ(nombre, 0);
        EXPECT_EQ(traces_.Messages("BRIMSEL"),
                  std::vector<std::string>{ReaderColumn(num_, "parametre nb_octet incorrect (nb_octet < 9 ou > 64)")});
    }
    // Checked after both passes: neither refused length reached the card.
    EXPECT_TRUE(Commands().empty());
}

// A SCOT_300 card: mask word 18F8, mask version 14.
std::string ImageScot()
{
    return Orvane1Image({{"mask", "18F8"}, {"mask_version", "14"}});
}

// On the SCOT image usV1_Signature answers 96 without a command, while usSCOT_Certificat sends the
// six input bytes followed by its third argument.
TEST_F(SignatureTest, ScotMaskHasNoSignatureButCertifiesEightBytes)
{
    ASSERT_EQ(InsertAndStart(MakePatchedCard(ImageScot())) & 0xFF, 0);
    const sim::Bytes donnees = Donnees(9);
    uint8_t resultat[8] = {};
    uint8_t nombre = 0;
    EXPECT_EQ(usV1_Signature(num_, donnees.data(), 9, resultat, &nombre), 96);
    EXPECT_TRUE(Commands().empty());

    const uint8_t entree[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    // 648 is 0x0288, which appears as the last two bytes 02 88, high byte first, making 8 data
    // bytes with the six input bytes.
    ASSERT_EQ(usSCOT_Certificat(num_, entree, 648), 0);
    EXPECT_EQ(Commands(), std::vector<sim::Bytes>{HexBytes("BC 80 00 00 08 11 22 33 44 55 66 02 88")});
    // Cleared so the result command is Log()[0] below.
    ClearLog();
    ASSERT_EQ(usSCOT_Resultat(num_, resultat), 0);
    ASSERT_EQ(Commands(), std::vector<sim::Bytes>{kResultat});
    const sim::Bytes& reponse = card_->Log()[0].response;
    EXPECT_EQ(sim::Bytes(resultat, resultat + 8), sim::Bytes(reponse.begin(), reponse.begin() + 8));
}

// Before any signature the result command answers a fixed block built from the mask; after one it
// answers the signature's 8 bytes instead.
TEST_F(SignatureTest, TheResultCommandGivesTheMaskTypeUntilASignatureIsMade)
{
    ASSERT_EQ(InsertAndStart(MakePatchedCard(Orvane1Image())) & 0xFF, 0);
    uint8_t resultat[8] = {};
    ASSERT_EQ(usSCOT_Resultat(num_, resultat), 0);
    EXPECT_EQ(sim::Bytes(resultat, resultat + 8), HexBytes("00 00 21 20 00 00 0D 00")) << "mask word + 8, version 13";
    const sim::Bytes donnees = Donnees(16);
    uint8_t signature[8] = {};
    uint8_t nombre = 0;
    ASSERT_EQ(usV1_Signature(num_, donnees.data(), 16, signature, &nombre), 0);
    ASSERT_EQ(usSCOT_Resultat(num_, resultat), 0);
    EXPECT_EQ(sim::Bytes(resultat, resultat + 8), sim::Bytes(signature, signature + 8));
    // Guards against the equality above holding only because both reads still gave the mask block.
    EXPECT_NE(sim::Bytes(resultat, resultat + 8), HexBytes("00 00 21 20 00 00 0D 00"));
}

// Each case forces one status word before a certification and checks the code derived from it:
// 6A81 gives 0x0800, 6700 and 9001 give 32, 9010 gives 0.
TEST_F(SignatureTest, ACardStatusIsJudged)
{
    struct Cas {
        uint16_t sw;
        uint16_t code;
    };
    const Cas cas[] = {{0x6A81, 0x0800}, {0x6700, 32}, {0x9001, 32}, {0x9010, 0}};
    ASSERT_EQ(InsertAndStart(MakePatchedCard(ImageScot())) & 0xFF, 0);
    // All-zero input and a zero third argument: only the forced status word is meant to change the
    // outcome.
    const uint8_t entree[6] = {};
    for (const Cas& c : cas) {
        card_->ForceStatusWordOnce(c.sw);
        EXPECT_EQ(usSCOT_Certificat(num_, entree, 0), c.code) << std::hex << c.sw;
    }
}

} // namespace
} // namespace catest
