// The text export of a CPS read: a 95-byte header and 117 bytes per couple.
#include <string>

#include <gtest/gtest.h>

#include "cardservice/nolt/cps_data/cps_controles.h"
#include "cardservice/nolt/cps_data/cps_export.h"
#include "tests/cardservice/nolt/cps_data/cps_record_builder.h"
#include "tests/cardservice/support/nolt_trace_capture.h"

namespace {

using cpsdatatest::Champ;
using cpsdatatest::EnregistrementCPS;

std::string Blancs(std::size_t n)
{
    return std::string(n, ' ');
}
// `texte` then blanks to `largeur`.
std::string Cadre(const std::string& texte, std::size_t largeur)
{
    return texte + Blancs(largeur - texte.size());
}

// A card of identification type '0' with two exercise situations and their two
// invoicing situations.
void RemplirCarteDeuxCouples(EnregistrementCPS& r)
{
    const std::uint8_t serie[4] = {0x01, 0x23, 0x45, 0x67};
    std::memcpy(r->infoGen.numSerie, serie, 4);
    IdentPS& id = r->identPS;
    Champ(id.typeCarte, "00");
    Champ(id.donneeE680, "00");
    Champ(id.typeIdNational, "0");
    Champ(id.idNational, "10001234567");
    Champ(id.donneeE685, "DR");
    Champ(id.donneeE480, "01");
    Champ(id.prenoms[0], "JEAN");

    SitExe& e1 = r.AjouterSitExe("001");
    Champ(e1.donneeE880[0], "04");
    Champ(e1.donneeE880[1], "12");
    Champ(e1.typeIdentifiant, "345");
    Champ(e1.identifiantCle, "1");
    Champ(e1.identifiant, "0123456789ABCD");
    Champ(e1.donneeE885, "123456789");
    Champ(e1.raisonSociale, "CABINET MEDICAL");
    SitExe& e2 = r.AjouterSitExe("002");
    Champ(e2.donneeE880[0], "01");
    Champ(e2.donneeE880[1], "00");

    SitFact& f1 = r.AjouterSitFact("001");
    Champ(f1.donneeA081Cle, "2");
    Champ(f1.donneeA081, "2A1234567");
    Champ(f1.donneeA082Debut, "AB");
    Champ(f1.donneeA082Cle1, "C");
    Champ(f1.donneeA082Milieu, "DE");
    Champ(f1.donneeA082Cle2, "F");
    Champ(f1.donneeA083[0], "11");
    Champ(f1.donneeA083[1], "22");
    Champ(f1.donneeA083[2], "33");
    Champ(f1.donneeA084[0], "4");
    Champ(f1.donneeA084[1], "5");
    SitFact& f2 = r.AjouterSitFact("002");
    Champ(f2.donneeA081Cle, "0");
    Champ(f2.donneeA082Debut, "12");
    Champ(f2.donneeA082Cle1, "3");
    Champ(f2.donneeA082Milieu, "45");
    Champ(f2.donneeA082Cle2, "6");
    Champ(f2.donneeA084[0], "7");
    Champ(f2.donneeA084[1], "8");
    r.PreparerCouples();
    r.PreparerExport();
}

const std::string kEntete = std::string("R")           // nature
                            + "\x01\x23\x45\x67"       // serial number bytes
                            + "00"                     // card type
                            + "0"                      // identification type
                            + Cadre("10001234567", 30) // national identifier
                            + "5"                      // its key (type 0: index 16)
                            + "01"                     // E4 80
                            + Cadre("DR", 27)          // E6 85
                            + Cadre("JEAN", 27);       // first name

const std::string kBloc1 = std::string("\x01")             // situation number
                           + "04" + "0" + "12"             // E8 80
                           + "345"                         // identifier type
                           + "1"                           // identifier key
                           + "0123456789ABCD"              // identifier
                           + "8"                           // key 1: identifier character 8
                           + Cadre("CABINET MEDICAL", 40)  // company name
                           + "20013456" + "7"              // invoicing identifier (2A rewritten)
                           + "12345678" + Blancs(22)       // mode 4: its own invoicing number
                           + "9"                           // ... and its ninth character
                           + "C" + "AB" + "DE" + "0" + "F" // A0 82
                           + "123"                         // A0 83
                           + "45";                         // A0 84

const std::string kBloc2 = std::string("\x02") + "01" + "0" + "00" + "000" // no identifier type
                           + "0"                                           // no key
                           + Blancs(14)                                    // no identifier
                           + "0" + Blancs(40)                              // no company name
                           + "10001234" + "5"                              // the national identifier
                           + Blancs(30) + "0"                              // not mode 4
                           + "3" + "12" + "45" + "0" + "6" + "000"         // no A0 83
                           + "78";

std::string Export(const EnregistrementCPS& r, int taille)
{
    return std::string(reinterpret_cast<const char*>(r->texteExport), static_cast<std::size_t>(taille));
}

// A read with two couples exports 95 + 2 x 117 = 329 bytes, field by field.
TEST(ExportCPS, DeuxCouplesFont329Octets)
{
    ASSERT_EQ(kEntete.size(), 95u);
    ASSERT_EQ(kBloc1.size(), 117u);
    ASSERT_EQ(kBloc2.size(), 117u);
    EnregistrementCPS r;
    RemplirCarteDeuxCouples(r);
    ASSERT_EQ(SCPS_calToutCouple(r.get()), NOLT_OK);

    cstest::NoltTraceCapture traces;
    int taille = -1;
    ExportOILireCPS('R', r.get(), &taille);
    ASSERT_EQ(taille, 329);
    EXPECT_EQ(Export(r, taille), kEntete + kBloc1 + kBloc2);
    EXPECT_EQ(r->texteExport[329], 0) << "nothing written past the text";
    const std::vector<std::string> attendu = {"DEBUG    NOLT [ExportOILireCPS ] => IN",
                                              "DEBUG    NOLT [ExportOILireCPS] 329 caracteres <= OUT"};
    EXPECT_EQ(traces.Lines(), attendu);
}

// Without an invoicing situation the couples exist but the export is the header alone.
TEST(ExportCPS, SansSituationDeFacturationLenteteSeul)
{
    EnregistrementCPS r;
    RemplirCarteDeuxCouples(r);
    std::free(r->sitFact);
    r->sitFact = nullptr;
    r->nbSitFact = 0;
    ASSERT_EQ(SCPS_calToutCouple(r.get()), NOLT_OK);
    ASSERT_EQ(r->couples[0].numeroSituation, 1);

    int taille = -1;
    ExportOILireCPS('T', r.get(), &taille);
    ASSERT_EQ(taille, 95);
    EXPECT_EQ(Export(r, taille), "T" + kEntete.substr(1));
}

// Blocks stop at the first unused slot, and never exceed the smaller count.
TEST(ExportCPS, LesBlocsSarretentAuPremierCoupleVide)
{
    EnregistrementCPS r;
    RemplirCarteDeuxCouples(r);
    ASSERT_EQ(SCPS_calToutCouple(r.get()), NOLT_OK);
    r->couples[0].numeroSituation = 0;
    int taille = -1;
    ExportOILireCPS('R', r.get(), &taille);
    EXPECT_EQ(taille, 95);

    r->couples[0].numeroSituation = 1;
    r->nbSitFact = 1; // the smaller count bounds the blocks
    ExportOILireCPS('R', r.get(), &taille);
    EXPECT_EQ(taille, 95 + 117);
}

struct CasCle {
    const char* typeId;
    char cle;
};

class CleIdentifiantNational : public ::testing::TestWithParam<CasCle> {};

// Header byte 38 is the national identifier's key, whose place the type decides.
TEST_P(CleIdentifiantNational, ChoisieParLeType)
{
    EnregistrementCPS r;
    Champ(r->identPS.typeIdNational, GetParam().typeId);
    Champ(r->identPS.idNational, "ABCDEFGHIJKLMNOP"); // index 16 'I', 18 'K', 21 'N'
    r.PreparerExport();
    int taille = -1;
    ExportOILireCPS('R', r.get(), &taille);
    ASSERT_EQ(taille, 95);
    EXPECT_EQ(static_cast<char>(r->texteExport[38]), GetParam().cle);
}

INSTANTIATE_TEST_SUITE_P(Types, CleIdentifiantNational,
                         ::testing::Values(CasCle{"0", 'I'}, CasCle{"1", 'I'}, CasCle{"3", 'I'}, CasCle{"4", 'I'},
                                           CasCle{"2", 'K'}, CasCle{"5", 'N'}, CasCle{"8", '0'}, CasCle{"", '0'}));

// A text field longer than its width is cut at the width (an identifier of 15 digits
// without NUL in a 14-wide field), and the next field follows at its offset.
TEST(ExportCPS, UnTexteSansFinEstCoupeALaLargeur)
{
    EnregistrementCPS r;
    RemplirCarteDeuxCouples(r);
    std::memset(r->sitExe[0].identifiant, '7', sizeof r->sitExe[0].identifiant); // 15 characters, no NUL
    ASSERT_EQ(SCPS_calToutCouple(r.get()), NOLT_OK);
    int taille = -1;
    ExportOILireCPS('R', r.get(), &taille);
    ASSERT_EQ(taille, 329);
    const std::string bloc = Export(r, taille).substr(95, 117);
    EXPECT_EQ(bloc.substr(10, 14), std::string(14, '7'));
    EXPECT_EQ(bloc.substr(25, 15), "CABINET MEDICAL");
}

// Without an export buffer nothing is written and the size is 0.
TEST(ExportCPS, SansTamponRienNestEcrit)
{
    EnregistrementCPS r;
    int taille = -1;
    ExportOILireCPS('R', r.get(), &taille);
    EXPECT_EQ(taille, 0);
}

} // namespace
