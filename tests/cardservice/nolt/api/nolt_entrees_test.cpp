// The entry functions' argument checks: their order, codes and exact lines, on a
// started layer and on one not started.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cardservice/nolt/base/nolt_codes.h"
#include "cardservice/nolt/base/nolt_globals.h"
#include "tests/cardservice/nolt/api/nolt_api_fixture.h"

namespace {

using noltapitest::NoltApiTest;

// These are the suffixes of the entry and exit trace lines; every expected line below is built
// with one of them.
const std::string IN = " => IN";
const std::string OUT = " <= OUT";

// Output variables the calls point at.
struct Sorties {
    // Each output starts at a marker value (serial "123", state 0xEE, handle 77, sizes 55, data
    // 0x1), so a check can tell whether a call wrote it. The serial "123" is also what the Orvane
    // presence logs as "pucNumSerie = 123".
    char numSerie[21] = "123";
    std::uint8_t etat = 0xEE;
    InfosLecteur lecteurs[2] = {};
    NoltResultatItem* resultats = nullptr;
    int handle = 77;
    void* donnees = reinterpret_cast<void*>(0x1);
    int taille = 55;
    std::uint16_t taille16 = 55;
    std::uint8_t* octets = nullptr;
    std::uint8_t alea[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // aleaNul is the all-zero challenge, chosen by CasLecture::aleaNul; the cases below show it
    // refused with 0xA10F.
    std::uint8_t aleaNul[8] = {};
    std::uint8_t donneesSignees[16] = {};
    // This is one request pair followed by an all-null pair that ends the list. demandes hands it
    // to NOLT_InfosCarte by reinterpreting it, which relies on NoltDemandeItem being laid out as
    // two const char* fields.
    const char* paires[2][2] = {{"NUM_SERIE", nullptr}, {nullptr, nullptr}};
    const NoltDemandeItem* demandes() const { return reinterpret_cast<const NoltDemandeItem*>(paires); }
};

// One argument-check case: the test name, the call made on fresh Sorties, the code it must answer,
// and the trace lines it must write.
struct CasControle {
    const char* nom;
    std::function<int(Sorties&)> appel;
    unsigned code;
    std::vector<std::string> lignes; // the "NOLT" messages, exactly
};

// Builds the exit line. Example: Sortie("NOLT_InfosCarte", "a105") gives "[API = NOLT_InfosCarte
// code retour : 0xa105] <= OUT". The separator is two spaces by default and a tab for the
// certificate read and the release, while the reader list writes its three-space line in full.
std::string Sortie(const std::string& fonction, const char* code, const char* separateur = "  ")
{
    return "[API = " + fonction + separateur + "code retour : 0x" + code + "]" + OUT;
}

const std::string kLireCps = "NOLT_LireCPS";
const std::string kCertificat = "NOLT_LireCertificatCPS";
const std::string kOrvane = "NOLT_LireOrvane";
const std::string kSignature = "NOLT_CalculerCryptogrammeOrvane";

// Each case's lines show which check fires first and what is logged before it. For example, the
// Orvane presence without a state logs the serial before failing, while the CPS presence does not.
std::vector<CasControle> CasDemarre()
{
    const std::string sdo = "Erreur Nom SDO non conforme.";
    const std::string certificat = "Erreur Parametre, certificat incorrect.";
    const std::string reponse = "Erreur parametre pour la r\xE9ponse.";
    // Builds a signature call on reader "R" with key number 256. The name, data, length and
    // whether the output pointer is given vary by case; the size and handle outputs are always
    // given. Several checks can log before the call answers. An empty name without data logs both
    // the certificate and SDO errors and answers 0xA109. Lengths 7 and 257 are refused with
    // 0xA10A, while 8 and 16 pass that check. With length 300 and a 9-character name, both errors
    // are logged and the name's code 0xA109 wins.
    auto signe = [](const char* nom, bool donnees, std::uint16_t longueur, bool sortie) {
        return [=](Sorties& s) {
            return NOLT_CalculerCryptogrammeOrvane("R", 256, nom, donnees ? s.donneesSignees : nullptr, longueur,
                                                   sortie ? &s.octets : nullptr, &s.taille16, &s.handle);
        };
    };
    return {
        {"liste_sans_nombre",
         [](Sorties& s) { return NOLT_ListeLecteurs(s.lecteurs, nullptr); },
         0xA105,
         {"[API = NOLT_ListeLecteurs]" + IN, "Erreur parametre pointeur null.",
          "[API = NOLT_ListeLecteurs   code retour : 0xa105]" + OUT}},
        {"presence_cps_sans_numero",
         [](Sorties& s) { return NOLT_ControlePresenceCarteCPS("R", nullptr, &s.etat); },
         0xA110,
         {"[API = NOLT_ControlePresenceCarteCPS]" + IN, "Erreur parametre Numero de serie incorrect (pointeur NULL).",
          Sortie("NOLT_ControlePresenceCarteCPS", "a110")}},
        {"presence_cps_sans_etat",
         [](Sorties& s) { return NOLT_ControlePresenceCarteCPS("R", s.numSerie, nullptr); },
         0xA118,
         {"[API = NOLT_ControlePresenceCarteCPS]" + IN, "Erreur parametre Etat carte incorrect (pointeur NULL).",
          Sortie("NOLT_ControlePresenceCarteCPS", "a118")}},
        {"presence_orvane_sans_numero",
         [](Sorties& s) { return NOLT_ControlePresenceCarteOrvane("R", nullptr, &s.etat); },
         0xA110,
         {"[API = NOLT_ControlePresenceCarteOrvane]" + IN,
          "Erreur parametre Numero de serie incorrect (pointeur NULL).",
          Sortie("NOLT_ControlePresenceCarteOrvane", "a110")}},
        {"presence_orvane_sans_etat",
         [](Sorties& s) { return NOLT_ControlePresenceCarteOrvane("R", s.numSerie, nullptr); },
         0xA118,
         {"[API = NOLT_ControlePresenceCarteOrvane]" + IN, "pucNumSerie = 123",
          "Erreur parametre Etat carte incorrect (pointeur NULL).",
          Sortie("NOLT_ControlePresenceCarteOrvane", "a118")}},
        {"infos_sans_demandes",
         [](Sorties& s) { return NOLT_InfosCarte("R", 1, nullptr, &s.resultats, &s.handle); },
         0xA105,
         {"[API = NOLT_InfosCarte]" + IN, "Erreur parametre pointeur null.", Sortie("NOLT_InfosCarte", "a105")}},
        {"infos_sans_resultats",
         [](Sorties& s) { return NOLT_InfosCarte("R", 3, s.demandes(), nullptr, nullptr); },
         0xA105,
         {"[API = NOLT_InfosCarte]" + IN, "Erreur parametre pointeur null.", Sortie("NOLT_InfosCarte", "a105")}},
        {"infos_type_inconnu",
         [](Sorties& s) { return NOLT_InfosCarte("R", 3, s.demandes(), &s.resultats, nullptr); },
         0xA124,
         {"[API = NOLT_InfosCarte]" + IN, "Le type de carte recherch\xE9 ne correspond pas avec ceux existant",
          Sortie("NOLT_InfosCarte", "a124")}},
        {"infos_sans_handle",
         [](Sorties& s) { return NOLT_InfosCarte("R", 2, s.demandes(), &s.resultats, nullptr); },
         0xA025,
         {"[API = NOLT_InfosCarte]" + IN, "Erreur ressource.", Sortie("NOLT_InfosCarte", "a025")}},
        {"cps_format",
         [](Sorties& s) { return NOLT_LireCPS("R", nullptr, 2, 7, &s.donnees, nullptr, nullptr); },
         0xA102,
         {"[API = NOLT_LireCPS]" + IN, "Erreur parametre Format des donnees de sortie incorrect.",
          Sortie(kLireCps, "a102")}},
        {"cps_couples",
         [](Sorties& s) { return NOLT_LireCPS("R", nullptr, 1, 2, &s.donnees, nullptr, nullptr); },
         0xA143,
         {"[API = NOLT_LireCPS]" + IN, "Erreur parametre controle couples facturation-situation.",
          Sortie(kLireCps, "a143")}},
        {"cps_sans_taille",
         [](Sorties& s) { return NOLT_LireCPS("R", nullptr, 0, 1, nullptr, nullptr, &s.handle); },
         0xA104,
         {"[API = NOLT_LireCPS]" + IN, "Erreur parametre sortie incorrect (pointeur null).", Sortie(kLireCps, "a104")}},
        {"cps_sans_donnees",
         [](Sorties& s) { return NOLT_LireCPS("R", nullptr, 0, 0, nullptr, &s.taille, nullptr); },
         0xA105,
         {"[API = NOLT_LireCPS]" + IN, "Erreur parametre certificat incorrect (pointeur null).",
          Sortie(kLireCps, "a105")}},
        {"cps_sans_handle",
         [](Sorties& s) { return NOLT_LireCPS("R", nullptr, 0, 0, &s.donnees, &s.taille, nullptr); },
         0xA025,
         {"[API = NOLT_LireCPS]" + IN, "Erreur Handle (pointeur null).", Sortie(kLireCps, "a025")}},
        {"certificat_type",
         [](Sorties&) { return NOLT_LireCertificatCPS("R", 3, nullptr, nullptr, nullptr); },
         0xA114,
         {"[API = NOLT_LireCertificatCPS]" + IN, "Erreur parametre Type Certificat incorrect.",
          Sortie(kCertificat, "a114", "\t")}},
        {"certificat_sans_taille",
         [](Sorties&) { return NOLT_LireCertificatCPS("R", 2, nullptr, nullptr, nullptr); },
         0xA10A,
         {"[API = NOLT_LireCertificatCPS]" + IN, "Erreur parametre taille certificat incorrect (pointeur NULL).",
          Sortie(kCertificat, "a10a", "\t")}},
        {"certificat_sans_sortie",
         [](Sorties& s) { return NOLT_LireCertificatCPS("R", 1, &s.taille16, nullptr, &s.handle); },
         0xA105,
         {"[API = NOLT_LireCertificatCPS]" + IN, "Erreur parametre certificat incorrect (pointeur null).",
          Sortie(kCertificat, "a105", "\t")}},
        {"certificat_sans_handle",
         [](Sorties& s) { return NOLT_LireCertificatCPS("R", 1, &s.taille16, &s.octets, nullptr); },
         0xA025,
         {"[API = NOLT_LireCertificatCPS]" + IN, "Erreur Handle (pointeur null).", Sortie(kCertificat, "a025", "\t")}},
        {"config_sans_liste",
         [](Sorties& s) { return NOLT_LireConfig(nullptr, nullptr, &s.handle); },
         0xA10A,
         {"[API = NOLT_LireConfig]" + IN, "Erreur parametre nombre de configuration incorrect",
          Sortie("NOLT_LireConfig", "a10a")}},
        {"config_sans_handle",
         [](Sorties& s) {
             // This is a valid one-item list, so only the null handle pointer fails. Unlike the
             // other entries, which answer 0xA025 for that, this one answers 0xA102.
             static const char* items[] = {"VERSION", nullptr};
             return NOLT_LireConfig(items, &s.resultats, nullptr);
         },
         0xA102,
         {"[API = NOLT_LireConfig]" + IN, "Erreur parametre retour null", Sortie("NOLT_LireConfig", "a102")}},
        {"signature_sans_nom_ni_donnees",
         signe(nullptr, false, 3, false),
         0xA109,
         {"[API = " + kSignature + "]" + IN, "Erreur parametre Type objet de securite incorrect.",
          Sortie(kSignature, "a109")}},
        {"signature_nom_vide_sans_donnees",
         signe("", false, 16, true),
         0xA109,
         {"[API = " + kSignature + "]" + IN, certificat, sdo, Sortie(kSignature, "a109")}},
        {"signature_nom_de_9",
         signe("SIGAMO2XY", true, 16, true),
         0xA109,
         {"[API = " + kSignature + "]" + IN, sdo, Sortie(kSignature, "a109")}},
        {"signature_longueur_7",
         signe("SIGAMO2", true, 7, true),
         0xA10A,
         {"[API = " + kSignature + "]" + IN, certificat, Sortie(kSignature, "a10a")}},
        {"signature_longueur_257",
         signe("SIGAMO2", true, 257, true),
         0xA10A,
         {"[API = " + kSignature + "]" + IN, certificat, Sortie(kSignature, "a10a")}},
        {"signature_sans_sortie",
         signe("SIG-AMO", true, 8, false),
         0xA105,
         {"[API = " + kSignature + "]" + IN, reponse, Sortie(kSignature, "a105")}},
        {"signature_longueur_et_nom",
         signe("SIGAMO2XY", true, 300, false),
         0xA109,
         {"[API = " + kSignature + "]" + IN, certificat, sdo, Sortie(kSignature, "a109")}},
        {"liberer_inconnu",
         [](Sorties&) { return NOLT_LibererRessource(99); },
         0xA025,
         {"[API = NOLT_LibererRessource]" + IN, "[testHandle 99]", "Handle NULL",
          " API=NOLT_LibererRessource 99, non trouvee", Sortie("NOLT_LibererRessource", "a025", "\t")}},
    };
}

// Runs each CasDemarre case on a freshly started layer.
class ControlesDemarre : public NoltApiTest, public ::testing::WithParamInterface<CasControle> {};

TEST_P(ControlesDemarre, CodeEtLignes)
{
    Demarrer();
    traces_.Clear();
    Sorties s;
    // The code and the exact trace lines are checked. Every case must also leave the state and
    // handle markers unchanged, including cases that never pass those outputs.
    EXPECT_EQ(GetParam().appel(s), static_cast<int>(GetParam().code));
    EXPECT_EQ(Nolt(), GetParam().lignes);
    EXPECT_EQ(s.etat, 0xEE) << "a parameter error leaves the state as it was";
    EXPECT_EQ(s.handle, 77) << "a parameter error leaves the handle as it was";
}

// Each test is named after its case's nom, so those names must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Entrees, ControlesDemarre, ::testing::ValuesIn(CasDemarre()),
                         [](const ::testing::TestParamInfo<CasControle>& info) { return std::string(info.param.nom); });

// The Orvane read: parameter errors clear its outputs and write no exit line.
struct CasLecture {
    // nom names the generated test, the same way CasControle's nom does.
    const char* nom;
    // forme, protege and authentification are passed as the read's three byte flags, in that
    // order.
    std::uint8_t forme;
    std::uint8_t protege;
    std::uint8_t authentification;
    // aleaNul picks the all-zero challenge instead of 1..8. handle says whether a handle pointer
    // is passed. erreur is the single line expected after the entry line.
    bool aleaNul;
    const char* numSerie;
    bool handle;
    unsigned code;
    std::string erreur;
};

class ControlesLireOrvane : public NoltApiTest, public ::testing::WithParamInterface<CasLecture> {};

TEST_P(ControlesLireOrvane, ErreurSansLigneDeSortie)
{
    const CasLecture& c = GetParam();
    Demarrer();
    traces_.Clear();
    Sorties s;
    // Every case passes both the data and the size outputs, and both must come back cleared even
    // though the call fails.
    EXPECT_EQ(NOLT_LireOrvane("R", nullptr, nullptr, c.forme, c.protege, c.authentification,
                              c.aleaNul ? s.aleaNul : s.alea, c.numSerie, &s.donnees, &s.taille,
                              c.handle ? &s.handle : nullptr),
              static_cast<int>(c.code));
    // Only two lines are expected, because a failing argument check here writes no exit line.
    EXPECT_EQ(Nolt(), (std::vector<std::string>{"[API = NOLT_LireOrvane]" + IN, c.erreur}));
    EXPECT_EQ(s.taille, 0);
    EXPECT_EQ(s.donnees, nullptr);
}

// The case order shows the order of the checks. Format 2 fails before a bad authentication flag of
// 9 is looked at. A flag of 3 gives 0xA106. With a zero challenge and no serial, 0xA10F comes
// first, so the challenge is checked before the serial. A serial that is missing, empty or 9
// characters long gives 0xA110. With flags 1, 1, 0, a zero challenge and no serial get through,
// and only the missing handle fails with 0xA025.
INSTANTIATE_TEST_SUITE_P(
    Parametres, ControlesLireOrvane,
    ::testing::Values(
        CasLecture{"protege_2", 2, 2, 9, false, nullptr, false, 0xA102,
                   "Erreur parametre Format des donnees de sortie incorrect ."},
        CasLecture{"forme_2", 2, 0, 1, false, "1", true, 0xA102,
                   "Erreur parametre Format des donnees de sortie incorrect ."},
        CasLecture{"authentification_3", 0, 1, 3, true, nullptr, true, 0xA106,
                   "Erreur parametre Flag d activation de l authentification off-line Orvane 2 incorrect."},
        CasLecture{"alea_nul", 0, 0, 1, true, "12345678", true, 0xA10F, "Erreur parametre Alea incorrect."},
        CasLecture{"alea_nul_avant_numero", 0, 0, 2, true, nullptr, false, 0xA10F, "Erreur parametre Alea incorrect."},
        CasLecture{"numero_absent", 0, 0, 2, false, nullptr, true, 0xA110,
                   "Erreur parametre Numero de serie incorrect."},
        CasLecture{"numero_vide", 0, 0, 1, false, "", true, 0xA110, "Erreur parametre Numero de serie incorrect."},
        CasLecture{"numero_de_9", 0, 0, 1, false, "123456789", true, 0xA110,
                   "Erreur parametre Numero de serie incorrect."},
        CasLecture{"sans_handle", 1, 1, 0, true, nullptr, false, 0xA025, "Erreur parametre Handle (pointeur null)."}),
    [](const ::testing::TestParamInfo<CasLecture>& info) { return std::string(info.param.nom); });

// Both output pointers are checked before any card work.
TEST_F(NoltApiTest, LireOrvaneVerifieSesDeuxSorties)
{
    Demarrer();
    Sorties s;
    // A null size pointer answers 0xA104, and the data pointer that was given is still cleared. A
    // null data pointer answers 0xA105 and sets the size to 0.
    EXPECT_EQ(NOLT_LireOrvane("R", nullptr, nullptr, 0, 0, 0, nullptr, nullptr, &s.donnees, nullptr, &s.handle),
              0xA104);
    EXPECT_EQ(s.donnees, nullptr) << "the data pointer given is cleared";
    s.taille = 55;
    EXPECT_EQ(NOLT_LireOrvane("R", nullptr, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, &s.taille, &s.handle), 0xA105);
    EXPECT_EQ(s.taille, 0);
}

// On a layer not started every entry answers 0xA022 after its entry line; the presence
// of the Orvane card also sets the state to 255; the release writes no "not started"
// line; the Orvane read no exit line.
TEST_F(NoltApiTest, NonDemarre)
{
    // This message is written by every entry on a layer that is not started, except the release.
    const std::string non = "NOLT non initialis\xE9";
    Sorties s;
    // The calls capture s by reference, so the outputs written by the Orvane presence and read
    // stay visible after the loop.
    struct Cas {
        const char* nom;
        std::function<int()> appel;
        std::vector<std::string> lignes;
    };
    // Every call passes null pointers or invalid values such as 9. Each still answers 0xA022,
    // which shows the "not started" check comes before all argument checks.
    const std::vector<Cas> cas = {
        {"liste",
         [&] { return NOLT_ListeLecteurs(nullptr, nullptr); },
         {"[API = NOLT_ListeLecteurs]" + IN, non, "[API = NOLT_ListeLecteurs   code retour : 0xa022]" + OUT}},
        {"presence_cps",
         [&] { return NOLT_ControlePresenceCarteCPS("R", nullptr, nullptr); },
         {"[API = NOLT_ControlePresenceCarteCPS]" + IN, non, Sortie("NOLT_ControlePresenceCarteCPS", "a022")}},
        {"infos",
         [&] { return NOLT_InfosCarte("R", 9, nullptr, nullptr, nullptr); },
         {"[API = NOLT_InfosCarte]" + IN, non, Sortie("NOLT_InfosCarte", "a022")}},
        {"lire_cps",
         [&] { return NOLT_LireCPS("R", nullptr, 9, 9, nullptr, nullptr, nullptr); },
         {"[API = NOLT_LireCPS]" + IN, non, Sortie(kLireCps, "a022")}},
        {"certificat",
         [&] { return NOLT_LireCertificatCPS("R", 9, nullptr, nullptr, nullptr); },
         {"[API = NOLT_LireCertificatCPS]" + IN, non, Sortie(kCertificat, "a022", "\t")}},
        {"signature",
         [&] { return NOLT_CalculerCryptogrammeOrvane("R", 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr); },
         {"[API = " + kSignature + "]" + IN, non, Sortie(kSignature, "a022")}},
        {"liberer",
         [&] { return NOLT_LibererRessource(1); },
         {"[API = NOLT_LibererRessource]" + IN, Sortie("NOLT_LibererRessource", "a022", "\t")}},
        {"lire_orvane",
         [&] {
             return NOLT_LireOrvane("R", nullptr, nullptr, 9, 9, 9, nullptr, nullptr, &s.donnees, &s.taille, nullptr);
         },
         {"[API = " + kOrvane + "]" + IN, non}},
        {"presence_orvane",
         [&] { return NOLT_ControlePresenceCarteOrvane("R", s.numSerie, &s.etat); },
         {"[API = NOLT_ControlePresenceCarteOrvane]" + IN, "pucNumSerie = 123", non,
          Sortie("NOLT_ControlePresenceCarteOrvane", "a022")}},
    };
    // The traces are cleared before each call, so each comparison sees only that call's lines.
    for (const Cas& c : cas) {
        traces_.Clear();
        EXPECT_EQ(c.appel(), 0xA022) << c.nom;
        EXPECT_EQ(Nolt(), c.lignes) << c.nom;
    }
    // The state 255 comes from the Orvane presence. The size and data come from the Orvane read,
    // which clears them even when it refuses.
    EXPECT_EQ(s.etat, 255);
    EXPECT_EQ(s.taille, 0);
    EXPECT_EQ(s.donnees, nullptr);
}

// The CPS presence is connected: a CPS in a PC/SC reader is reported through the entry.
TEST_F(NoltApiTest, PresenceCpsParLEntree)
{
    // The simulated CPS card is loaded from the "cps-r.card" image into the reader the entry is
    // asked about.
    fakepcsc::AddReader("Lecteur CPS");
    fakepcsc::InsertCardImage("Lecteur CPS", "cps-r.card");
    Demarrer();
    // The buffer holds 21 bytes: the 20-digit serial with its leading zeros, plus the NUL.
    char numero[21] = {};
    std::uint8_t etat = 0xEE;
    EXPECT_EQ(NOLT_ControlePresenceCarteCPS("Lecteur CPS", numero, &etat), 0);
    EXPECT_EQ(etat, 0);
    EXPECT_STREQ(numero, "00000000000001234567");
    EXPECT_TRUE(cstest::ContainsInOrder(Nolt(), {"[API = NOLT_ControlePresenceCarteCPS]" + IN,
                                                 "[ControlePresenceCarteCPSNolt]" + IN,
                                                 Sortie("NOLT_ControlePresenceCarteCPS", "0")}));
}

// The reader list: the count first, then the records.
TEST_F(NoltApiTest, ListeDesLecteursPcsc)
{
    fakepcsc::AddReader("Lecteur A");
    fakepcsc::AddReader("Lecteur B");
    Demarrer();
    std::uint16_t nombre = 0;
    // A null list asks only for the count, which is 2 for the two readers added.
    EXPECT_EQ(NOLT_ListeLecteurs(nullptr, &nombre), 0);
    EXPECT_EQ(nombre, 2);
    InfosLecteur lecteurs[2] = {};
    // The second call fills a two-record array. The test expects the records in the order the
    // readers were added.
    EXPECT_EQ(NOLT_ListeLecteurs(lecteurs, &nombre), 0);
    EXPECT_STREQ(lecteurs[0].nom, "Lecteur A");
    EXPECT_STREQ(lecteurs[1].nom, "Lecteur B");
}

} // namespace
