// The checks of the Orvane card data record: the three that reject the card, with
// their traces, and the cleaning checks (input group -> kept or cleared).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "cardservice/nolt/orvane_data/controles_orvane.h"
#include "cardservice/nolt/orvane_data/masquage_donnees.h"
#include "tests/cardservice/support/nolt_trace_capture.h"

namespace {

// The all-zero date these cases treat as absent.
constexpr DateOrvane kAbsente{0, 0, 0};

// Zeroes a record, then masks it with the generation-1 form. Every field a test does not set keeps
// the masked value, for example ETM codes "15" and several dates 63/63/0.
std::unique_ptr<DonneesCarteOrvane> NouvelleCarte()
{
    auto d = std::make_unique<DonneesCarteOrvane>();
    std::memset(d.get(), 0, sizeof *d);
    masquerDonneesOrvane(d.get(), kFormeOrvane1);
    return d;
}

// Clears the whole array, then copies at most N - 1 characters, so the field always ends in a NUL.
// With char[3], "0123" is stored as "01".
template <size_t N>
void Ecrit(char (&champ)[N], const char* texte)
{
    std::memset(champ, 0, N);
    std::memcpy(champ, texte, std::min(N - 1, std::strlen(texte)));
}

// Field by field, since DateOrvane is compared without an equality operator here.
bool Egales(const DateOrvane& a, const DateOrvane& b)
{
    return a.jour == b.jour && a.mois == b.mois && a.annee == b.annee;
}

// --- ControleFamille ---------------------------------------------------------------

struct CasFamille {
    const char* nom;
    const char* regime;
    char chiffre;
    const char* caisse;
    const char* centre;
    DateOrvane date;
    int resultat;
};

class ControleFamilleTest : public ::testing::TestWithParam<CasFamille> {};

// Each case sets the five family fields and expects either 0 or the rejecting code 20.
TEST_P(ControleFamilleTest, DigitsAndADateAbsentOrValid)
{
    auto d = NouvelleCarte();
    Ecrit(d->codeRegime, GetParam().regime);
    d->chiffreFamille = GetParam().chiffre;
    Ecrit(d->caisseGestionnaire, GetParam().caisse);
    Ecrit(d->centreGestionnaire, GetParam().centre);
    d->dateFamille = GetParam().date;
    EXPECT_EQ(ControleFamille(d.get()), GetParam().resultat);
}

// An absent date passes, but 31 April is rejected. Any non-digit, whether '?', a letter or a
// trailing blank, in the regime, digit, caisse or centre fields rejects the card.
INSTANTIATE_TEST_SUITE_P(Cas, ControleFamilleTest,
                         ::testing::Values(CasFamille{"ordinaire", "01", '1', "751", "0123", {1, 1, 2024}, 0},
                                           CasFamille{"date_absente", "01", '1', "751", "0123", kAbsente, 0},
                                           CasFamille{"date_invalide", "01", '1', "751", "0123", {31, 4, 2024}, 20},
                                           CasFamille{"regime_inconnu", "0?", '1', "751", "0123", {1, 1, 2024}, 20},
                                           CasFamille{"chiffre_lettre", "01", 'A', "751", "0123", {1, 1, 2024}, 20},
                                           CasFamille{"caisse_lettre", "01", '1', "7B1", "0123", {1, 1, 2024}, 20},
                                           CasFamille{"centre_blanc", "01", '1', "751", "012 ", {1, 1, 2024}, 20}),
                         [](const auto& info) { return std::string(info.param.nom); });

// --- ControleAdminCarte ------------------------------------------------------------

TEST(ControleAdminCarte, TodayPassesYesterdayRejectsAnInvalidDateIsClearedAndPasses)
{
    // The check uses today only through its argument. A date equal to today passes and the day
    // before returns 20. An absent date passes, and an impossible date is reset to absent and then
    // passes.
    const DateOrvane aujourdhui{15, 6, 2026};
    auto d = NouvelleCarte();
    d->dateAdminCarte = {15, 6, 2026};
    EXPECT_EQ(ControleAdminCarte(d.get(), aujourdhui), 0);
    d->dateAdminCarte = {14, 6, 2026};
    EXPECT_EQ(ControleAdminCarte(d.get(), aujourdhui), 20);
    d->dateAdminCarte = kAbsente;
    EXPECT_EQ(ControleAdminCarte(d.get(), aujourdhui), 0);
    d->dateAdminCarte = {31, 4, 2020};
    EXPECT_EQ(ControleAdminCarte(d.get(), aujourdhui), 0);
    EXPECT_TRUE(Egales(d->dateAdminCarte, kAbsente));
}

// --- ControleIdentite --------------------------------------------------------------

struct CasIdentite {
    const char* nom;
    DateOrvane naissance;
    char rang;
    char qualite;
    DateOrvane identite1;
    int resultat;
    std::vector<std::string> traces;
};

class ControleIdentiteTest : public ::testing::TestWithParam<CasIdentite> {};

// The trace list is compared in full and in order, so an extra trace also fails the case.
TEST_P(ControleIdentiteTest, RejectsWithItsTraces)
{
    cstest::NoltTraceCapture traces;
    auto d = NouvelleCarte();
    // Index 2 is checked, and the expected traces carry that index in their text ("sur 2").
    DonneesBeneficiaire& b = d->beneficiaires[2];
    b.dateNaissance = GetParam().naissance;
    b.rang[0] = GetParam().rang;
    b.qualite[0] = GetParam().qualite;
    b.dateIdentite1 = GetParam().identite1;
    EXPECT_EQ(ControleIdentite(d.get(), 2), GetParam().resultat);
    EXPECT_EQ(traces.Messages(), GetParam().traces);
}

// An absent birth date produces two traces, while a day of zero produces only the birth-date one.
// Rang '0' is rejected and '9' accepted. The quality trace shows the rejected byte ('A' as 0x41).
// A first identity date with day zero returns 1, not 20, while an absent one passes.
INSTANTIATE_TEST_SUITE_P(
    Cas, ControleIdentiteTest,
    ::testing::Values(
        CasIdentite{"ordinaire", {12, 5, 1975}, '1', '0', {1, 1, 2024}, 0, {}},
        CasIdentite{"naissance_absente",
                    kAbsente,
                    '1',
                    '0',
                    {1, 1, 2024},
                    20,
                    {"Erreur date sur 2", "Erreur date naissance sur 2"}},
        CasIdentite{"naissance_jour_zero", {0, 5, 1985}, '1', '0', {1, 1, 2024}, 20, {"Erreur date naissance sur 2"}},
        CasIdentite{"rang_zero", {12, 5, 1975}, '0', '0', {1, 1, 2024}, 20, {"Erreur Rang g\xE9mellaire sur 2"}},
        CasIdentite{"rang_neuf", {12, 5, 1975}, '9', '6', {1, 1, 2024}, 0, {}},
        CasIdentite{
            "qualite_lettre", {12, 5, 1975}, '1', 'A', {1, 1, 2024}, 20, {"Erreur Qualit\xE9 sur 2 (valeur 0x41)"}},
        CasIdentite{"date_identite1_jour_zero", {12, 5, 1975}, '1', '0', {0, 1, 2024}, 1, {}},
        CasIdentite{"date_identite1_absente", {12, 5, 1975}, '1', '0', kAbsente, 0, {}}),
    [](const auto& info) { return std::string(info.param.nom); });

struct CasEtmIdentite {
    const char* nom;
    DateOrvane d2, d3, d4;
    const char* code;
};

class EtmIdentiteTest : public ::testing::TestWithParam<CasEtmIdentite> {};

// The beneficiary's ETM code stays while the second identity date is present and
// valid and the last present of the fourth and third is valid.
TEST_P(EtmIdentiteTest, KeepsOrClearsTheCode)
{
    auto d = NouvelleCarte();
    DonneesBeneficiaire& b = d->beneficiaires[0];
    b.dateNaissance = {12, 5, 1975};
    b.rang[0] = '1';
    b.qualite[0] = '0';
    // An absent first identity date passes ControleIdentite, so the outcome depends on the second
    // to fourth dates alone.
    b.dateIdentite1 = kAbsente;
    Ecrit(b.codeEtmBeneficiaire, "04");
    b.dateIdentite2 = GetParam().d2;
    b.dateIdentite3 = GetParam().d3;
    b.dateIdentite4 = GetParam().d4;
    EXPECT_EQ(ControleIdentite(d.get(), 0), 0);
    EXPECT_STREQ(b.codeEtmBeneficiaire, GetParam().code);
}

// In "troisieme_invalide_quatrieme_valide", the fourth date is present and valid, so the invalid
// third does not matter and "04" stays. Without the fourth, the third is the last present one and
// the code becomes "15".
INSTANTIATE_TEST_SUITE_P(
    Cas, EtmIdentiteTest,
    ::testing::Values(
        CasEtmIdentite{"toutes_valides", {1, 1, 2020}, {1, 1, 2021}, {1, 1, 2022}, "04"},
        CasEtmIdentite{"deuxieme_absente", kAbsente, {1, 1, 2021}, {1, 1, 2022}, "15"},
        CasEtmIdentite{"deuxieme_invalide", {31, 4, 2020}, kAbsente, kAbsente, "15"},
        CasEtmIdentite{"quatrieme_invalide", {1, 1, 2020}, {1, 1, 2021}, {30, 2, 2022}, "15"},
        CasEtmIdentite{"troisieme_invalide_quatrieme_valide", {1, 1, 2020}, {30, 2, 2021}, {1, 1, 2022}, "04"},
        CasEtmIdentite{"troisieme_invalide_quatrieme_absente", {1, 1, 2020}, {30, 2, 2021}, kAbsente, "15"},
        CasEtmIdentite{"seule_la_deuxieme", {1, 1, 2020}, kAbsente, kAbsente, "04"}),
    [](const auto& info) { return std::string(info.param.nom); });

// --- ControleEtm -------------------------------------------------------------------

struct CasEtm {
    const char* nom;
    const char* code;
    DateOrvane d1, d2, d3;
    const char* resultat;
};

class ControleEtmTest : public ::testing::TestWithParam<CasEtm> {};

// ControleEtm returns 0 in each case; only the card's ETM code tells the outcome.
TEST_P(ControleEtmTest, KeepsOrMarksNone)
{
    auto d = NouvelleCarte();
    Ecrit(d->codeEtm, GetParam().code);
    d->dateEtm1 = GetParam().d1;
    d->dateEtm2 = GetParam().d2;
    d->dateEtm3 = GetParam().d3;
    EXPECT_EQ(ControleEtm(d.get()), 0);
    EXPECT_STREQ(d->codeEtm, GetParam().resultat);
}

// Any present but impossible date (31 April, day 32, day 0), or a missing first date when a later
// one is present, turns "03" into "15". A code already "15" with no dates stays "15".
INSTANTIATE_TEST_SUITE_P(
    Cas, ControleEtmTest,
    ::testing::Values(CasEtm{"valide", "03", {1, 1, 2020}, kAbsente, kAbsente, "03"},
                      CasEtm{"debut_31_avril", "03", {31, 4, 2020}, kAbsente, kAbsente, "15"},
                      CasEtm{"debut_absent", "03", kAbsente, {1, 1, 2021}, kAbsente, "15"},
                      CasEtm{"troisieme_invalide", "03", {1, 1, 2020}, {1, 1, 2021}, {32, 1, 2022}, "15"},
                      CasEtm{"deuxieme_seule_invalide", "03", {1, 1, 2020}, {0, 1, 2021}, kAbsente, "15"},
                      CasEtm{"aucun_reste_aucun", "15", kAbsente, kAbsente, kAbsente, "15"}),
    [](const auto& info) { return std::string(info.param.nom); });

// --- ControleAt --------------------------------------------------------------------

TEST(ControleAt, EmptiesTheNumberOfAnItemMaskedByQuestionMarks)
{
    // A question mark in either the number or the suffix empties the item's number. The first
    // item, with no question mark, is kept whole.
    auto d = NouvelleCarte();
    Ecrit(d->accidentsTravail[0].numero, "031234567");
    Ecrit(d->accidentsTravail[0].suffixe, "123456789");
    Ecrit(d->accidentsTravail[1].numero, "?????????");
    Ecrit(d->accidentsTravail[1].suffixe, "123456789");
    Ecrit(d->accidentsTravail[2].numero, "031234567");
    Ecrit(d->accidentsTravail[2].suffixe, "?????????");
    EXPECT_EQ(ControleAt(d.get()), 0);
    EXPECT_STREQ(d->accidentsTravail[0].numero, "031234567");
    EXPECT_STREQ(d->accidentsTravail[1].numero, "");
    EXPECT_STREQ(d->accidentsTravail[2].numero, "");
    EXPECT_STREQ(d->accidentsTravail[2].suffixe, "?????????") << "only the number is emptied";
}

// --- ControleAmof and ControleAmob -------------------------------------------------

struct CasAmo {
    const char* nom;
    const char* code;
    DateOrvane debut, fin;
    bool garde;
};

// Shared by the AMOF and AMOB tests, so both checks are held to one rule. Code "00" is kept with
// no dates, code "01" with no dates is cleared. A lone start or a lone end is kept, an end equal
// to the start is kept, and an end before the start or any impossible date clears the group.
const auto kCasAmo = ::testing::Values(CasAmo{"periode_valide", "01", {1, 1, 2024}, {31, 12, 2099}, true},
                                       CasAmo{"code_00_debut_sans_fin", "00", {1, 1, 2024}, kAbsente, true},
                                       CasAmo{"code_00_sans_dates", "00", kAbsente, kAbsente, true},
                                       CasAmo{"code_01_sans_dates", "01", kAbsente, kAbsente, false},
                                       CasAmo{"code_01_debut_sans_fin", "01", {1, 1, 2024}, kAbsente, true},
                                       CasAmo{"fin_avant_debut", "01", {1, 1, 2024}, {31, 12, 2023}, false},
                                       CasAmo{"fin_egale_debut", "01", {1, 1, 2024}, {1, 1, 2024}, true},
                                       CasAmo{"fin_invalide", "01", {1, 1, 2024}, {31, 4, 2025}, false},
                                       CasAmo{"debut_invalide", "01", {30, 2, 2024}, {31, 12, 2099}, false},
                                       CasAmo{"fin_sans_debut", "01", kAbsente, {31, 12, 2099}, true});

class ControleAmofTest : public ::testing::TestWithParam<CasAmo> {};

// When the group is cleared, the code is emptied and both dates become absent; otherwise all three
// stay as written.
TEST_P(ControleAmofTest, KeepsOrClearsTheGroup)
{
    auto d = NouvelleCarte();
    Ecrit(d->codeAmof, GetParam().code);
    d->dateDebutAmof = GetParam().debut;
    d->dateFinAmof = GetParam().fin;
    EXPECT_EQ(ControleAmof(d.get()), 0);
    if (GetParam().garde) {
        EXPECT_STREQ(d->codeAmof, GetParam().code);
        EXPECT_TRUE(Egales(d->dateDebutAmof, GetParam().debut));
        EXPECT_TRUE(Egales(d->dateFinAmof, GetParam().fin));
    } else {
        EXPECT_STREQ(d->codeAmof, "");
        EXPECT_TRUE(Egales(d->dateDebutAmof, kAbsente));
        EXPECT_TRUE(Egales(d->dateFinAmof, kAbsente));
    }
}

INSTANTIATE_TEST_SUITE_P(Cas, ControleAmofTest, kCasAmo, [](const auto& info) { return std::string(info.param.nom); });

class ControleAmobTest : public ::testing::TestWithParam<CasAmo> {};

TEST_P(ControleAmobTest, KeepsOrClearsTheGroupOfItsBeneficiary)
{
    auto d = NouvelleCarte();
    // Beneficiary 3 is checked while beneficiary 2 holds a code, to show the check touches only
    // the index it is given.
    DonneesBeneficiaire& b = d->beneficiaires[3];
    Ecrit(b.codeAmob, GetParam().code);
    b.dateDebutAmob = GetParam().debut;
    b.dateFinAmob = GetParam().fin;
    Ecrit(d->beneficiaires[2].codeAmob, "01");
    EXPECT_EQ(ControleAmob(d.get(), 3), 0);
    EXPECT_STREQ(b.codeAmob, GetParam().garde ? GetParam().code : "");
    EXPECT_TRUE(Egales(b.dateFinAmob, GetParam().garde ? GetParam().fin : kAbsente));
    EXPECT_STREQ(d->beneficiaires[2].codeAmob, "01") << "another beneficiary is left alone";
}

INSTANTIATE_TEST_SUITE_P(Cas, ControleAmobTest, kCasAmo, [](const auto& info) { return std::string(info.param.nom); });

// --- ControleMutuelle --------------------------------------------------------------

struct CasMutuelle {
    const char* nom;
    const char* numero;
    const char* aamm;
    bool garde;
};

class ControleMutuelleTest : public ::testing::TestWithParam<CasMutuelle> {};

TEST_P(ControleMutuelleTest, KeepsOrClearsTheGroup)
{
    auto d = NouvelleCarte();
    DonneesBeneficiaire& b = d->beneficiaires[1];
    Ecrit(b.indicateursMutuelle, "10000000");
    Ecrit(b.droitsMutuelle, "11");
    Ecrit(b.numeroMutuelle, GetParam().numero);
    // A day of zero, the form the dump shows for the card's "2506" (0/6/2025).
    b.dateMutuelle = {0, 6, 2025};
    // When the group is cleared, the indicators, number and date are all reset; one unreadable
    // digit in the number is enough.
    EXPECT_EQ(ControleMutuelle(d.get(), 1, GetParam().aamm), 0);
    EXPECT_STREQ(b.indicateursMutuelle, GetParam().garde ? "10000000" : "");
    EXPECT_STREQ(b.numeroMutuelle, GetParam().garde ? GetParam().numero : "");
    EXPECT_TRUE(Egales(b.dateMutuelle, GetParam().garde ? DateOrvane{0, 6, 2025} : kAbsente));
}

INSTANTIATE_TEST_SUITE_P(Cas, ControleMutuelleTest,
                         ::testing::Values(CasMutuelle{"valide", "12345678", "2506", true},
                                           CasMutuelle{"mois_zero", "12345678", "2500", false},
                                           CasMutuelle{"mois_13", "12345678", "2513", false},
                                           CasMutuelle{"mois_inconnu", "12345678", "25??", false},
                                           CasMutuelle{"numero_inconnu", "1234567?", "2506", false}),
                         [](const auto& info) { return std::string(info.param.nom); });

// --- ControleEtmComplementaire -----------------------------------------------------

struct ItemEtm {
    const char* code;
    DateOrvane debut, fin;
};

struct CasEtmComplementaire {
    const char* nom;
    ItemEtm premier, second;
    const char* codes; // the two items' codes and the beneficiary's code after the check
};

class ControleEtmComplementaireTest : public ::testing::TestWithParam<CasEtmComplementaire> {};

// The beneficiary's code starts at "04", so the result shows whether the check reset it as well as
// the two items.
TEST_P(ControleEtmComplementaireTest, KeepsTheCodesOrMarksAllThreeNone)
{
    auto d = NouvelleCarte();
    DonneesBeneficiaire& b = d->beneficiaires[0];
    Ecrit(b.codeEtmBeneficiaire, "04");
    const ItemEtm items[2] = {GetParam().premier, GetParam().second};
    for (int i = 0; i < 2; ++i) {
        Ecrit(b.etmComplementaire[i].code, items[i].code);
        b.etmComplementaire[i].debut = items[i].debut;
        b.etmComplementaire[i].fin = items[i].fin;
    }
    EXPECT_EQ(ControleEtmComplementaire(d.get(), 0), 0);
    EXPECT_EQ(std::string(b.etmComplementaire[0].code) + " " + b.etmComplementaire[1].code + " " +
                  b.codeEtmBeneficiaire,
              GetParam().codes);
}

INSTANTIATE_TEST_SUITE_P(
    Cas, ControleEtmComplementaireTest,
    ::testing::Values(
        CasEtmComplementaire{
            "deux_valides", {"03", {1, 1, 2020}, {31, 12, 2030}}, {"05", {1, 1, 2021}, kAbsente}, "03 05 04"},
        CasEtmComplementaire{
            "inconnus_deviennent_aucun", {"??", kAbsente, kAbsente}, {"??", kAbsente, kAbsente}, "15 15 04"},
        CasEtmComplementaire{"code_lettre", {"0A", {1, 1, 2020}, kAbsente}, {"15", kAbsente, kAbsente}, "15 15 15"},
        CasEtmComplementaire{"debut_absent", {"03", kAbsente, kAbsente}, {"15", kAbsente, kAbsente}, "15 15 15"},
        CasEtmComplementaire{
            "fin_avant_debut", {"03", {1, 1, 2020}, {1, 1, 2019}}, {"15", kAbsente, kAbsente}, "15 15 15"},
        CasEtmComplementaire{
            "second_invalide", {"03", {1, 1, 2020}, kAbsente}, {"05", {31, 4, 2021}, kAbsente}, "15 15 15"},
        CasEtmComplementaire{
            "second_aucun_arrete", {"03", {1, 1, 2020}, kAbsente}, {"15", {31, 4, 2021}, kAbsente}, "03 15 04"}),
    [](const auto& info) { return std::string(info.param.nom); });

// --- ControleNirc ------------------------------------------------------------------

struct CasNirc {
    const char* nom;
    const char* nir;
    DateOrvane date;
    const char* nirApres;
    DateOrvane dateApres;
};

class ControleNircTest : public ::testing::TestWithParam<CasNirc> {};

TEST_P(ControleNircTest, ClearsWhatIsMalformed)
{
    auto d = NouvelleCarte();
    DonneesBeneficiaire& b = d->beneficiaires[0];
    Ecrit(b.nirCertifie, GetParam().nir);
    b.dateNirCertifie = GetParam().date;
    EXPECT_EQ(ControleNirc(d.get(), 0), 0);
    EXPECT_STREQ(b.nirCertifie, GetParam().nirApres);
    EXPECT_TRUE(Egales(b.dateNirCertifie, GetParam().dateApres));
}

// Uppercase A and F in the NIR pass, but a lowercase "a" empties both the NIR and its date. An
// impossible date alone empties only the date.
INSTANTIATE_TEST_SUITE_P(
    Cas, ControleNircTest,
    ::testing::Values(CasNirc{"valide", "1750575123456", {1, 1, 2020}, "1750575123456", {1, 1, 2020}},
                      CasNirc{"lettres_hexa", "2A0575123456F", {1, 1, 2020}, "2A0575123456F", {1, 1, 2020}},
                      CasNirc{"minuscule", "2a0575123456F", {1, 1, 2020}, "", kAbsente},
                      CasNirc{"date_invalide", "1750575123456", {31, 4, 2020}, "1750575123456", kAbsente}),
    [](const auto& info) { return std::string(info.param.nom); });

// --- ControleMutuelleComplementaire ------------------------------------------------

struct CasPeriode {
    const char* nom;
    const char* code;
    DateOrvane debut, fin;
    bool garde;
};

class ControleMutuelleComplementaireTest : public ::testing::TestWithParam<CasPeriode> {};

TEST_P(ControleMutuelleComplementaireTest, KeepsOrClearsTheGroup)
{
    auto d = NouvelleCarte();
    MutuelleComplementaire& m = d->beneficiaires[0].mutuelleComplementaire;
    Ecrit(m.code, GetParam().code);
    m.debut = GetParam().debut;
    m.fin = GetParam().fin;
    Ecrit(m.texte, "MUTUELLE");
    EXPECT_EQ(ControleMutuelleComplementaire(d.get(), 0), 0);
    EXPECT_STREQ(m.texte, GetParam().garde ? "MUTUELLE" : "");
    EXPECT_STREQ(m.code, GetParam().garde ? GetParam().code : "");
}

// A lone start or a lone end keeps the group. No dates, an end before the start, or a '?' in the
// code clears it, and the text empties with the code.
INSTANTIATE_TEST_SUITE_P(Cas, ControleMutuelleComplementaireTest,
                         ::testing::Values(CasPeriode{"periode_valide", "01", {1, 1, 2024}, {31, 12, 2030}, true},
                                           CasPeriode{"debut_sans_fin", "01", {1, 1, 2024}, kAbsente, true},
                                           CasPeriode{"sans_dates", "01", kAbsente, kAbsente, false},
                                           CasPeriode{"fin_sans_debut", "01", kAbsente, {31, 12, 2030}, true},
                                           CasPeriode{"fin_avant_debut", "01", {1, 1, 2024}, {1, 1, 2023}, false},
                                           CasPeriode{"code_inconnu", "?1", {1, 1, 2024}, kAbsente, false}),
                         [](const auto& info) { return std::string(info.param.nom); });

// --- ControleAmc -------------------------------------------------------------------

struct CasAmc {
    const char* nom;
    const char* identifiant;
    const char* code;
    DateOrvane debut, fin;
    const char* lettres;
    const char* service;
    bool garde;
};

class ControleAmcTest : public ::testing::TestWithParam<CasAmc> {};

// Only the text and the identifier are checked after the call; when the group is cleared, both are
// emptied.
TEST_P(ControleAmcTest, KeepsOrClearsTheGroup)
{
    auto d = NouvelleCarte();
    DonneesAmc& amc = d->beneficiaires[1].amc;
    Ecrit(amc.identifiant, GetParam().identifiant);
    Ecrit(amc.code, GetParam().code);
    amc.debut = GetParam().debut;
    amc.fin = GetParam().fin;
    Ecrit(amc.lettres, GetParam().lettres);
    Ecrit(amc.codeService, GetParam().service);
    Ecrit(amc.texte, "COUVERTURE");
    EXPECT_EQ(ControleAmc(d.get(), 1), 0);
    EXPECT_STREQ(amc.texte, GetParam().garde ? "COUVERTURE" : "");
    EXPECT_STREQ(amc.identifiant, GetParam().garde ? GetParam().identifiant : "");
}

// An identifier made of underscores, a letter in the code, no dates, an end before the start, a
// digit among the letters or a blank in the service code each clear the AMC group. A start without
// an end keeps it.
INSTANTIATE_TEST_SUITE_P(
    Cas, ControleAmcTest,
    ::testing::Values(CasAmc{"valide", "0123456789", "01", {1, 1, 2024}, {31, 12, 2030}, "AB", "X12", true},
                      CasAmc{"debut_sans_fin", "0123456789", "01", {1, 1, 2024}, kAbsente, "AB", "X12", true},
                      CasAmc{
                          "identifiant_masque", "__________", "01", {1, 1, 2024}, {31, 12, 2030}, "AB", "X12", false},
                      CasAmc{"code_lettre", "0123456789", "0A", {1, 1, 2024}, {31, 12, 2030}, "AB", "X12", false},
                      CasAmc{"sans_dates", "0123456789", "01", kAbsente, kAbsente, "AB", "X12", false},
                      CasAmc{"fin_avant_debut", "0123456789", "01", {1, 1, 2024}, {1, 1, 2020}, "AB", "X12", false},
                      CasAmc{"lettres_chiffre", "0123456789", "01", {1, 1, 2024}, {31, 12, 2030}, "A1", "X12", false},
                      CasAmc{"service_blanc", "0123456789", "01", {1, 1, 2024}, {31, 12, 2030}, "AB", "X 2", false}),
    [](const auto& info) { return std::string(info.param.nom); });

// --- masquerDonneesOrvane ----------------------------------------------------------

TEST(MasquerDonneesOrvane, MarksEtmCodesNoneDatesNotReadAndTwoIndicatorsBlank)
{
    // Masked from an all-zero record, so each value checked below was written by
    // masquerDonneesOrvane itself.
    auto d = std::make_unique<DonneesCarteOrvane>();
    std::memset(d.get(), 0, sizeof *d);
    masquerDonneesOrvane(d.get(), kFormeOrvane1);
    EXPECT_STREQ(d->codeEtm, "15");
    EXPECT_TRUE(Egales(d->dateAdminCarte, DateOrvane{63, 63, 0}));
    EXPECT_TRUE(Egales(d->dateSignOp, DateOrvane{63, 63, 0}));
    // Every beneficiary slot is masked, not only those up to a count, since nbBeneficiaires is
    // zero here.
    for (const DonneesBeneficiaire& b : d->beneficiaires) {
        EXPECT_STREQ(b.codeEtmBeneficiaire, "15");
        EXPECT_STREQ(b.etmComplementaire[1].code, "15");
        EXPECT_TRUE(Egales(b.dateFinAmob, DateOrvane{63, 63, 0}));
        EXPECT_TRUE(Egales(b.amc.fin, DateOrvane{63, 63, 0}));
        EXPECT_STREQ(b.amc.indicateurSuite, " ");
        EXPECT_STREQ(b.mutuelleComplementaire.indicateur, " ");
    }
    auto autre = std::make_unique<DonneesCarteOrvane>();
    std::memset(autre.get(), 0, sizeof *autre);
    // A form value other than kFormeOrvane1 leaves codeEtm empty, but dateFamille still receives
    // 63/63/0.
    masquerDonneesOrvane(autre.get(), 7);
    EXPECT_STREQ(autre->codeEtm, "") << "only the generation-1 form writes the ETM codes";
    EXPECT_TRUE(Egales(autre->dateFamille, DateOrvane{63, 63, 0}));
}

} // namespace
