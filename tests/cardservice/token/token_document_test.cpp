// The token documents: golden documents byte for byte, the derived values, escaping, and
// the refusals (short cryptogram, oversize document).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardservice/token/token_document.h"
#include "tests/cardservice/token/forwarded_lines.h"
#include "tests/cardservice/token/token_input_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/token_decoder/token_decoder.h"

namespace {

// A missing or empty golden file is reported here, and the empty text also makes the caller's
// comparison fail.
std::string Golden(const std::string& name)
{
    const std::string text = testsupport::ReadFile(std::string(TOKEN_GOLDEN_DIR) + "/" + name);
    EXPECT_FALSE(text.empty()) << name;
    return text;
}

// Builds the full token into an 8,000-byte buffer that starts dirty.
std::string Full(const DonneesJeton& data, LibKarvoErrorCode expected = 0)
{
    // The 'Z' fill shows any byte the generator leaves unwritten; the returned string stops at the
    // first NUL.
    std::vector<char> out(kTailleJeton, 'Z');
    EXPECT_EQ(GenererJeton(nullptr, data, out.data()), expected);
    return out.data();
}

// The document as the server reads it.
token_decoder::Token Parsed(const std::string& document)
{
    token_decoder::Token token;
    std::string why;
    // The token is returned even when parsing fails; the failure is reported with the reason and
    // the whole document.
    EXPECT_TRUE(token_decoder::ParseDocument(document, token, why)) << why << "\n" << document;
    return token;
}

TEST(TokenDocument, GoldenDocuments)
{
    const DonneesJeton generation2 = ExampleGeneration2();
    // Generation 1 is derived from the example: type 1, key flag 0, and an 8-byte cryptogram,
    // which is the shortest that flag 0 accepts.
    DonneesJeton generation1 = generation2;
    generation1.typeCarte = 1;
    generation1.cleGeneration2 = 0;
    SetText(generation1.nomCleMere, "SIG-AMO");
    generation1.longueurCryptogramme = 8;
    DonneesJeton sansCps = generation2;
    sansCps.masque = MASK_SANS_CPS;

    const struct {
        const char* golden;
        // A reference to the locals above, which outlive the loop.
        const DonneesJeton& data;
    } cases[] = {
        {"generation2_cps.xml", generation2},
        {"generation1_cps.xml", generation1},
        {"generation2_sans_cps.xml", sansCps},
    };
    for (const auto& c : cases) {
        const std::string document = Full(c.data);
        EXPECT_EQ(document, Golden(c.golden)) << c.golden;
        // The parsed token is discarded; the call only checks that the server can read the golden
        // document.
        Parsed(document);
    }
}

TEST(TokenDocument, GoldenReducedDocument)
{
    // RecordingContext empties the record, so only this call's lines are compared.
    const auto context = RecordingContext();
    std::vector<char> out(kTailleJeton, 'Z');
    EXPECT_EQ(GenererJetonReduit(context.get(), ExampleGeneration2(), out.data()), 0);
    EXPECT_EQ(std::string(out.data()), Golden("reduced.xml"));
    EXPECT_TRUE(Parsed(out.data()).reduced);
    // The exit line is forwarded at priority 700 with the result as four hexadecimal digits.
    EXPECT_EQ(ForwardedLines(), (std::vector<ForwardedLine>{{700, "LIBKARVO", "<== GenererJetonReduit (0000)"}}));
}

TEST(TokenDocument, TracesItsExitLineAndNeverTheDocument)
{
    const auto context = RecordingContext();
    std::vector<char> out(kTailleJeton);
    EXPECT_EQ(GenererJeton(context.get(), ExampleGeneration2(), out.data()), 0);
    // Only the exit line is forwarded: no line carries the document.
    EXPECT_EQ(ForwardedLines(), (std::vector<ForwardedLine>{{700, "LIBKARVO", "<== GenererJeton (0000)"}}));
}

TEST(TokenDocument, CardBlockByCardType)
{
    const struct {
        std::uint16_t typeCarte;
        std::uint8_t flag;
        const char* expected;
    } cases[] = {
        {1, 0, "<typeMasque value='0D'/><nature value='R'/><typeCarteOrvane value='1'/>"},
        {2, 0, "<typeMasque value='0E'/><nature value='R'/><typeCarteOrvane value='1'/>"},
        {3, 0, "<typeMasque value='0D'/><nature value='R'/><typeCarteOrvane value='2'/>"},
        {7, 0, "<typeMasque value='00'/><nature value='R'/><typeCarteOrvane value='0'/>"},
    };
    for (const auto& c : cases) {
        DonneesJeton data = ExampleGeneration2();
        data.typeCarte = c.typeCarte;
        // Every case uses key flag 0 with the example's 16-byte cryptogram, so the expected
        // certificate is its first 8 bytes.
        data.cleGeneration2 = c.flag;
        const std::string document = Full(data);
        EXPECT_NE(document.find(c.expected), std::string::npos) << c.typeCarte;
        // The expected mode is '2' for type 3, '0' for type 7 and '1' for any other type.
        const char mode = c.typeCarte == 3 ? '2' : c.typeCarte == 7 ? '0' : '1';
        EXPECT_NE(document.find(std::string("<modeUseSecure value='") + mode + "'/>"), std::string::npos)
            << c.typeCarte;
        // nomCleMere is expected only for card type 3.
        EXPECT_EQ(document.find("nomCleMere") != std::string::npos, c.typeCarte == 3) << c.typeCarte;
        // The certificate's length follows the key flag, not the generation.
        EXPECT_NE(document.find("<certificat value='0011223344556677'/>"), std::string::npos) << c.typeCarte;
    }
}

TEST(TokenDocument, NumbersAreWrittenWithTheirWidths)
{
    DonneesJeton data = ExampleGeneration2();
    // 0x12 is expected as four hexadecimal digits, "0012", while numEncarteur is written in
    // decimal.
    data.numApplication = 0x12;
    data.numEncarteur = 12345;
    const std::string document = Full(data);
    EXPECT_NE(document.find("<numApplication value='0012'/><numEncarteur value='12345'/>"), std::string::npos);
    // A date with impossible values is still expected as twelve digits.
    data.beneficiaires[0].dateNaissance = {63, 63, 0}; // a date never read
    EXPECT_NE(Full(data).find("<dateNaissance value='000063630000'/>"), std::string::npos);
}

TEST(TokenDocument, EmptyValuesStayEmptyForTheInsuredAndReadNullForABeneficiary)
{
    DonneesJeton data = ExampleGeneration2();
    // Empty insured texts stay '' and the NIR key is left empty too. The insured's empty
    // nomPatronymique, and the beneficiary's empty prenom and nirCertifie, read 'null' in a
    // beneficiary block.
    SetText(data.nir, "");
    SetText(data.codeRegime, "");
    SetText(data.nomPatronymique, "");
    SetText(data.beneficiaires[1].prenom, "");
    const std::string document = Full(data);
    EXPECT_NE(document.find("<nir value=''/><cleNIR value=''/><codeRegime value=''/>"), std::string::npos);
    EXPECT_NE(document.find("<infos_beneficiaire nirCertifie='null'><nom value='DUPONT'/><nomPatronymique "
                            "value='null'/><prenom value='null'/><cleNirCertifie value='null'/>"),
              std::string::npos);
}

// Card texts may hold the markup characters (the card's alphabet has the apostrophe):
// every value is escaped, and the server reads it back unchanged.
TEST(TokenDocument, ValuesAreEscapedAndReadBackUnchanged)
{
    DonneesJeton data = ExampleGeneration2();
    SetText(data.beneficiaires[0].nom, "D'ARTAGNAN");
    SetText(data.beneficiaires[1].nom, "L&C <\"X\">");
    // The literal is split so that \xC9 ends there and the A is not read into the hexadecimal
    // escape; the byte 0xC9 must survive the round trip.
    SetText(data.beneficiaires[1].prenom, "L\xC9"
                                          "A");
    SetText(data.nomPatronymique, "O'NEIL");
    SetText(data.nomCleMere, "K'<1>");
    const std::string document = Full(data);
    EXPECT_NE(document.find("<nom value='D&apos;ARTAGNAN'/>"), std::string::npos);
    EXPECT_NE(document.find("<nom value='L&amp;C &lt;&quot;X&quot;&gt;'/>"), std::string::npos);
    const token_decoder::Token token = Parsed(document);
    // Find takes the block name and its index, so index 1 is the second beneficiary.
    EXPECT_EQ(*token.Find("infos_beneficiaire", 0)->Value("nom"), "D'ARTAGNAN");
    EXPECT_EQ(*token.Find("infos_beneficiaire", 1)->Value("nom"), "L&C <\"X\">");
    EXPECT_EQ(*token.Find("infos_beneficiaire", 1)->Value("prenom"), "L\xC9"
                                                                     "A");
    EXPECT_EQ(*token.Find("infos_beneficiaire", 1)->Value("nomPatronymique"), "O'NEIL");
    EXPECT_EQ(*token.Find("infos_carte_orvane")->Value("nomCleMere"), "K'<1>");
}

TEST(TokenDocument, AZeroCharacterGivesAnEmptyValueNeverANul)
{
    DonneesJeton data = ExampleGeneration2();
    // Zero characters must give '' and not end the document early. ends_with checks that Full,
    // which stops at the first NUL, saw the whole document.
    data.beneficiaires[0].rang = '\0';
    data.beneficiaires[0].qualite = '\0';
    data.natureCarte = 0;
    const std::string document = Full(data);
    EXPECT_NE(document.find("<rang value=''/><qualite value=''/>"), std::string::npos);
    EXPECT_NE(document.find("<nature value=''/>"), std::string::npos);
    EXPECT_TRUE(document.ends_with("</jeton>"));
    Parsed(document);
}

TEST(TokenDocument, ACryptogramShorterThanTheCertificateIsRefused)
{
    const struct {
        std::uint8_t flag;
        std::uint16_t length;
        LibKarvoErrorCode expected;
    } cases[] = {{0, 7, 263}, {0, 8, 0}, {1, 15, 263}, {1, 16, 0}, {0, 257, 263}};
    for (const auto& c : cases) {
        DonneesJeton data = ExampleGeneration2();
        data.cleGeneration2 = c.flag;
        data.longueurCryptogramme = c.length;
        const auto context = RecordingContext();
        std::vector<char> out(kTailleJeton, 'Z');
        EXPECT_EQ(GenererJeton(context.get(), data, out.data()), c.expected) << c.length;
        if (c.expected != 0) {
            // A refusal must leave an empty string in place of the dirty buffer.
            EXPECT_EQ(out[0], '\0') << c.length;
            EXPECT_EQ(ForwardedLines().back().line, "<== GenererJeton (0107)");
        }
    }
}

// Nineteen beneficiaries whose every text is made of '&' pass 7,999 characters once
// escaped: refused, never cut.
TEST(TokenDocument, ADocumentPastItsBufferIsRefusedNotCut)
{
    DonneesJeton data = ExampleGeneration2();
    data.nbBeneficiaires = 19;
    SetText(data.nomPatronymique, std::string(27, '&'));
    for (BeneficiaireJeton& b : data.beneficiaires)
        b = Beneficiaire(std::string(15, '&'), std::string(25, '&'), "", {1, 1, 2000}, '1', '0');
    const auto context = RecordingContext();
    std::vector<char> out(kTailleJeton, 'Z');
    // 265 appears in the exit line as 0x0109.
    EXPECT_EQ(GenererJeton(context.get(), data, out.data()), 265);
    EXPECT_EQ(std::string(out.data()), "");
    EXPECT_EQ(ForwardedLines().back().line, "<== GenererJeton (0109)");

    // The largest document of plain card texts fits.
    for (BeneficiaireJeton& b : data.beneficiaires)
        b = Beneficiaire(std::string(15, 'P'), std::string(25, 'N'), "1850512345678", {1, 1, 2000}, '1', '0');
    SetText(data.nomPatronymique, std::string(27, 'N'));
    SetText(data.nomCleMere, std::string(99, 'K'));
    // With the same 19 beneficiaries and texts that need no escaping, the document is expected to
    // be built and parsed whole.
    const std::string document = Full(data);
    EXPECT_EQ(Parsed(document).Count("infos_beneficiaire"), 19u);
    EXPECT_LT(document.size(), 7999u);
}

TEST(TokenDocument, NoMoreThanNineteenBeneficiariesAndNoTextPastItsField)
{
    DonneesJeton data = ExampleGeneration2();
    // 40 beneficiaries are asked for, but only 19 blocks are expected.
    data.nbBeneficiaires = 40;
    // Texts that fill their fields with no terminator.
    std::memset(data.nir, '1', sizeof data.nir);
    std::memset(data.noSerie, 'S', sizeof data.noSerie);
    std::memset(data.nomPatronymique, 'N', sizeof data.nomPatronymique);
    std::memset(data.nomCleMere, 'K', sizeof data.nomCleMere);
    for (BeneficiaireJeton& b : data.beneficiaires) {
        std::memset(b.nom, 'M', sizeof b.nom);
        std::memset(b.prenom, 'P', sizeof b.prenom);
        std::memset(b.nirCertifie, '2', sizeof b.nirCertifie);
    }
    const std::string document = Full(data);
    std::size_t count = 0;
    // at is moved one past each match, so one block is never counted twice.
    for (std::size_t at = 0; (at = document.find("<infos_beneficiaire ", at)) != std::string::npos; ++at) ++count;
    EXPECT_EQ(count, 19u);
    // The expected lengths (13, 21 and 26 characters) bound how far each unterminated field is
    // read.
    EXPECT_NE(document.find("<nir value='1111111111111'/>"), std::string::npos);
    EXPECT_NE(document.find("<noSerie value='" + std::string(21, 'S') + "'/>"), std::string::npos);
    EXPECT_NE(document.find("<nom value='" + std::string(26, 'M') + "'/>"), std::string::npos);
    EXPECT_NE(document.find("nirCertifie='2222222222222'"), std::string::npos);
}

} // namespace
