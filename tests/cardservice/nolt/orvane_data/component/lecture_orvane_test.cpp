// Reading an Orvane card's zones into the card data record, over simulated cards of
// both generations through the fake PC/SC.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardservice/nolt/orvane_data/acces_carte.h"
#include "tests/cardservice/nolt/orvane_data/component/cartes_orvane.h"
#include "tests/cardservice/nolt/orvane_data/component/orvane_read_fixture.h"

namespace cstest {
namespace {

const std::string kNonLue = "63/63/0";

std::vector<std::string> Attendu()
{
    const std::string amcVide = "||||" + kNonLue + "|" + kNonLue + "||||| |";
    const std::string mutuelleVide = "|" + kNonLue + "|" + kNonLue + "| ||";
    const std::string etmVide = "15 " + kNonLue + " " + kNonLue;
    return {
        "nbBeneficiaires=3",
        "nir=1750575123456",
        "codeRegime=01",
        "chiffreFamille=1",
        "caisseGestionnaire=751",
        "centreGestionnaire=0123",
        "dateFamille=1/1/2024",
        "indicateursFamille=100000000000000000000000000000000000000000000000000000000001",
        "indicateurFamille61=1",
        "codeFamilleAlpha=A",
        "codeEtm=03",
        "dateEtm1=1/1/2020",
        "dateEtm2=1/1/2021",
        "dateEtm3=1/1/2022",
        "at0.numero=031234567",
        "at0.code=31",
        "at0.suffixe=123456789",
        "at1.numero=",
        "at1.code=A1",
        "at1.suffixe=123456789",
        "at2.numero=123456789",
        "at2.code=B2",
        "at2.suffixe=987654321",
        "codeAmof=01",
        "dateDebutAmof=1/1/2024",
        "dateFinAmof=31/12/2099",
        "nomPatronymique=MARTIN",
        "adresse=12 RUE DES LILAS\nBATIMENT C\n\n75011 PARIS\nFRANCE",
        "rufFamille=RUF FAMILLE" + std::string(44, ' '),
        "rufAdminCarte=ADM X",
        "signOp=1010101010101010101010101010101010101010101010101010101",
        "chiffreSignOp=3",
        "dateSignOp=15/1/2024",
        "dateAdminCarte=31/12/2099",
        "codeAdminCarte=1",
        "texteAdminCarte=CARTE DE TEST",
        "versionMapping=1",
        "versionMappingSuite=000",
        // The insured.
        "b0.indicateurs=10 0000",
        "b0.codeEtmBeneficiaire=04",
        "b0.dateNaissance=12/5/1975",
        "b0.rangQualite=10",
        "b0.dateIdentite1=1/1/2024",
        "b0.dateIdentite2=1/1/2020",
        "b0.dateIdentite3=1/1/2021",
        "b0.dateIdentite4=1/1/2022",
        "b0.prenom=PIERRE",
        "b0.nom=MARTIN",
        "b0.indicateursMutuelle=10000000",
        "b0.droitsMutuelle=11000000000000000000000000000000000000000000000001",
        "b0.numeroMutuelle=12345678",
        "b0.dateMutuelle=0/6/2025",
        "b0.etm0=03 1/1/2020 31/12/2030",
        "b0.etm1=15 0/0/0 0/0/0",
        "b0.nirCertifie=1750575123456",
        "b0.dateNirCertifie=1/1/2020",
        "b0.amc=0123456789|ORGANISME AMC|REF12345|01|1/1/2024|31/12/2030|AB|X12|COUVERTURE|1| |COMPLEMENT",
        "b0.mutuelleComplementaire=01|1/1/2024|31/12/2030| |MUTUELLE TEST|X",
        "b0.codeAmob=01",
        "b0.dateDebutAmob=1/1/2024",
        "b0.dateFinAmob=31/12/2099",
        "b0.rufAmo=1|RUF AMO",
        "b0.rufAmc=RUF AMC",
        // The first other beneficiary: an apostrophe in the name, an AMOB zone.
        "b1.indicateurs=10 0000",
        "b1.codeEtmBeneficiaire=15",
        "b1.dateNaissance=3/2/2010",
        "b1.rangQualite=16",
        "b1.dateIdentite1=1/1/2024",
        "b1.dateIdentite2=0/0/0",
        "b1.dateIdentite3=0/0/0",
        "b1.dateIdentite4=0/0/0",
        "b1.prenom=CHARLES",
        "b1.nom=D'ARTAGNAN",
        "b1.indicateursMutuelle=",
        "b1.droitsMutuelle=",
        "b1.numeroMutuelle=",
        "b1.dateMutuelle=" + kNonLue,
        "b1.etm0=" + etmVide,
        "b1.etm1=" + etmVide,
        "b1.nirCertifie=",
        "b1.dateNirCertifie=" + kNonLue,
        "b1.amc=" + amcVide,
        "b1.mutuelleComplementaire=" + mutuelleVide,
        "b1.codeAmob=01",
        "b1.dateDebutAmob=1/1/2024",
        "b1.dateFinAmob=31/12/2099",
        "b1.rufAmo=|",
        "b1.rufAmc=",
        // The second: a hyphen in the name, a certified NIR.
        "b2.indicateurs=10 0000",
        "b2.codeEtmBeneficiaire=15",
        "b2.dateNaissance=17/9/2012",
        "b2.rangQualite=26",
        "b2.dateIdentite1=1/1/2024",
        "b2.dateIdentite2=0/0/0",
        "b2.dateIdentite3=0/0/0",
        "b2.dateIdentite4=0/0/0",
        "b2.prenom=LEA",
        "b2.nom=MARTIN-DUVAL",
        "b2.indicateursMutuelle=",
        "b2.droitsMutuelle=",
        "b2.numeroMutuelle=",
        "b2.dateMutuelle=" + kNonLue,
        "b2.etm0=" + etmVide,
        "b2.etm1=" + etmVide,
        "b2.nirCertifie=2120975123789",
        "b2.dateNirCertifie=1/1/2020",
        "b2.amc=" + amcVide,
        "b2.mutuelleComplementaire=" + mutuelleVide,
        "b2.codeAmob=",
        "b2.dateDebutAmob=" + kNonLue,
        "b2.dateFinAmob=" + kNonLue,
        "b2.rufAmo=|",
        "b2.rufAmc=",
    };
}

class LectureOrvaneGolden : public OrvaneReadTest, public ::testing::WithParamInterface<const char*> {};

// One card, written on either generation, gives the same whole record.
TEST_P(LectureOrvaneGolden, ReadsTheWholeRecord)
{
    Insert(sim::OrvaneImage(GetParam(), CarteComplete()));
    ASSERT_EQ(Read(), 0);
    EXPECT_EQ(type_, std::string(GetParam()) == "orvane1.card" ? kTypeOrvane1 : kTypeOrvane2);
    EXPECT_EQ(DumpRecord(*donnees_), Attendu());
    EXPECT_EQ(position_, 5u) << "the full form builds no message";
}

INSTANTIATE_TEST_SUITE_P(Generations, LectureOrvaneGolden, ::testing::Values("orvane1.card", "orvane2-r.card"),
                         [](const auto& info) {
                             return std::string(info.param) == "orvane1.card" ? "orvane1" : "orvane2";
                         });

} // namespace
} // namespace cstest
