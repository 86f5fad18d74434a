// The token requests' steps over the scripted layer: which item errors count, a failure
// at each step with its exact code and no handle left open, the nature rule, what the
// card reads and the cryptogram receive, the traces, and every token opened by the
// reference decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "cardservice/library/context/libkarvo_code_tables.h"
#include "cardservice/library/requests/requete_jeton.h"
#include "tests/cardservice/library/requests/couche_jeton_scriptee.h"
#include "tests/cardservice/token/forwarded_lines.h"
#include "tests/tools/token_decoder/token_decoder.h"

namespace {

using jetontest::Couche;
using jetontest::Erreur;
using jetontest::Etape;
using jetontest::Mot;
using jetontest::Texte;

// 32 hex characters, that is 16 bytes: the read receives the first 8 (01 to 08), and the
// cryptogram receives all 16, the last being 0x10.
constexpr char kAlea[] = "0102030405060708090A0B0C0D0E0F10";
// Written into both token buffers before a request, so a test can tell whether a failing request
// overwrote them.
constexpr char kAncien[] = "ANCIEN";

// The full request's items.
constexpr const char* kType = "TYPE_CARTE";
// These match the keys the scripted layer builds from each request, with "NAME:param" for the
// mother-key names.
constexpr const char* kNature = "NATURE_CARTE";
constexpr const char* kSerie = "NUM_SERIE";
constexpr const char* kEncar = "NUM_ENCAR";
constexpr const char* kAppli = "NUM_APPLI";
constexpr const char* kSigAmo = "NOM_CLE_MERE:SIG-AMO";
constexpr const char* kSigAmo2 = "NOM_CLE_MERE:SIGAMO2";

// Fixture: a context naming both readers, old tokens in both buffers, and a fresh scripted layer
// with the default cards. It is skipped when the token key is empty, since no token could then be
// opened.
class RequeteJetonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::string(TOKEN_PRIVATE_KEY).empty()) GTEST_SKIP() << "built with an outside token key";
        cle_ = token_decoder::LoadPrivateKey(TOKEN_PRIVATE_KEY);
        ASSERT_TRUE(cle_);
        contexte_ = RecordingContext();
        std::strcpy(contexte_->ressourceCps, "Lecteur CPS");
        std::strcpy(contexte_->ressourceOrvane, "Lecteur Orvane");
        std::strcpy(contexte_->jetonCompresse, kAncien);
        std::strcpy(contexte_->jetonReduitCompresse, kAncien);
        // Must come before any request, since every layer call goes through Couche().
        jetontest::NouvelleCouche();
    }

    // Runs the full request against the scripted call table; the compressed token lands in
    // contexte_->jetonCompresse.
    LibKarvoErrorCode Jeton(const char* alea = kAlea)
    {
        return ProduireJeton(contexte_.get(), alea, jetontest::AppelsScriptes());
    }
    // The reduced request writes jetonReduitCompresse and leaves jetonCompresse alone, as
    // ReducedTokenReadsTheOrvaneCardOnly checks.
    LibKarvoErrorCode Reduit() { return ProduireJetonReduit(contexte_.get(), jetontest::AppelsScriptes()); }

    // A failed decode is reported as a test failure, but the token is still returned so the
    // caller's checks run.
    token_decoder::Token Ouvrir(const char* jeton)
    {
        token_decoder::Result r = token_decoder::Decode(jeton, cle_.get());
        EXPECT_TRUE(r.ok) << r.error;
        return r.token;
    }

    // Returns "<no block>" or "<absent>" instead of failing, so a missing block or value shows up
    // in the compared string; i selects the i-th block of that name.
    static std::string Valeur(const token_decoder::Token& t, const char* bloc, const char* nom, std::size_t i = 0)
    {
        const token_decoder::Block* b = t.Find(bloc, i);
        if (b == nullptr) return "<no block>";
        const std::string* v = b->Value(nom);
        return v == nullptr ? "<absent>" : *v;
    }

    // Both counts come from the scripted layer: handles opened and never released, and releases of
    // numbers it never gave out.
    static void AucunePoigneeOuverte()
    {
        EXPECT_TRUE(Couche().ouverts.empty()) << Couche().ouverts.size() << " handle(s) left open";
        EXPECT_EQ(Couche().liberationsInconnues, 0);
    }

    token_decoder::PrivateKey cle_;
    std::unique_ptr<LibKarvoContext> contexte_;
};

TEST_F(RequeteJetonTest, FullTokenOpensWithBothCardsValues)
{
    ASSERT_EQ(Jeton(), KARVO_OK);
    AucunePoigneeOuverte();
    const token_decoder::Token t = Ouvrir(contexte_->jetonCompresse);
    EXPECT_EQ(Valeur(t, "infos_ps", "idPS"), "99700593686");
    EXPECT_EQ(Valeur(t, "infos_ps", "typeIdPS"), "8");
    EXPECT_EQ(Valeur(t, "infos_assure", "noSerie"), "00012345678");
    EXPECT_EQ(Valeur(t, "infos_assure", "nir"), "1850512345678");
    EXPECT_EQ(Valeur(t, "infos_assure", "caisseGestionnaire"), "751");
    ASSERT_EQ(t.Count("infos_beneficiaire"), 2u);
    EXPECT_EQ(Valeur(t, "infos_beneficiaire", "nom", 1), "D'ARTAGNAN");
    EXPECT_EQ(Valeur(t, "infos_beneficiaire", "prenom", 1), "ANNE");
    // The second beneficiary's date, scripted as {12, 5, 1986}, comes out as "198605120000".
    EXPECT_EQ(Valeur(t, "infos_beneficiaire", "dateNaissance", 1), "198605120000");
    EXPECT_EQ(Valeur(t, "infos_carte_orvane", "nature"), "R");
    // The scripted TYPE_CARTE word is 3, and the token reports it as generation "2".
    EXPECT_EQ(Valeur(t, "infos_carte_orvane", "typeCarteOrvane"), "2");
    EXPECT_EQ(Valeur(t, "infos_carte_orvane", "numEncarteur"), "0007");
    EXPECT_EQ(Valeur(t, "infos_carte_orvane", "numApplication"), "0012");
    EXPECT_EQ(Valeur(t, "infos_carte_orvane", "noSerieInterne"), "01BC1234");
    // The 16 scripted cryptogram bytes, 0xA0 to 0xAF, written as hexadecimal.
    EXPECT_EQ(Valeur(t, "infos_carte_orvane", "certificat"), "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");
    // Both mother-key names came back, so the generation-2 name is the one chosen.
    EXPECT_EQ(Valeur(t, "infos_carte_orvane", "nomCleMere"), "SIGAMO2");

    // The CPS's nature first (kind 2), then the seven Orvane items in order (kind 1).
    EXPECT_EQ(Couche().typesDemandes, (std::vector<std::uint16_t>{2, 1}));
    // NATURE_CARTE appears twice: once in the CPS request and once in the Orvane one.
    EXPECT_EQ(Couche().itemsDemandes,
              (std::vector<std::string>{"NATURE_CARTE", "TYPE_CARTE", "NATURE_CARTE", "NUM_SERIE", "NUM_ENCAR",
                                        "NUM_APPLI", "NOM_CLE_MERE:SIG-AMO", "NOM_CLE_MERE:SIGAMO2"}));
    // Code() records each call before any scripted code applies, so this is the order in which the
    // request reached the layer.
    EXPECT_EQ(Couche().appels, (std::vector<Etape>{Etape::InfosCps, Etape::InfosOrvane, Etape::LireCps,
                                                   Etape::LireOrvane, Etape::Cryptogramme}));
}

// Which item errors count, by card type: a counted error ends the request converted, the
// others leave a token.
TEST_F(RequeteJetonTest, ItemErrorsCountByCardType)
{
    constexpr std::uint16_t kInvalide = 0xA008; // Orvane card invalid: 514
    constexpr std::uint16_t kLecture = 0xA00A;  // Orvane card read: 262
    // Each row scripts TYPE_CARTE and replaces the listed items with errors. Whether an error
    // counts depends on the type: NUM_ENCAR counts for type 2 only, and NOM_CLE_MERE:SIG-AMO for
    // type 3 only.
    const struct {
        std::uint16_t type;
        std::vector<std::pair<const char*, std::uint16_t>> erreurs;
        LibKarvoErrorCode attendu;
    } cas[] = {
        {1, {{kEncar, kInvalide}}, KARVO_OK},
        {2, {{kEncar, kInvalide}}, KARVO_ERR_ORVANE_INVALIDE},
        {3, {{kEncar, kInvalide}}, KARVO_OK},
        {1, {{kSigAmo, kInvalide}, {kSigAmo2, kInvalide}}, KARVO_OK},
        {2, {{kSigAmo, kInvalide}, {kSigAmo2, kInvalide}}, KARVO_OK},
        {3, {{kSigAmo, kInvalide}}, KARVO_ERR_ORVANE_INVALIDE},
        {1, {{kSigAmo2, kInvalide}}, KARVO_OK},
        {2, {{kSigAmo2, kInvalide}}, KARVO_OK},
        {3, {{kSigAmo2, kInvalide}}, KARVO_OK},
        {1, {{kType, kInvalide}}, KARVO_ERR_ORVANE_INVALIDE},
        {3, {{kNature, kInvalide}}, KARVO_ERR_ORVANE_INVALIDE},
        {3, {{kSerie, kInvalide}}, KARVO_ERR_ORVANE_INVALIDE},
        {1, {{kAppli, kInvalide}}, KARVO_ERR_ORVANE_INVALIDE},
        // The last counted error wins; an uncounted one after it does not.
        {3, {{kNature, kInvalide}, {kSigAmo, kLecture}, {kSigAmo2, kInvalide}}, KARVO_ERR_LECTURE_ORVANE},
        {2, {{kSerie, kLecture}, {kEncar, kInvalide}}, KARVO_ERR_ORVANE_INVALIDE},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(::testing::Message()
                     << "type " << c.type << ", " << c.erreurs.size() << " error(s), expected " << c.attendu);
        // A fresh layer for each row, so errors scripted for one row never reach the next.
        jetontest::NouvelleCouche();
        // Reset on every row, because a successful row overwrites the buffer and a failing row is
        // checked to leave the old value.
        std::strcpy(contexte_->jetonCompresse, kAncien);
        Couche().itemsOrvane[kType] = Mot(c.type);
        for (const auto& [index, code] : c.erreurs) Couche().itemsOrvane[index] = Erreur(code);
        EXPECT_EQ(Jeton(), c.attendu);
        AucunePoigneeOuverte();
        if (c.attendu != KARVO_OK) {
            EXPECT_STREQ(contexte_->jetonCompresse, kAncien);
            continue;
        }
        const token_decoder::Token t = Ouvrir(contexte_->jetonCompresse);
        // Type 3 is reported as generation "2", types 1 and 2 as "1".
        EXPECT_EQ(Valeur(t, "infos_carte_orvane", "typeCarteOrvane"), c.type == 3 ? "2" : "1");
    }
}

// A failure at each step: its exact code, no handle left open, the earlier token kept.
TEST_F(RequeteJetonTest, FailureAtEachStepGivesItsCodeAndReleasesEverything)
{
    // Each preparer changes one thing in a fresh layer. The request must then end with the listed
    // code, release every handle and leave the old token in place.
    const struct {
        const char* etape;
        std::function<void()> preparer;
        LibKarvoErrorCode attendu;
    } cas[] = {
        {"CPS nature call", [] { Couche().codes[Etape::InfosCps] = 0xA000; }, KARVO_ERR_AUCUNE_CPS},
        {"CPS nature item", [] { Couche().itemsCps["NATURE_CARTE"] = Erreur(0xA001); }, KARVO_ERR_CPS_BLOQUEE},
        {"CPS nature without records", [] { Couche().recordsEnMoins[2] = 1; }, KARVO_ERR_INCONNUE},
        {"Orvane items call", [] { Couche().codes[Etape::InfosOrvane] = 0xA007; }, KARVO_ERR_AUCUNE_ORVANE},
        {"Orvane items fewer than asked", [] { Couche().recordsEnMoins[1] = 1; }, KARVO_ERR_INCONNUE},
        {"mother-key name past its field", [] { Couche().itemsOrvane[kSigAmo2] = Texte(std::string(150, 'K')); },
         KARVO_ERR_LECTURE_ORVANE},
        {"serial past its field", [] { Couche().itemsOrvane[kSerie] = Texte(std::string(100, '1')); },
         KARVO_ERR_LECTURE_ORVANE},
        {"card type of one byte", [] { Couche().itemsOrvane[kType] = Texte(""); }, KARVO_ERR_LECTURE_ORVANE},
        {"CPS read", [] { Couche().codes[Etape::LireCps] = 0xA005; }, KARVO_ERR_LECTURE_CPS},
        // A warning is a call that did its work; one without its data fails with the read's code.
        {"CPS read warning without its record", [] { Couche().codes[Etape::LireCps] = 0xA211; }, KARVO_ERR_LECTURE_CPS},
        {"Orvane read warning without its record", [] { Couche().codes[Etape::LireOrvane] = 0xA20F; },
         KARVO_ERR_LECTURE_ORVANE},
        {"Orvane items warning without records", [] { Couche().codes[Etape::InfosOrvane] = 0xA211; },
         KARVO_ERR_LECTURE_ORVANE},
        {"CPS nature warning without records", [] { Couche().codes[Etape::InfosCps] = 0xA211; }, KARVO_ERR_LECTURE_CPS},
        {"cryptogram warning without its bytes", [] { Couche().codes[Etape::Cryptogramme] = 0xA211; },
         KARVO_ERR_SIGNATURE_ORVANE},
        {"CPS read, invalid CPS", [] { Couche().codes[Etape::LireCps] = 0xA004; }, KARVO_ERR_CPS_INVALIDE},
        {"Orvane read", [] { Couche().codes[Etape::LireOrvane] = 0xA008; }, KARVO_ERR_ORVANE_INVALIDE},
        {"Orvane record shorter than its card part",
         [] { Couche().tailleCarte = static_cast<int>(kTaillePartieCarteOrvane) - 1; }, KARVO_ERR_LECTURE_ORVANE},
        {"cryptogram, never converted", [] { Couche().codes[Etape::Cryptogramme] = 0xA008; },
         KARVO_ERR_SIGNATURE_ORVANE},
        {"cryptogram past its field", [] { Couche().cryptogramme.assign(300, 1); }, KARVO_ERR_SIGNATURE_ORVANE},
        {"cryptogram shorter than the certificate", [] { Couche().cryptogramme.assign(8, 1); },
         KARVO_ERR_SIGNATURE_ORVANE},
        {"natures", [] { Couche().itemsCps["NATURE_CARTE"] = Texte("T"); }, KARVO_ERR_NATURES_DIFFERENTES},
        {"document too large",
         [] {
             auto& carte = Couche().carte;
             // Nineteen beneficiaries, with every name field filled with apostrophes up to its
             // terminator, so the request ends at the compression step.
             carte.nbBeneficiaires = 19;
             std::memset(carte.nomPatronymique, '\'', sizeof carte.nomPatronymique - 1);
             for (auto& b : carte.beneficiaires) {
                 std::memset(b.nom, '\'', sizeof b.nom - 1);
                 std::memset(b.prenom, '\'', sizeof b.prenom - 1);
             }
         },
         KARVO_ERR_COMPRESSION_JETON},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.etape);
        // The layer is rebuilt before the preparer runs, so each preparer alters only the default
        // cards.
        jetontest::NouvelleCouche();
        c.preparer();
        EXPECT_EQ(Jeton(), c.attendu);
        AucunePoigneeOuverte();
        // The old token must survive whichever step failed.
        EXPECT_STREQ(contexte_->jetonCompresse, kAncien);
    }
}

// A card-management warning is a success: each call that answers one with its data
// still gives a token, the same token as without the warning.
TEST_F(RequeteJetonTest, WarningsWithTheirDataStillGiveAToken)
{
    // Each row scripts a warning that comes with the call's data (codesAvecDonnees) rather than in
    // place of it. The request must still succeed with the default values.
    const struct {
        const char* cas;
        Etape etape;
        int code;
    } cas[] = {
        {"CPS read after a terminal reboot", Etape::LireCps, 0xA211},
        {"Orvane read with a kept warning", Etape::LireOrvane, 0xA205},
        {"Orvane read after a terminal reboot", Etape::LireOrvane, 0xA211},
        {"Orvane items", Etape::InfosOrvane, 0xA211},
        {"CPS nature", Etape::InfosCps, 0xA211},
        {"cryptogram", Etape::Cryptogramme, 0xA211},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.cas);
        jetontest::NouvelleCouche();
        std::strcpy(contexte_->jetonCompresse, kAncien);
        // These codes are returned only after the handle and data are set, unlike codes, which
        // return before anything opens.
        Couche().codesAvecDonnees[c.etape] = c.code;
        ASSERT_EQ(Jeton(), KARVO_OK);
        AucunePoigneeOuverte();
        const token_decoder::Token t = Ouvrir(contexte_->jetonCompresse);
        EXPECT_EQ(Valeur(t, "infos_ps", "idPS"), "99700593686");
        EXPECT_EQ(Valeur(t, "infos_assure", "nir"), "1850512345678");
        EXPECT_EQ(Valeur(t, "infos_carte_orvane", "certificat"), "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");
    }
    // The same check for the reduced request, with the warning on the Orvane read.
    jetontest::NouvelleCouche();
    Couche().codesAvecDonnees[Etape::LireOrvane] = 0xA211;
    ASSERT_EQ(Reduit(), KARVO_OK);
    AucunePoigneeOuverte();
    // The same internal serial the full token reports, so the warning changes nothing in the
    // reduced token.
    EXPECT_EQ(Valeur(Ouvrir(contexte_->jetonReduitCompresse), "infos_carte_orvane", "noSerieInterne"), "01BC1234");
}

// 264 comes only once both cards were read and the cryptogram computed.
TEST_F(RequeteJetonTest, NaturesAreComparedAfterTheCryptogram)
{
    // Only the Orvane nature differs and the rest is default, so the request gets as far as the
    // cryptogram.
    Couche().itemsCps["NATURE_CARTE"] = Texte("R");
    Couche().itemsOrvane[kNature] = Texte("T");
    EXPECT_EQ(Jeton(), KARVO_ERR_NATURES_DIFFERENTES);
    // The last recorded call is the cryptogram, so the mismatch is found after it.
    EXPECT_EQ(Couche().appels.back(), Etape::Cryptogramme);
}

TEST_F(RequeteJetonTest, NaturePairsWithAndWithoutTheMask)
{
    // Without the mask, only equal natures R or T succeed, and both "D" against "D" and an empty
    // CPS nature fail. With MASK_SANS_CPS the CPS nature is never asked, so any Orvane nature
    // passes.
    const struct {
        const char* cps;
        const char* orvane;
        int masque;
        LibKarvoErrorCode attendu;
    } cas[] = {
        {"R", "R", 0, KARVO_OK},
        {"T", "T", 0, KARVO_OK},
        {"R", "T", 0, KARVO_ERR_NATURES_DIFFERENTES},
        {"T", "R", 0, KARVO_ERR_NATURES_DIFFERENTES},
        {"D", "D", 0, KARVO_ERR_NATURES_DIFFERENTES},
        {"", "R", 0, KARVO_ERR_NATURES_DIFFERENTES},
        {"R", "T", MASK_SANS_CPS, KARVO_OK},
        {"R", "D", MASK_SANS_CPS, KARVO_OK},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(::testing::Message() << "CPS '" << c.cps << "', Orvane '" << c.orvane << "', mask " << c.masque);
        jetontest::NouvelleCouche();
        // The fixture's context keeps this value across rows, so every row sets it.
        contexte_->masque = c.masque;
        Couche().itemsCps["NATURE_CARTE"] = Texte(c.cps);
        Couche().itemsOrvane[kNature] = Texte(c.orvane);
        EXPECT_EQ(Jeton(), c.attendu);
        AucunePoigneeOuverte();
        // Only the masked rows check the calls, since only they skip the CPS.
        if (c.masque != 0) {
            // Without the CPS: no CPS call at all, no professional blocks.
            EXPECT_EQ(Couche().typesDemandes, (std::vector<std::uint16_t>{1}));
            EXPECT_EQ(Couche().appels,
                      (std::vector<Etape>{Etape::InfosOrvane, Etape::LireOrvane, Etape::Cryptogramme}));
            const token_decoder::Token t = Ouvrir(contexte_->jetonCompresse);
            EXPECT_EQ(t.Find("infos_ps"), nullptr);
            EXPECT_EQ(t.Find("infos_activite"), nullptr);
            EXPECT_EQ(Valeur(t, "infos_carte_orvane", "nature"), c.orvane);
        }
    }
}

TEST_F(RequeteJetonTest, ReadGetsTheSerialRuleAndTheFirstEightChallengeBytes)
{
    ASSERT_EQ(Jeton(), KARVO_OK);
    // "00012345678" has 11 characters, so the read receives its last 8.
    EXPECT_EQ(Couche().serieLue, "12345678"); // 11 characters: the last 8
    // The first 8 bytes of kAlea.
    EXPECT_EQ(Couche().aleaLu, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // The cryptogram: key 256, the generation-2 key, half the challenge's length.
    EXPECT_EQ(Couche().numeroCle, 256);
    EXPECT_EQ(Couche().nomCle, "SIGAMO2");
    // kAlea's 32 hex characters make 16 bytes.
    EXPECT_EQ(Couche().longueurDonneesCle, 16);
    EXPECT_EQ(Couche().donneesCle[15], 0x10);

    jetontest::NouvelleCouche();
    // A 4-character serial is shorter than 8, so the read receives it whole.
    Couche().itemsOrvane[kSerie] = Texte("1234");
    Couche().itemsOrvane[kSigAmo2] = Texte(""); // no generation-2 key name: SIG-AMO, flag 0
    // 16 hex characters make 8 bytes, all handed to the read and all to the cryptogram.
    ASSERT_EQ(Jeton("FFEEDDCCBBAA9988"), KARVO_OK);
    EXPECT_EQ(Couche().serieLue, "1234");
    EXPECT_EQ(Couche().aleaLu, (std::vector<std::uint8_t>{0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x99, 0x88}));
    EXPECT_EQ(Couche().nomCle, "SIG-AMO");
    EXPECT_EQ(Couche().longueurDonneesCle, 8);
    const token_decoder::Token t = Ouvrir(contexte_->jetonCompresse);
    EXPECT_EQ(Valeur(t, "infos_carte_orvane", "nomCleMere"), "SIG-AMO");
    // The scripted cryptogram still has 16 bytes, but the certificate keeps only the first 8, as
    // many as the challenge bytes.
    EXPECT_EQ(Valeur(t, "infos_carte_orvane", "certificat"), "A0A1A2A3A4A5A6A7");
}

TEST_F(RequeteJetonTest, MalformedChallengeEndsBeforeAnyCardIsTouched)
{
    // 15 characters is an odd count, 266 exceeds the 264 accepted below, and "0-" holds a non-hex
    // character.
    for (const std::string& alea : {std::string(15, 'A'), std::string(266, 'A'), std::string("0-")}) {
        SCOPED_TRACE(alea.size());
        jetontest::NouvelleCouche();
        EXPECT_EQ(Jeton(alea.c_str()), KARVO_ERR_SIGNATURE_ORVANE);
        // No layer call was recorded, so the challenge is checked before the first card call.
        EXPECT_TRUE(Couche().appels.empty());
    }
    jetontest::NouvelleCouche();
    EXPECT_EQ(Jeton(std::string(264, '1').c_str()), KARVO_OK);
    // 264 hex characters give 132 bytes, all passed to the cryptogram.
    EXPECT_EQ(Couche().longueurDonneesCle, 132);
}

TEST_F(RequeteJetonTest, PlainDocumentAt800AndTokenAt700BetweenBrackets)
{
    ASSERT_EQ(Jeton(), KARVO_OK);
    // a800 collects the plain-document lines; a700 keeps only the 700 lines that mention JETON,
    // which must be just the compressed token's opening bracket.
    std::vector<ForwardedLine> a800, a700;
    for (const auto& l : ForwardedLines()) {
        EXPECT_EQ(l.source, "LIBKARVO");
        if (l.priority == 800) a800.push_back(l);
        if (l.priority == 700 && l.line.find("JETON") != std::string::npos) a700.push_back(l);
    }
    ASSERT_EQ(a800.size(), 3u);
    EXPECT_EQ(a800[0].line, kDebutJeton);
    // The middle 800 line is the XML document itself, checked by its fixed prefix.
    EXPECT_EQ(a800[1].line.rfind("<?xml version='1.0' encoding='ISO-8859-1'?><jeton><infos_ps>", 0), 0u);
    EXPECT_EQ(a800[2].line, kFinJeton);
    EXPECT_EQ(std::strlen(kDebutJeton), 47u);
    EXPECT_EQ(std::strlen(kDebutJetonCompresse), 47u);
    EXPECT_EQ(std::strlen(kFinJeton), 47u);
    ASSERT_EQ(a700.size(), 1u);
    EXPECT_EQ(a700[0].line, kDebutJetonCompresse);
    const auto debut = std::find(ForwardedLines().begin(), ForwardedLines().end(), a700[0]);
    // Ensures the two lines after the opening bracket exist before they are read.
    ASSERT_LE(debut + 2, ForwardedLines().end() - 1);
    // The compressed token is traced as the exact text stored in the context.
    EXPECT_EQ(debut[1].line, contexte_->jetonCompresse);
    EXPECT_EQ(debut[2].line, kFinJeton);
}

TEST_F(RequeteJetonTest, NextRequestWorksAfterAFailureWithTheReadHandleOpen)
{
    // A failing cryptogram leaves the Orvane read handle to release: the next read of
    // the same reader would answer 0xA025 (262 here) if it were left open.
    Couche().codes[Etape::Cryptogramme] = 0xA115;
    EXPECT_EQ(Jeton(), KARVO_ERR_SIGNATURE_ORVANE);
    // Only the codes are cleared and the same layer stays, so any handle the first request left
    // open would still be in ouverts and make the second read answer 0xA025.
    Couche().codes.clear();
    EXPECT_EQ(Jeton(), KARVO_OK);
    AucunePoigneeOuverte();
}

TEST_F(RequeteJetonTest, ReducedTokenReadsTheOrvaneCardOnly)
{
    ASSERT_EQ(Reduit(), KARVO_OK);
    AucunePoigneeOuverte();
    // Only kind 1 is asked, so the CPS is never touched.
    EXPECT_EQ(Couche().typesDemandes, (std::vector<std::uint16_t>{1}));
    // Four items: neither the nature nor the mother-key names are asked.
    EXPECT_EQ(Couche().itemsDemandes, (std::vector<std::string>{"TYPE_CARTE", "NUM_SERIE", "NUM_ENCAR", "NUM_APPLI"}));
    EXPECT_EQ(Couche().appels, (std::vector<Etape>{Etape::InfosOrvane, Etape::LireOrvane}));
    // The reduced request hands the read these eight characters, not bytes taken from a challenge.
    EXPECT_EQ(std::string(Couche().aleaLu.begin(), Couche().aleaLu.end()), "FAKE_ALE");
    // The same last-8 rule applied to the default serial.
    EXPECT_EQ(Couche().serieLue, "12345678");
    // The full token's buffer keeps its old value.
    EXPECT_STREQ(contexte_->jetonCompresse, kAncien);
    const token_decoder::Token t = Ouvrir(contexte_->jetonReduitCompresse);
    EXPECT_TRUE(t.reduced);
    EXPECT_EQ(Valeur(t, "infos_carte_orvane", "numEncarteur"), "0007");
    EXPECT_EQ(Valeur(t, "infos_carte_orvane", "noSerieInterne"), "01BC1234");

    int lignes800 = 0;
    for (const auto& l : ForwardedLines()) lignes800 += l.priority == 800;
    // Three lines at 800, the same count as the full request gives.
    EXPECT_EQ(lignes800, 3);
    EXPECT_EQ(std::strlen(kDebutJetonReduit), 46u);
    EXPECT_EQ(std::strlen(kDebutJetonReduitCompresse), 46u);
    EXPECT_EQ(std::strlen(kFinJetonReduit), 46u);
}

TEST_F(RequeteJetonTest, ReducedTokenItemsAndFailures)
{
    const struct {
        const char* cas;
        std::function<void()> preparer;
        LibKarvoErrorCode attendu;
    } cas[] = {
        {"issuer error on type 1",
         [] {
             Couche().itemsOrvane[kType] = Mot(1);
             Couche().itemsOrvane[kEncar] = Erreur(0xA008);
         },
         KARVO_OK},
        {"issuer error on type 2",
         [] {
             Couche().itemsOrvane[kType] = Mot(2);
             Couche().itemsOrvane[kEncar] = Erreur(0xA008);
         },
         KARVO_ERR_ORVANE_INVALIDE},
        {"application number error on type 3", [] { Couche().itemsOrvane[kAppli] = Erreur(0xA008); },
         KARVO_ERR_ORVANE_INVALIDE},
        {"items call", [] { Couche().codes[Etape::InfosOrvane] = 0xA007; }, KARVO_ERR_AUCUNE_ORVANE},
        {"Orvane read", [] { Couche().codes[Etape::LireOrvane] = 0xA00A; }, KARVO_ERR_LECTURE_ORVANE},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.cas);
        jetontest::NouvelleCouche();
        c.preparer();
        // Reset after the preparer, so each row can tell whether its request wrote the reduced
        // buffer.
        std::strcpy(contexte_->jetonReduitCompresse, kAncien);
        EXPECT_EQ(Reduit(), c.attendu);
        AucunePoigneeOuverte();
        // A success must leave a reduced token that decodes; a failure must leave the old text.
        if (c.attendu == KARVO_OK)
            Ouvrir(contexte_->jetonReduitCompresse);
        else
            EXPECT_STREQ(contexte_->jetonReduitCompresse, kAncien);
    }
}

} // namespace
