// The CPS data checks: validity dates, card type, couples and invoicing identifiers,
// PIN tries in the state word.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cardservice/nolt/cps_data/cps_controles.h"
#include "tests/cardservice/nolt/cps_data/cps_record_builder.h"
#include "tests/cardservice/support/nolt_trace_capture.h"

namespace {

using cpsdatatest::AujourdHui;
using cpsdatatest::Champ;
using cpsdatatest::EnregistrementCPS;

// ---------------------------------------------------------------- validity

struct CasValidite {
    const char* nom;
    char nature;
    const char* debut; // E3 83 as the record holds it: year, month, day
    const char* fin;   // E3 84
    NOLT_ERROR attendu;
};

class Validite : public ::testing::TestWithParam<CasValidite> {};

// SCPS_Validite() refuses a real card outside its validity period on today's date
// (2024-06-15 here) and lets any other nature pass without looking at the dates.
TEST_P(Validite, JugeLaPeriodeDuneCarteReelle)
{
    const CasValidite& c = GetParam();
    AujourdHui aujourdhui(2024, 6, 15);
    InfoCarte info{};
    Champ(info.donneeE383, c.debut);
    Champ(info.finValidite, c.fin);
    EXPECT_EQ(SCPS_Validite(c.nature, &info), c.attendu);
}

INSTANTIATE_TEST_SUITE_P(
    Dates, Validite,
    ::testing::Values(CasValidite{"reelle_dans_sa_periode", 'R', "20200101", "20301231", NOLT_OK},
                      CasValidite{"reelle_finie_hier", 'R', "20200101", "20240614", NOLT_ERR_CPS_INVALIDE},
                      CasValidite{"test_finie_hier", 'T', "20200101", "20240614", NOLT_OK},
                      CasValidite{"test_sans_dates", 'T', "", "", NOLT_OK},
                      CasValidite{"reelle_commence_demain", 'R', "20240616", "20301231", NOLT_ERR_CPS_INVALIDE},
                      CasValidite{"reelle_finit_aujourdhui", 'R', "20200101", "20240615", NOLT_OK},
                      CasValidite{"reelle_commence_aujourdhui", 'R', "20240615", "20301231", NOLT_OK},
                      CasValidite{"reelle_finie_le_mois_dernier", 'R', "20200101", "20240531", NOLT_ERR_CPS_INVALIDE},
                      CasValidite{"reelle_commence_lan_prochain", 'R', "20250101", "20301231", NOLT_ERR_CPS_INVALIDE},
                      // A month above 12 counts as 12: June 2024 is before "month 13" of 2024.
                      CasValidite{"mois_de_fin_au_dela_de_12", 'R', "20200101", "20241301", NOLT_OK},
                      // A start day above 31 counts as 28: the 15th is before it.
                      CasValidite{"jour_de_debut_au_dela_de_31", 'R', "20240699", "20301231", NOLT_ERR_CPS_INVALIDE},
                      CasValidite{"reelle_sans_dates", 'R', "", "", NOLT_ERR_CPS_INVALIDE}),
    [](const ::testing::TestParamInfo<CasValidite>& info) { return std::string(info.param.nom); });

// A start day above 31 counts as the 28th: on the 28th the card is valid.
TEST(ValiditeDates, UnJourDeDebutAuDelaDe31CompteComme28)
{
    AujourdHui aujourdhui(2024, 6, 28);
    InfoCarte info{};
    Champ(info.donneeE383, "20240699");
    Champ(info.finValidite, "20301231");
    EXPECT_EQ(SCPS_Validite('R', &info), NOLT_OK);
}

// ---------------------------------------------------------------- card type

struct CasTypeCarte {
    const char* nom;
    std::uint16_t typeInfoGen;
    const char* suiteType; // IdentPS index 3: the second card-type byte in hex
    NOLT_ERROR attendu;
};

class TypeCarte : public ::testing::TestWithParam<CasTypeCarte> {};

// SCPS_ctrlTypeCarte() accepts the CPS types 8, 9, 10 whose second card-type byte is
// 00 or 40, and refuses every other combination (type 12 included).
TEST_P(TypeCarte, AccepteLesTypesEtFormesConnus)
{
    const CasTypeCarte& c = GetParam();
    InfoGen infoGen{};
    infoGen.typeCarte = c.typeInfoGen;
    IdentPS ident{};
    Champ(ident.typeCarte, "00");
    Champ(ident.donneeE680, c.suiteType);
    EXPECT_EQ(SCPS_ctrlTypeCarte(&infoGen, &ident), c.attendu);
}

INSTANTIATE_TEST_SUITE_P(Types, TypeCarte,
                         ::testing::Values(CasTypeCarte{"type8_00", 8, "00", NOLT_OK},
                                           CasTypeCarte{"type9_40", 9, "40", NOLT_OK},
                                           CasTypeCarte{"type10_00", 10, "00", NOLT_OK},
                                           CasTypeCarte{"type12_refuse", 12, "00", NOLT_ERR_CPS_INVALIDE},
                                           CasTypeCarte{"type7_refuse", 7, "00", NOLT_ERR_CPS_INVALIDE},
                                           CasTypeCarte{"suite01_refusee", 8, "01", NOLT_ERR_CPS_INVALIDE},
                                           CasTypeCarte{"suiteC0_refusee", 8, "C0", NOLT_ERR_CPS_INVALIDE},
                                           CasTypeCarte{"suite80_refusee", 10, "80", NOLT_ERR_CPS_INVALIDE}),
                         [](const ::testing::TestParamInfo<CasTypeCarte>& info) {
                             return std::string(info.param.nom);
                         });

// ---------------------------------------------------------------- invoicing identifier

struct CasIdentifiant {
    const char* nom;
    const char* formeFact;      // SitFact index 4: where the identifier comes from
    const char* numeroFact;     // SitFact index 6 (form 2)
    const char* modeExe;        // SitExe index 4 (form 0: "04" takes the exercise number)
    const char* identifiantExe; // SitExe index 19 (form 1)
    const char* numeroExe;      // SitExe index 45 (form 0, mode 4)
    const char* typeIdNational; // IdentPS index 6 (form 0, otherwise)
    const char* idNational;     // IdentPS index 8
    NOLT_ERROR attendu;
    const char* identifiant;
};

class IdentifiantFacturation : public ::testing::TestWithParam<CasIdentifiant> {};

// SCPS_calcIdentPS() takes 9 characters from the source the invoicing situation names
// and rewrites the forms 0A-0F, 2A, 2B and 9A-9F.
TEST_P(IdentifiantFacturation, PrendLaSourceEtLaForme)
{
    const CasIdentifiant& c = GetParam();
    EnregistrementCPS r;
    SitExe& exe = r.AjouterSitExe("001");
    Champ(exe.donneeE880[0], c.modeExe);
    Champ(exe.identifiant, c.identifiantExe);
    Champ(exe.donneeE885, c.numeroExe);
    SitFact& fact = r.AjouterSitFact("001");
    Champ(fact.donneeA081Cle, c.formeFact);
    Champ(fact.donneeA081, c.numeroFact);
    Champ(r->identPS.typeIdNational, c.typeIdNational);
    Champ(r->identPS.idNational, c.idNational);

    char identifiant[11];
    std::memset(identifiant, 'X', sizeof identifiant);
    EXPECT_EQ(SCPS_calcIdentPS(identifiant, 0, 0, r.get()), c.attendu);
    EXPECT_STREQ(identifiant, c.identifiant);
}

INSTANTIATE_TEST_SUITE_P(
    Formes, IdentifiantFacturation,
    ::testing::Values(
        CasIdentifiant{"forme2_numero_facturation", "2", "123456789", "01", "", "", "0", "", NOLT_OK, "123456789"},
        CasIdentifiant{"forme2_2A_devient_2001", "2", "2A1234567", "01", "", "", "0", "", NOLT_OK, "200134567"},
        CasIdentifiant{"forme2_2B_devient_2002", "2", "2B9876543", "01", "", "", "0", "", NOLT_OK, "200276543"},
        CasIdentifiant{"forme2_9C_devient_97", "2", "9C1234567", "01", "", "", "0", "", NOLT_OK, "971234567"},
        CasIdentifiant{"forme2_0A_devient_00", "2", "0A1234567", "01", "", "", "0", "", NOLT_OK, "001234567"},
        CasIdentifiant{"forme2_1A_inchangee", "2", "1A1234567", "01", "", "", "0", "", NOLT_OK, "1A1234567"},
        CasIdentifiant{"forme2_9G_inchangee", "2", "9G1234567", "01", "", "", "0", "", NOLT_OK, "9G1234567"},
        CasIdentifiant{"forme1_identifiant_exercice", "1", "", "01", "0123456789ABCD", "", "0", "", NOLT_OK,
                       "012345678"},
        CasIdentifiant{"forme0_mode4_numero_exercice", "0", "", "04", "", "9F1234567", "8", "", NOLT_OK, "971234567"},
        CasIdentifiant{"forme0_identifiant_national", "0", "", "01", "", "", "0", "2A0012345678", NOLT_OK, "200112345"},
        CasIdentifiant{"forme0_identifiant_national_type_vide", "0", "", "01", "", "", "", "100012345", NOLT_OK,
                       "100012345"},
        // Type 8 (an RPPS number) cannot give an invoicing identifier: refused, no rewrite.
        CasIdentifiant{"forme0_type8_refuse", "0", "", "01", "", "", "8", "2A0012345678", NOLT_ERR_CPS_INVALIDE,
                       "2A0012345"},
        CasIdentifiant{"forme_vide_lit_0", "", "", "01", "", "", "0", "100012345", NOLT_OK, "100012345"},
        // A form that names no source gives an empty identifier, never old bytes.
        CasIdentifiant{"forme5_inconnue_vide", "5", "123456789", "01", "0123456789", "", "0", "100012345", NOLT_OK,
                       ""}),
    [](const ::testing::TestParamInfo<CasIdentifiant>& info) { return std::string(info.param.nom); });

// The rewrite of a form writes its DEBUG lines (the identifier before and after);
// entry and exit frame the call.
TEST(IdentifiantFacturationTraces, UneReecritureEstTraceeEnDebug)
{
    cstest::NoltTraceCapture traces;
    EnregistrementCPS r;
    r.AjouterSitExe("001");
    SitFact& fact = r.AjouterSitFact("001");
    Champ(fact.donneeA081Cle, "2");
    Champ(fact.donneeA081, "2A1234567");
    char identifiant[11] = {};
    ASSERT_EQ(SCPS_calcIdentPS(identifiant, 0, 0, r.get()), NOLT_OK);

    const std::vector<std::string> attendu = {
        "DEBUG    NOLT [SCPS_calcIdentPS] => IN",
        "DEBUG    NOLT Traitement de numero de facturation PS de la forme 2A",
        "DEBUG    NOLT numero de facturation PS avant traitement : 2A1234567",
        "DEBUG    NOLT numero de facturation PS apres traitement : 200134567",
        "DEBUG    NOLT [SCPS_calcIdentPS  code retour : 0x0] <= OUT",
    };
    EXPECT_EQ(traces.Lines(), attendu);
}

// ---------------------------------------------------------------- couples

// Exercise situations 1 and 2 with one invoicing situation numbered 2: one couple
// {2, exercise index 1, invoicing index 0}; the second slot stays zero.
TEST(Couples, UneSituationDeFacturationFaitUnCouple)
{
    EnregistrementCPS r;
    r.AjouterSitExe("001");
    r.AjouterSitExe("002");
    SitFact& fact = r.AjouterSitFact("002");
    Champ(fact.donneeA081Cle, "2");
    Champ(fact.donneeA081, "123456789");
    r.PreparerCouples();

    ASSERT_EQ(SCPS_calToutCouple(r.get()), NOLT_OK);
    ASSERT_EQ(r->nbCouples, 2);
    EXPECT_EQ(r->couples[0].numeroSituation, 2);
    EXPECT_EQ(r->couples[0].indexSitExe, 1);
    EXPECT_EQ(r->couples[0].indexSitFact, 0);
    EXPECT_STREQ(r->couples[0].identifiantFacturation, "123456789");
    const CoupleCPS zero{};
    EXPECT_EQ(std::memcmp(&r->couples[1], &zero, sizeof zero), 0);
}

// Each exercise situation takes the first invoicing situation of its number, in the
// order of the exercise situations.
TEST(Couples, AppariementParNumeroDansLordreDesSituationsDexercice)
{
    EnregistrementCPS r;
    r.AjouterSitExe("003");
    r.AjouterSitExe("001");
    for (const char* numero : {"001", "003", "003"}) {
        SitFact& fact = r.AjouterSitFact(numero);
        Champ(fact.donneeA081Cle, "2");
        Champ(fact.donneeA081, std::string("00000000") + numero[2]);
    }
    r.PreparerCouples();

    ASSERT_EQ(SCPS_calToutCouple(r.get()), NOLT_OK);
    EXPECT_EQ(r->couples[0].numeroSituation, 3);
    EXPECT_EQ(r->couples[0].indexSitExe, 0);
    EXPECT_EQ(r->couples[0].indexSitFact, 1);
    EXPECT_EQ(r->couples[1].numeroSituation, 1);
    EXPECT_EQ(r->couples[1].indexSitExe, 1);
    EXPECT_EQ(r->couples[1].indexSitFact, 0);
    EXPECT_EQ(r->couples[2].numeroSituation, 0);
}

// Without any invoicing situation every exercise situation up to the first numbered 0
// makes a couple without identifier.
TEST(Couples, SansSituationDeFacturationUnCoupleParSituationDexercice)
{
    EnregistrementCPS r;
    r.AjouterSitExe("001");
    r.AjouterSitExe("002");
    r.AjouterSitExe("000");
    r.AjouterSitExe("004");
    r.PreparerCouples();

    ASSERT_EQ(SCPS_calToutCouple(r.get()), NOLT_OK);
    EXPECT_EQ(r->couples[0].numeroSituation, 1);
    EXPECT_EQ(r->couples[1].numeroSituation, 2);
    EXPECT_EQ(r->couples[1].indexSitExe, 1);
    EXPECT_EQ(r->couples[1].indexSitFact, 0);
    EXPECT_STREQ(r->couples[1].identifiantFacturation, "");
    EXPECT_EQ(r->couples[2].numeroSituation, 0);
    EXPECT_EQ(r->couples[3].numeroSituation, 0);
}

struct CasCouplesRefuses {
    const char* nom;
    std::vector<const char*> exercices;
    std::vector<const char*> facturations;
};

class CouplesRefuses : public ::testing::TestWithParam<CasCouplesRefuses> {};

// SCPS_calToutCouple() answers 0xA004 when it finds no couple.
TEST_P(CouplesRefuses, AucunCoupleDonneA004)
{
    EnregistrementCPS r;
    for (const char* n : GetParam().exercices) r.AjouterSitExe(n);
    for (const char* n : GetParam().facturations) {
        SitFact& fact = r.AjouterSitFact(n);
        Champ(fact.donneeA081Cle, "2");
        Champ(fact.donneeA081, "123456789");
    }
    r.PreparerCouples();
    EXPECT_EQ(SCPS_calToutCouple(r.get()), NOLT_ERR_CPS_INVALIDE);
    EXPECT_EQ(r->couples[0].numeroSituation, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cas, CouplesRefuses,
    ::testing::Values(CasCouplesRefuses{"sans_situation_dexercice", {}, {"001"}},
                      CasCouplesRefuses{"aucun_numero_commun", {"001", "002"}, {"003"}},
                      // An invoicing situation numbered 0 ends the search.
                      CasCouplesRefuses{"recherche_arretee_au_numero_0", {"002"}, {"001", "000", "002"}},
                      CasCouplesRefuses{"premiere_situation_dexercice_numero_0", {"000", "001"}, {"001"}}),
    [](const ::testing::TestParamInfo<CasCouplesRefuses>& info) { return std::string(info.param.nom); });

// An identifier refused by SCPS_calcIdentPS() still fills its slot, and its code ends
// the scan.
TEST(Couples, UnIdentifiantRefuseTermineLaRecherche)
{
    EnregistrementCPS r;
    Champ(r->identPS.typeIdNational, "8");
    Champ(r->identPS.idNational, "10001234567");
    r.AjouterSitExe("001");
    r.AjouterSitExe("002");
    for (const char* numero : {"001", "002"}) {
        SitFact& fact = r.AjouterSitFact(numero);
        Champ(fact.donneeA081Cle, "0");
    }
    r.PreparerCouples();

    EXPECT_EQ(SCPS_calToutCouple(r.get()), NOLT_ERR_CPS_INVALIDE);
    EXPECT_EQ(r->couples[0].numeroSituation, 1);
    EXPECT_STREQ(r->couples[0].identifiantFacturation, "100012345");
    EXPECT_EQ(r->couples[1].numeroSituation, 0);
}

// ---------------------------------------------------------------- PIN tries

struct CasCompteur {
    std::uint8_t faux;
    std::uint16_t avant;
    std::uint16_t apres;
};

class CompteurCodePorteur : public ::testing::TestWithParam<CasCompteur> {};

// SCPS_majCntCP() writes the tries left into bits 4-5, clears bits 6-7, keeps the rest.
TEST_P(CompteurCodePorteur, EcritLesEssaisRestants)
{
    std::uint16_t etat = GetParam().avant;
    SCPS_majCntCP(GetParam().faux, &etat);
    EXPECT_EQ(etat, GetParam().apres);
}

INSTANTIATE_TEST_SUITE_P(Essais, CompteurCodePorteur,
                         ::testing::Values(CasCompteur{0, 0xAF00, 0xAF30}, CasCompteur{1, 0xAF30, 0xAF20},
                                           CasCompteur{2, 0x0004, 0x0014}, CasCompteur{3, 0xAF3C, 0xAF0C},
                                           CasCompteur{0, 0x00C8, 0x0038}));

} // namespace
