// The edge cases of the Orvane card data reading, through the real decoder and the
// simulated card of generation 1 (the same path serves generation 2).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/cardservice/nolt/orvane_data/component/orvane_read_fixture.h"
#include "tests/cardservice/nolt/orvane_data/support/cartes_orvane.h"

namespace cstest {
namespace {

using Verif = std::function<void(const DonneesCarteOrvane&)>;

// One table entry: the test name, a factory that builds the card zones when the test runs, the
// code Read should return, and an optional check of the record that is skipped when null.
struct Cas {
    const char* nom;
    std::function<sim::OrvaneZones()> zones;
    NOLT_ERROR attendu;
    Verif verif;
};

// Formats a date as day/month/year with no zero padding, so 1 January 2024 gives "1/1/2024" and a
// date left zeroed gives "0/0/0".
std::string Date(const DateOrvane& d)
{
    return std::to_string(d.jour) + "/" + std::to_string(d.mois) + "/" + std::to_string(d.annee);
}

// The card zones and the insured, then `suite` adds what the case is about.
std::function<sim::OrvaneZones()> Carte(std::function<void(sim::OrvaneZones&)> suite,
                                        const sim::ZoneFields& famille = {},
                                        const sim::ZoneFields& assure = Identite("PIERRE", "MARTIN", "19750512"))
{
    // Captures by copy so the factory outlives this call and builds fresh zones on each run:
    // ZonesCarte with the family fields, then the insured at beneficiary 0, then `suite`, which
    // may overwrite either.
    return [=] {
        sim::OrvaneZones zones = ZonesCarte(famille);
        zones.Beneficiary(0, assure);
        suite(zones);
        return zones;
    };
}

// A `suite` that adds nothing, for cases whose whole subject is in the family or insured fields.
void Rien(sim::OrvaneZones&) {}

// The usual card and insured plus the address fields under zone 8. The cases below pass either
// five ligne fields or one text where '[' ends a line and '_' ends the text.
sim::OrvaneZones AvecAdresse(const sim::ZoneFields& adresse)
{
    sim::OrvaneZones zones = ZonesCarte();
    zones.Beneficiary(0, Identite("PIERRE", "MARTIN", "19750512")).Of(0, 8, adresse);
    return zones;
}

sim::OrvaneZones NeLe(const std::string& naissance)
{
    sim::OrvaneZones zones = ZonesCarte();
    zones.Beneficiary(0, Identite("PIERRE", "MARTIN", naissance));
    return zones;
}

// Starts from empty zones rather than ZonesCarte, so zone 53 can carry the given administration
// date, a '?' code and an underscored text, next to zones 51, 52 and 0 and the insured.
sim::OrvaneZones AvecAdminCarte(const std::string& date)
{
    sim::OrvaneZones zones;
    zones.Card(51, {{"versionMapping", "1000"}})
        .Card(52, {{"signOp", std::string(55, '0')}, {"chiffreSignOp", "3"}, {"dateSignOp", "240115"}})
        .Card(53, {{"dateAdminCarte", date}, {"codeAdminCarte", "?"}, {"texteAdminCarte", "CARTE_ADMIN"}});
    zones
        .Card(0, {{"nir", "1750575123456"},
                  {"complementNir", "0"},
                  {"codeRegime", "01"},
                  {"chiffreFamille", "1"},
                  {"caisseGestionnaire", "751"},
                  {"centreGestionnaire", "0123"},
                  {"dateFamille", "240101"}})
        .Beneficiary(0, Identite("PIERRE", "MARTIN", "19750512"));
    return zones;
}

// Fills `nombre` beneficiaries named NUMERO plus letter 'A' + k, so index 18 is NUMERO S. Only the
// first gets "0" as its last argument; the others get "6".
sim::OrvaneZones Identites(int nombre)
{
    sim::OrvaneZones zones = ZonesCarte();
    for (int k = 0; k < nombre; ++k)
        zones.Beneficiary(k, Identite("ENFANT", "NUMERO " + std::string(1, static_cast<char>('A' + k)), "20100101", "1",
                                      k == 0 ? "0" : "6"));
    return zones;
}

// Checks the first beneficiary's birth date in Date's d/m/y form.
Verif NaissanceEn(const std::string& attendue)
{
    return [attendue](const DonneesCarteOrvane& d) { EXPECT_EQ(Date(d.beneficiaires[0].dateNaissance), attendue); };
}

// Checks the address joined with newlines; an empty expectation means the read dropped the
// address.
Verif Adresse(const std::string& attendue)
{
    return [attendue](const DonneesCarteOrvane& d) { EXPECT_EQ(std::string(d.adresse), attendue); };
}

// Thirty-two characters, the longest address line the accepted cases use; adresse_ligne_de_33 goes
// one past it.
const std::string kLigne32(32, 'L');

// Each entry runs once through ReadsOrRejects. The pivot cases fix two-digit years: dateFamille
// 391231 reads 31/12/2039 and 400101 reads 1/1/1940.
const Cas kCas[] = {
    {"famille_2B", Carte(Rien, {{"nir", "1750520123456"}, {"complementNir", "2"}}), 0,
     [](const DonneesCarteOrvane& d) {
         // In nir 1750520123456 with complementNir 2, the seventh character, the '0' of "20",
         // becomes 'B'; the next case gets 'A' with complement 1, and department 75 keeps its
         // digits.
         EXPECT_STREQ(d.nir, "175052B123456");
         EXPECT_STREQ(d.codeRegime, "01") << "later fields one character further left";
         EXPECT_STREQ(d.centreGestionnaire, "0123");
         EXPECT_EQ(Date(d.dateFamille), "1/1/2024");
         EXPECT_STREQ(d.codeFamilleAlpha, "A");
     }},
    {"famille_2A", Carte(Rien, {{"nir", "1750520123456"}, {"complementNir", "1"}}), 0,
     [](const DonneesCarteOrvane& d) { EXPECT_STREQ(d.nir, "175052A123456"); }},
    {"famille_autre_departement_garde_20", Carte(Rien, {{"nir", "1750575123456"}, {"complementNir", "2"}}), 0,
     [](const DonneesCarteOrvane& d) { EXPECT_STREQ(d.nir, "1750575123456"); }},
    {"famille_code_organisme_ajuste", Carte(Rien, {{"codeRegime", "03"}, {"codeFamilleAlpha", "C"}}), 0,
     [](const DonneesCarteOrvane& d) { EXPECT_STREQ(d.codeFamilleAlpha, "3"); }},
    {"famille_caisse_inconnue_rejette", Carte(Rien, {{"caisseGestionnaire", "7?1"}}), NOLT_ERR_ORV_INVALIDE,
     [](const DonneesCarteOrvane& d) {
         // A '?' in caisseGestionnaire rejects the card and leaves the family fields and the
         // beneficiary count empty.
         EXPECT_STREQ(d.nir, "") << "the family fields are cleared";
         EXPECT_EQ(d.nbBeneficiaires, 0);
     }},
    {"at_souligne_devient_blanc", Carte([](sim::OrvaneZones& z) {
         // Zone 13 carries two items here. The first code starts with '_' and the second is "C1".
         z.Card(13, {{"numero1", "051234567"},
                     {"code1", "_1"},
                     {"suffixe1", "123456789"},
                     {"numero2", "041234567"},
                     {"code2", "C1"},
                     {"suffixe2", "123456789"}});
     }),
     0,
     [](const DonneesCarteOrvane& d) {
         EXPECT_STREQ(d.accidentsTravail[0].code, " 1");
         EXPECT_STREQ(d.accidentsTravail[1].code, "C1") << "0 then 4: the letter stays";
         EXPECT_STREQ(d.accidentsTravail[2].numero, "") << "an item of unknown digits is emptied";
     }},
    {"adresse_cinq_lignes",
     [] {
         // Five separate line fields are joined with newlines, with the first at the full 32
         // characters.
         return AvecAdresse({{"ligne1", kLigne32}, {"ligne2", "B"}, {"ligne3", "C"}, {"ligne4", "D"}, {"ligne5", "E"}});
     },
     0, Adresse(kLigne32 + "\nB\nC\nD\nE")},
    {"adresse_une_ligne",
     [] {
         // One line closed by '_' is not kept: the expected address is empty.
         return AvecAdresse({{"text", "12 RUE DES LILAS_"}});
     },
     0, Adresse("")},
    {"adresse_deux_lignes",
     [] {
         // Two lines split by '[' are dropped as well.
         return AvecAdresse({{"text", "12 RUE DES LILAS[PARIS_"}});
     },
     0, Adresse("")},
    {"adresse_ligne_de_33",
     [] {
         // Four short lines followed by a fifth of 33 characters with no closing '_' give an empty
         // address.
         return AvecAdresse({{"text", "A[B[C[D[" + std::string(33, 'L')}});
     },
     0, Adresse("")},
    {"adresse_derniere_ligne_de_32",
     [] {
         // The same four lines with a fifth of exactly 32 characters and a closing '_' are kept,
         // with each '[' turned into a newline.
         return AvecAdresse({{"text", "A[B[C[D[" + kLigne32 + "_"}});
     },
     0, Adresse("A\nB\nC\nD\n" + kLigne32)},
    {"adresse_vide",
     [] {
         // A text made only of the closing '_' gives an empty address.
         return AvecAdresse({{"text", "_"}});
     },
     0, Adresse("")},
    {"naissance_siecle_sur_la_carte", [] { return NeLe("19850512"); }, 0, NaissanceEn("12/5/1985")},
    {"naissance_sans_siecle_apres_aujourdhui", [] { return NeLe("??300101"); }, 0, NaissanceEn("1/1/1930")},
    {"naissance_sans_siecle_avant_aujourdhui", [] { return NeLe("??050101"); }, 0, NaissanceEn("1/1/2005")},
    {"naissance_sans_siecle_aujourdhui", [] { return NeLe("??260615"); }, 0, NaissanceEn("15/6/2026")},
    {"naissance_sans_siecle_demain", [] { return NeLe("??260616"); }, 0, NaissanceEn("16/6/1926")},
    {"naissance_inconnue_rejette", [] { return NeLe("19??0512"); }, NOLT_ERR_ORV_INVALIDE,
     [](const DonneesCarteOrvane& d) { EXPECT_EQ(d.nbBeneficiaires, 0); }},
    {"dates_aammjj_pivot", Carte(Rien, {{"dateFamille", "391231"}}, Identite("PIERRE", "MARTIN", "19750512")), 0,
     [](const DonneesCarteOrvane& d) { EXPECT_EQ(Date(d.dateFamille), "31/12/2039"); }},
    {"dates_aammjj_pivot_atteint", Carte(Rien, {{"dateFamille", "400101"}}), 0,
     [](const DonneesCarteOrvane& d) { EXPECT_EQ(Date(d.dateFamille), "1/1/1940"); }},
    {"famille_en_double_rejette", Carte([](sim::OrvaneZones& z) {
         // Writing zone 0 a second time with another nir rejects the card, and the family fields
         // end up cleared.
         z.Card(0, {{"nir", "2750575123456"},
                    {"complementNir", "0"},
                    {"codeRegime", "01"},
                    {"chiffreFamille", "1"},
                    {"caisseGestionnaire", "751"},
                    {"centreGestionnaire", "0123"}});
     }),
     NOLT_ERR_ORV_INVALIDE, [](const DonneesCarteOrvane& d) { EXPECT_STREQ(d.nir, ""); }},
    {"famille_en_double_invalide_ignoree", Carte([](sim::OrvaneZones& z) {
         // The same duplicate marked invalid is skipped, so the record keeps the first zone 0's
         // nir.
         z.Card(0, {{"nir", "2750575123456"}, {"invalid", "yes"}});
     }),
     0, [](const DonneesCarteOrvane& d) { EXPECT_STREQ(d.nir, "1750575123456"); }},
    {"mutuelle_en_double_laissee_vide", Carte([](sim::OrvaneZones& z) {
         // Zone 3 written twice for one beneficiary leaves numeroMutuelle empty rather than
         // picking one, and zone 12 after them is still read.
         z.Of(0, 3, {{"numeroMutuelle", "12345678"}, {"dateMutuelle", "2506"}})
             .Of(0, 3, {{"numeroMutuelle", "87654321"}, {"dateMutuelle", "2506"}})
             .Of(0, 12, {{"codeAmob", "01"}, {"dateDebutAmob", "20240101"}, {"dateFinAmob", "20991231"}});
     }),
     0,
     [](const DonneesCarteOrvane& d) {
         EXPECT_STREQ(d.beneficiaires[0].numeroMutuelle, "");
         EXPECT_STREQ(d.beneficiaires[0].codeAmob, "01") << "the read went on";
         EXPECT_EQ(d.nbBeneficiaires, 1);
     }},
    {"admin_carte_hier_rejette", [] { return AvecAdminCarte("20260614"); }, NOLT_ERR_ORV_INVALIDE,
     [](const DonneesCarteOrvane& d) {
         // An administration date one day before today rejects the card, leaving the date at 0/0/0
         // and the text empty.
         EXPECT_EQ(Date(d.dateAdminCarte), "0/0/0");
         EXPECT_STREQ(d.texteAdminCarte, "");
     }},
    {"admin_carte_aujourdhui", [] { return AvecAdminCarte("20260615"); }, 0,
     [](const DonneesCarteOrvane& d) {
         // The same zone dated today is accepted, and the underscore in "CARTE_ADMIN" reads back
         // as a blank.
         EXPECT_EQ(Date(d.dateAdminCarte), "15/6/2026");
         EXPECT_STREQ(d.codeAdminCarte, "") << "'?' becomes a blank, then trimmed";
         EXPECT_STREQ(d.texteAdminCarte, "CARTE ADMIN");
     }},
    {"vingt_identites_dix_neuf_gardees", [] { return Identites(20); }, 0,
     [](const DonneesCarteOrvane& d) {
         // Twenty identities give nineteen beneficiaries; the last one kept is index 18, letter
         // 'A' + 18.
         EXPECT_EQ(d.nbBeneficiaires, 19);
         EXPECT_STREQ(d.beneficiaires[18].nom, "NUMERO S");
     }},
    {"noms_de_longueur_maximale", Carte(Rien, {}, Identite("JEAN-CHRISTOPHE", "DE LA TOUR D'AUVERGNE-LAU", "19750512")),
     0,
     [](const DonneesCarteOrvane& d) {
         // A 15-character first name and a 25-character last name come back whole.
         EXPECT_STREQ(d.beneficiaires[0].prenom, "JEAN-CHRISTOPHE");
         EXPECT_STREQ(d.beneficiaires[0].nom, "DE LA TOUR D'AUVERGNE-LAU");
     }},
    {"nom_souligne_et_crochet_blanchis", Carte(Rien, {}, Identite("ANNE_MARIE", "DU[PONT", "19750512")), 0,
     [](const DonneesCarteOrvane& d) {
         // Both '_' and '[' in names read back as blanks.
         EXPECT_STREQ(d.beneficiaires[0].prenom, "ANNE MARIE");
         EXPECT_STREQ(d.beneficiaires[0].nom, "DU PONT");
     }},
    {"rang_zero_rejette", Carte(Rien, {}, Identite("PIERRE", "MARTIN", "19750512", "0")), NOLT_ERR_ORV_INVALIDE,
     [](const DonneesCarteOrvane& d) { EXPECT_EQ(d.nbBeneficiaires, 0); }},
    {"assure_absent_rejette", [] { return ZonesCarte(); }, NOLT_ERR_ORV_INVALIDE, nullptr},
    {"vermap_absente",
     [] {
         // Only zone 52, with no zone 51 and no insured; the test expects the code 99 from Read.
         sim::OrvaneZones zones;
         zones.Card(52, {{"signOp", std::string(55, '0')}, {"chiffreSignOp", "3"}, {"dateSignOp", "240115"}});
         return zones;
     },
     99, nullptr},
    {"beneficiaire_chainage_nul_rejette", Carte([](sim::OrvaneZones& z) {
         // A second beneficiary with chaining "00" rejects the whole card and leaves no
         // beneficiary.
         sim::ZoneFields autre = Identite("LOUIS", "MARTIN", "20100101", "1", "6");
         autre.push_back({"chaining", "00"});
         z.Beneficiary(1, autre);
     }),
     NOLT_ERR_ORV_INVALIDE, [](const DonneesCarteOrvane& d) { EXPECT_EQ(d.nbBeneficiaires, 0); }},
    {"beneficiaire_illisible_termine_la_liste", Carte([](sim::OrvaneZones& z) {
         // An invalid second beneficiary ends the list after the first one instead of rejecting
         // the card.
         sim::ZoneFields autre = Identite("LOUIS", "MARTIN", "20100101", "1", "6");
         autre.push_back({"invalid", "yes"});
         z.Beneficiary(1, autre);
     }),
     0, [](const DonneesCarteOrvane& d) { EXPECT_EQ(d.nbBeneficiaires, 1); }},
};

class LectureOrvaneCas : public OrvaneReadTest, public ::testing::WithParamInterface<Cas> {};

// Builds the case's zones now, inserts them as a generation-1 card, compares Read's code, then
// runs the record check if the case has one.
TEST_P(LectureOrvaneCas, ReadsOrRejects)
{
    Insert(sim::OrvaneImage("orvane1.card", GetParam().zones()));
    EXPECT_EQ(Read(), GetParam().attendu);
    if (GetParam().verif) GetParam().verif(*donnees_);
}

// Each instance takes its case's nom as its name, so every nom must be unique and valid as a test
// name.
INSTANTIATE_TEST_SUITE_P(Cas, LectureOrvaneCas, ::testing::ValuesIn(kCas),
                         [](const auto& info) { return std::string(info.param.nom); });

} // namespace
} // namespace cstest
