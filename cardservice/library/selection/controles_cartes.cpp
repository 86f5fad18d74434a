/*
 * Checks that a reader holds a usable CPS or Orvane card, and can return its identifier and holder
 * name. Each check first asks the layer whether the card is present, then reads the card's record;
 * for the Orvane card it reads the serial item in between and hands its last 8 characters to the
 * read. Each step traces its start and its outcome. The layer's absent, invalid and internal codes
 * are mapped to the library's card-specific codes, and all other codes go through
 * ConvertirErreurNolt. The local Handle class frees each handle through the table Nolt returns.
 */
#include "cardservice/library/selection/controles_cartes.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cardservice/library/context/libkarvo_code_tables.h"
#include "cardservice/library/context/nolt_appels.h"
#include "cardservice/nolt/base/nolt_codes.h"
#include "cardservice/nolt/cps_data/donnees_cps.h"
#include "cardservice/nolt/orvane/infos_carte.h"
#include "cardservice/nolt/orvane_data/donnees_carte_orvane.h"
#include "platform/clock.h"

namespace {

// Layer codes, compared with the low 16 bits of a result.
constexpr int kAbsente = 0xA011;
constexpr int kInvalide = 0xA012;
constexpr int kInterne = 0xA00E;

// A fixed-width field of a card record as a text: up to its first zero, within the field.
template <std::size_t N>
std::string Champ(const char (&champ)[N])
{
    // Stops at the first zero byte, or at the field's end when there is none.
    return std::string(champ, strnlen(champ, N));
}

// Frees a handle of the layer when it leaves scope.
class Handle {
public:
    // Looks the table up again through Nolt at destruction rather than keeping one.
    ~Handle()
    {
        if (numero != 0) Nolt().LibererRessource(numero);
    }
    int numero = 0;
};

LibKarvoErrorCode RegleCps(int code)
{
    // Only the low 16 bits are matched; e.g. 0x0001A011 gives the no-CPS code.
    const int bas = code & 0xFFFF;
    if (bas == kAbsente) return KARVO_ERR_AUCUNE_CPS;
    if (bas == kInvalide) return KARVO_ERR_CPS_INVALIDE;
    return ConvertirErreurNolt(code);
}

LibKarvoErrorCode RegleOrvane(int code)
{
    const int bas = code & 0xFFFF;
    // For the Orvane card, an internal error also counts as an invalid card.
    if (bas == kInterne || bas == kInvalide) return KARVO_ERR_ORVANE_INVALIDE;
    if (bas == kAbsente) return KARVO_ERR_AUCUNE_ORVANE;
    return ConvertirErreurNolt(code);
}

// Today as eight digits, year, month and day.
std::string Aujourdhui()
{
    const platform::LocalDate date = platform::Today();
    char texte[16];
    // Zero-padded, so the text sorts byte by byte in date order.
    std::snprintf(texte, sizeof texte, "%04d%02d%02d", date.year, date.month, date.day);
    return texte;
}

// The CPS is valid while today sorts before the first 8 characters of its second update
// date (when that date has 8 characters), else while today sorts before its end of
// validity. Both compared byte by byte.
bool CpsValide(const InfoCarte& info)
{
    const std::string aujourdhui = Aujourdhui();
    const std::string miseAJour = Champ(info.secondeMiseAJour);
    // The update date decides only when it sorts after today. Otherwise, or when it has fewer than
    // 8 characters, the end of validity decides.
    if (miseAJour.size() >= 8 && aujourdhui.compare(miseAJour.substr(0, 8)) < 0) return true;
    // An empty end of validity never sorts after today, so such a card is refused.
    return aujourdhui.compare(Champ(info.finValidite)) < 0;
}

// The card-information item "NUM_SERIE" of the Orvane card in `ressource`. Returns the
// library code, 0 with the serial text on success.
LibKarvoErrorCode LireNumeroSerie(LibKarvoContext* contexte, const char* ressource, std::string& numSerie)
{
    static const NoltDemandeItem kDemandes[] = {{"NUM_SERIE", nullptr}, {nullptr, nullptr}};
    NoltResultatItem* resultats = nullptr;
    Handle handle;
    // The call's result is kept on its low 16 bits; 1 is the Orvane card type.
    const int c = Nolt().InfosCarte(ressource, 1, kDemandes, &resultats, &handle.numero) & 0xFFFF;
    // kInterne stands when the layer gives no record.
    int e = kInterne; // no answer for the item
    if (resultats != nullptr) {
        e = resultats[0].code;
        if (c == 0 && e == 0) {
            // A successful item without a value is treated as an internal error, which becomes an
            // invalid card below.
            if (resultats[0].donnees == nullptr)
                e = kInterne;
            else
                numSerie.assign(static_cast<const char*>(resultats[0].donnees),
                                strnlen(static_cast<const char*>(resultats[0].donnees), resultats[0].longueur));
        }
    }
    if (c == 0 && e == 0) return KARVO_OK;
    // Both the call's code and the item's code are traced; either may be 0.
    TracerFormat(contexte, kPrioriteErreur,
                 "Echec du controle des informations carte de la Orvane (erreur NOLT %#04X | %#04X)",
                 static_cast<unsigned>(c), static_cast<unsigned>(e));
    // Absent on either code wins over invalid or internal; among other codes, the call's own code
    // comes before the item's.
    if (c == kAbsente || e == kAbsente) return KARVO_ERR_AUCUNE_ORVANE;
    if (c == kInvalide || e == kInvalide || c == kInterne || e == kInterne) return KARVO_ERR_ORVANE_INVALIDE;
    return c != 0 ? ConvertirErreurNolt(c) : ConvertirErreurNolt(e);
}

} // namespace

LibKarvoErrorCode CheckCps(LibKarvoContext* contexte, const char* ressource, std::string* identifiant, std::string* nom)
{
    static const char kNom[] = "CheckCps";
    TracerEntree(contexte, kNom);
    TracerFormat(contexte, kPrioriteDebug, "%s%s", "Verification de la carte CPS du lecteur ", ressource);
    TracerLigne(contexte, kPrioriteDebug, "Controle de la presence de la CPS");
    LibKarvoErrorCode resultat = KARVO_OK;
    char numSerie[kTailleTexteContexte] = {};
    std::uint8_t etat = 0;
    // The serial and the state written by the presence check are not used afterwards.
    const int presence = Nolt().ControlePresenceCarteCPS(ressource, numSerie, &etat);
    // A warning counts as present, and the read follows.
    if (EchecNolt(presence)) {
        TracerFormat(contexte, kPrioriteErreur, "Echec du controle de la presence de la CPS (erreur NOLT %#04X)",
                     static_cast<unsigned>(presence & 0xFFFF));
        resultat = RegleCps(presence);
    } else {
        TracerLigne(contexte, kPrioriteDebug, "Controle de la presence de la CPS OK");
        TracerLigne(contexte, kPrioriteDebug, "Controle de la CPS");
        void* donnees = nullptr;
        int taille = 0;
        Handle handle;
        const int lecture = Nolt().LireCPS(ressource, nullptr, 0, 0, &donnees, &taille, &handle.numero);
        const auto* cps = static_cast<const DonneesCPS*>(donnees);
        if (EchecNolt(lecture) || cps == nullptr) {
            TracerFormat(contexte, kPrioriteErreur, "Echec du controle de la CPS (erreur NOLT %#04X)",
                         static_cast<unsigned>(lecture & 0xFFFF));
            // A successful call without data gives the CPS read error rather than a converted
            // code.
            resultat = EchecNolt(lecture) ? RegleCps(lecture) : KARVO_ERR_LECTURE_CPS;
        } else if (!CpsValide(cps->infoCarte)) {
            TracerLigne(contexte, kPrioriteErreur, "Echec du controle de la CPS (carte perimee)");
            resultat = KARVO_ERR_CPS_INVALIDE;
        } else {
            TracerLigne(contexte, kPrioriteDebug, "Controle de la CPS OK");
            // The name and first name are those the CPS text export shows.
            if (identifiant != nullptr) *identifiant = Champ(cps->identPS.idNational);
            // The two fields are joined with one space; only the first entry of prenoms is used.
            if (nom != nullptr) *nom = Champ(cps->identPS.donneeE685) + " " + Champ(cps->identPS.prenoms[0]);
        }
    }
    TracerSortie(contexte, kNom, resultat);
    return resultat;
}

LibKarvoErrorCode CheckOrvane(LibKarvoContext* contexte, const char* ressource, std::string* identifiant,
                              std::string* nom)
{
    static const char kNom[] = "CheckOrvane";
    TracerEntree(contexte, kNom);
    TracerFormat(contexte, kPrioriteDebug, "%s%s", "Verification de la carte Orvane du lecteur ", ressource);
    TracerLigne(contexte, kPrioriteDebug, "Controle de la presence de la Orvane");
    LibKarvoErrorCode resultat = KARVO_OK;
    // The presence check's serial is ignored; the serial comes from the item read instead.
    char numSerieVide[kTailleTexteContexte] = {};
    std::uint8_t etat = 0;
    std::string numSerie;
    const int presence = Nolt().ControlePresenceCarteOrvane(ressource, numSerieVide, &etat);
    if (EchecNolt(presence)) {
        TracerFormat(contexte, kPrioriteErreur, "Echec du controle de la presence de la Orvane (erreur NOLT %#04X)",
                     static_cast<unsigned>(presence & 0xFFFF));
        resultat = RegleOrvane(presence);
    } else {
        TracerLigne(contexte, kPrioriteDebug, "Controle de la presence de la Orvane OK");
        TracerLigne(contexte, kPrioriteDebug, "Controle des informations carte de la Orvane");
        resultat = LireNumeroSerie(contexte, ressource, numSerie);
    }
    // Reached only when both the presence check and the serial item succeeded.
    if (resultat == KARVO_OK) {
        TracerLigne(contexte, kPrioriteDebug, "Controle des informations carte de la Orvane OK");
        TracerLigne(contexte, kPrioriteDebug, "Controle des informations Orvane");
        // The read wants a challenge for its authentication through the cache; no
        // cryptogram is asked here, so a fixed text stands in for it.
        const auto* alea = reinterpret_cast<const std::uint8_t*>("FAKE_ALEA");
        // Same last-8 rule as NumeroSerieLecture, without its 99-character bound.
        const std::string fin = numSerie.size() > 8 ? numSerie.substr(numSerie.size() - 8) : numSerie;
        void* donnees = nullptr;
        int taille = 0;
        Handle handle;
        // The arguments match the token's read: form 0, protected 0, authentication 1.
        const int lecture = Nolt().LireOrvane(ressource, nullptr, nullptr, 0, 0, 1, alea, fin.c_str(), &donnees,
                                              &taille, &handle.numero);
        const auto* carte = static_cast<const DonneesCarteOrvane*>(donnees);
        if (EchecNolt(lecture) || carte == nullptr) {
            TracerFormat(contexte, kPrioriteErreur, "Echec du controle des informations Orvane (erreur NOLT %#04X)",
                         static_cast<unsigned>(lecture & 0xFFFF));
            // A successful call without data gives the Orvane read error rather than a converted
            // code.
            resultat = EchecNolt(lecture) ? RegleOrvane(lecture) : KARVO_ERR_LECTURE_ORVANE;
        } else {
            TracerLigne(contexte, kPrioriteDebug, "Controle des informations Orvane OK");
            if (identifiant != nullptr) *identifiant = Champ(carte->nir);
            if (nom != nullptr) {
                // The insured's block is there only when the answer reaches it.
                const bool assure = taille >= static_cast<int>(kTaillePartieCarteOrvane + kTailleBeneficiaire);
                *nom = assure ? Champ(carte->beneficiaires[0].nom) + " " + Champ(carte->beneficiaires[0].prenom) : " ";
            }
        }
    }
    TracerSortie(contexte, kNom, resultat);
    return resultat;
}
