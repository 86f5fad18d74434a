// Starting and ending the card of a reader: C_Mst, M_Mst, C_Off, M_Off.
#include <cstring>

#include "cardaccess/api/cartes.h"
#include "cardaccess/card_functions/card_families.h"
#include "cardaccess/card_functions/card_frame.h"
#include "cardaccess/cards/families.h"
#include "cardaccess/core/c_boundary.h"
#include "cardaccess/core/globals.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/reader_functions/reader_access.h"
#include "cardaccess/reader_functions/reader_modules.h"
#include "cardaccess/readers/exchange_message.h"
#include "cardaccess/recognition/recognition.h"
#include "trace/category.h"

namespace {

constexpr uint8_t kEtatSousTension = ETAT_CARTE_SOUS_TENSION;
constexpr CodeRetourBrimsel kBitsEchecDemarrage = 0x08FF; // an error, or the invalidation warning
constexpr uint8_t kFormatTexte = 0;

void EffaceTousLesDebuts(uint16_t num_lect, const FamilleCarteApi* sauf = nullptr)
{
    for (const FamilleCarteApi* const* famille = ToutesLesFamilles(); *famille; ++famille)
        if (*famille != sauf) (*famille)->EffaceDebut(num_lect);
}

CodeRetourBrimsel SortieMst(uint16_t num_lect, const uint8_t* etat, CodeRetourBrimsel resultat)
{
    if (etat == nullptr) {
        TraceSortieBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, resultat, "C_Mst etat=NULL");
    } else {
        TraceSortieBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, resultat, "C_Mst *etat=0x%08X",
                           static_cast<unsigned>(etat[0]));
    }
    return resultat;
}

// Powers the card on through the reader's module into the 32-byte ATR buffer; the
// exchange refuses a longer ATR (64) before it reaches the buffer.
CodeRetourBrimsel MiseSousTension(uint16_t num_lect, uint8_t (&atr)[kAtrMax], uint16_t* longueur)
{
    const ModuleLecteur* module = ModuleDuType(TypeDuLecteur(num_lect));
    if (module == nullptr) return BRIM_ERR_NON_INITIALISE;
    const CodeRetourBrimsel acces = EtapeAcces(num_lect);
    if (acces != BRIM_OK) return acces;
    *longueur = sizeof atr;
    return module->On(num_lect, atr, longueur);
}

// Recognition and the family's card start. When a test set a family, the card start's
// result stands even when recognition answered an error on the way (a blank
// generation-1 card is started as the anonymous card); recognition's warning bits are
// kept with it. A card of no family gives 68 when it is mute, else 35.
CodeRetourBrimsel Reconnait(uint16_t num_lect, DonneesLecteur& lecteur, const uint8_t (&atr)[kAtrMax],
                            uint16_t longueurAtr, uint8_t etat[4])
{
    const CodeRetourBrimsel reconnaissance = Reconnaissance(num_lect, atr, longueurAtr, etat);
    if (reconnaissance == BRIM_OK) std::memcpy(lecteur.etatCarteMst.data(), etat, 4);
    const FamilleCarteApi* famille = FamilleDuLecteur(num_lect);
    if (famille == nullptr) {
        EffaceTousLesDebuts(num_lect);
        // The kept record is this card's, never the one of the card recognised before.
        std::memcpy(lecteur.etatCarteMst.data(), etat, 4);
        lecteur.atrReconnu = {};
        lecteur.longueurAtrReconnu = 0;
        return reconnaissance == BRIM_ERR_CARTE_MUETTE ? BRIM_ERR_CARTE_MUETTE : BRIM_ERR_CARTE_INCONNUE;
    }
    const CodeRetourBrimsel debut = famille->DebutCarte(num_lect);
    EffaceTousLesDebuts(num_lect, famille);
    std::memcpy(lecteur.atrReconnu.data(), atr, kAtrMax);
    lecteur.longueurAtrReconnu = longueurAtr;
    return static_cast<CodeRetourBrimsel>(debut | (reconnaissance & 0xFF00));
}

struct ModuleHorsTension {
    uint8_t type;
    const char* nom; // "TORVEX", "PCSC"
};
constexpr ModuleHorsTension kModulesHorsTension[] = {
    {TYPE_LECTEUR_GESTIONNAIRE, "TORVEX"},
    {TYPE_LECTEUR_PCSC, "PCSC"},
};

// The power-off core of C_Off and M_Off, on both reader kinds: the card is powered off
// when it is powered, and the family's card stop runs in every case so that no started
// flag outlives the card.
CodeRetourBrimsel MiseHorsTension(uint16_t num_lect, const ModuleHorsTension& genre, const FamilleCarteApi& famille)
{
    const ModuleLecteur* module = ModuleDuType(genre.type);
    if (module == nullptr) return BRIM_ERR_INTERNE;
    uint8_t etat = 0;
    uint16_t compteur = 0;
    const CodeRetourBrimsel presence = module->TestPresence(num_lect, &etat, &compteur);
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "usRet = 0x%04hx, etat = %d, compteur = %d", presence, etat, compteur);
    CodeRetourBrimsel resultat = presence;
    if (etat == kEtatSousTension) {
        resultat = module->Off(num_lect);
    } else if (genre.type == TYPE_LECTEUR_GESTIONNAIRE) {
        resultat = BRIM_ERR_NON_INITIALISE;
    }
    famille.FinCarte(num_lect);
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "%s %s off usRet = 0x%04hx", genre.nom, famille.nom, resultat);
    return resultat;
}

// C_Off has no family to stop on a card of no family and answers 35 without touching
// it: the card would stay powered and the reader's transaction held, keeping other
// applications off the reader. A failed card start powers such a card off itself.
void HorsTensionSansFamille(uint16_t num_lect)
{
    const ModuleLecteur* module = ModuleDuType(TypeDuLecteur(num_lect));
    if (module == nullptr || EtapeAcces(num_lect) != BRIM_OK) return;
    uint8_t etat = 0;
    uint16_t compteur = 0;
    if (module->TestPresence(num_lect, &etat, &compteur) != BRIM_OK || etat != kEtatSousTension) return;
    const CodeRetourBrimsel resultat = module->Off(num_lect);
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "Carte inconnue off usRet = 0x%04hx", resultat);
}

CodeRetourBrimsel Arret(uint16_t num_lect, const char* nom, bool finSession)
{
    if (!G_Brimsel.initialise || usVerifNumLecteur(num_lect) != BRIM_OK)
        return SortieCarte(num_lect, nom, BRIM_ERR_NON_INITIALISE);
    if (finSession) EffaceDerniereErreur(num_lect);
    const ModuleHorsTension* genre = nullptr;
    for (const ModuleHorsTension& candidat : kModulesHorsTension)
        if (candidat.type == TypeDuLecteur(num_lect)) genre = &candidat;
    if (genre == nullptr) return SortieCarte(num_lect, nom, BRIM_ERR_INTERNE);
    CodeRetourBrimsel resultat = EtapeAcces(num_lect);
    if (resultat != BRIM_OK) return SortieCarte(num_lect, nom, resultat);
    const FamilleCarteApi* famille = FamilleDuLecteur(num_lect);
    if (famille == nullptr) return SortieCarte(num_lect, nom, BRIM_ERR_CARTE_INCONNUE);
    resultat = famille->ControleDebut(num_lect);
    if (resultat != BRIM_OK) return SortieCarte(num_lect, nom, resultat);
    if (finSession) famille->FinSession(num_lect);
    return SortieCarte(num_lect, nom, MiseHorsTension(num_lect, *genre, *famille));
}

} // namespace

extern "C" CodeRetourBrimsel C_Mst(uint16_t num_lect, uint8_t* etat, const uint8_t* atr) noexcept
try {
    TraceEntreeBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "API = C_Mst");
    if (!G_Brimsel.initialise) return SortieMst(num_lect, etat, BRIM_ERR_NON_INITIALISE);
    if (etat == nullptr) return SortieMst(num_lect, etat, BRIM_ERR_PARAMETRE);
    CodeRetourBrimsel resultat = usVerifNumLecteur(num_lect);
    DonneesLecteur* lecteur = DonneesDuLecteur(num_lect);
    if (resultat == BRIM_OK && lecteur == nullptr) resultat = BRIM_ERR_NON_INITIALISE;
    if (resultat != BRIM_OK) return SortieMst(num_lect, etat, resultat);
    // C_Mst keeps the reader's error detail, but a pull met before it is no failure of
    // this card's start.
    OublieRetrait(num_lect);

    std::memset(etat, 0, 4);
    uint8_t tamponAtr[kAtrMax] = {};
    uint16_t longueurAtr = kAtrMax;
    if (atr != nullptr) {
        std::memcpy(tamponAtr, atr, kAtrMax);
    } else {
        resultat = MiseSousTension(num_lect, tamponAtr, &longueurAtr);
    }
    // The card this start is about is the one powered now: a pull met on the way to
    // it (a card swapped between two calls) was the previous card's.
    if (resultat == BRIM_OK) OublieRetrait(num_lect);
    if (resultat != BRIM_OK) {
        EffaceTousLesDebuts(num_lect);
        const uint8_t aucune[4] = {FAMILLE_AUCUNE, 0, 0, 0};
        std::memcpy(etat, aucune, 4);
        lecteur->familleCarte = FAMILLE_AUCUNE;
        std::memcpy(lecteur->etatCarteMst.data(), aucune, 4);
        // The failure is answered, not kept as the card's state: once the reader works
        // again (a restarted PC/SC service, say) the next start recognises the card
        // instead of answering "unknown card" from the kept record.
        lecteur->compteurReconnaissance = kCompteurInvalide;
        return SortieMst(num_lect, etat, ResultatSelonRetrait(num_lect, resultat));
    }

    const bool cacheValide = lecteur->sousTension == 1 && lecteur->etatCarte == kEtatSousTension &&
                             lecteur->compteurEtat == lecteur->compteurReconnaissance;
    if (cacheValide) {
        std::memcpy(etat, lecteur->etatCarteMst.data(), 4);
        resultat = etat[0] == FAMILLE_AUCUNE ? BRIM_ERR_CARTE_INCONNUE : BRIM_OK;
    } else {
        resultat = Reconnait(num_lect, *lecteur, tamponAtr, longueurAtr, etat);
    }
    const FamilleCarteApi* famille = FamilleDuLecteur(num_lect);
    // A card of no family is not counted as recognised: the next start tests it again
    // rather than answer from what was kept.
    lecteur->compteurReconnaissance = famille != nullptr ? lecteur->compteurEtat : kCompteurInvalide;

    if (lecteur->familleCarte != FAMILLE_AUCUNE && famille != nullptr) {
        const CodeRetourBrimsel serie =
            famille->NumSerie(num_lect, reinterpret_cast<uint8_t*>(lecteur->numeroSerie.data()), kFormatTexte, 0);
        if (serie == BRIM_ERR_ME1ME2 && resultat == BRIM_OK) resultat = BRIM_ERR_ZONE_FABRICATION;
        // A card pulled out during the serial number's read is no started card.
        if (serie != BRIM_OK && CarteRetiree(num_lect)) resultat = BRIM_ERR_CARTE_ABSENTE;
    }
    resultat = ResultatSelonRetrait(num_lect, resultat);
    return SortieMst(num_lect, etat, resultat);
} catch (...) {
    return ReponseExceptionC("C_Mst");
}

extern "C" CodeRetourBrimsel M_Mst(uint16_t num_lect, const uint8_t* atr) noexcept
try {
    TraceEntreeBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "API = M_Mst");
    uint8_t etat[4] = {};
    CodeRetourBrimsel resultat = G_Brimsel.initialise ? usVerifNumLecteur(num_lect) : BRIM_ERR_NON_INITIALISE;
    if (resultat == BRIM_OK) {
        EffaceDerniereErreur(num_lect);
        resultat = C_Mst(num_lect, etat, atr);
        if ((resultat & kBitsEchecDemarrage) == 0) {
            const FamilleCarteApi* famille = FamilleDuLecteur(num_lect);
            resultat = famille ? famille->DemarreSession(num_lect, etat) : BRIM_ERR_CARTE_INCONNUE;
        }
        resultat = ResultatSelonRetrait(num_lect, resultat);
        // A mute card or a failed reader is left as it is; any other failure, warning
        // bits included, powers the card off.
        if ((resultat & 0xFF) != 0 && resultat != BRIM_ERR_CARTE_MUETTE && resultat != BRIM_ERR_MODULE) {
            const bool sansFamille = FamilleDuLecteur(num_lect) == nullptr;
            C_Off(num_lect);
            if (sansFamille) HorsTensionSansFamille(num_lect);
        }
    }
    TraceSortieBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, resultat, "M_Mst buf_in=0x%08X",
                       static_cast<unsigned>(etat[0] << 24 | etat[1] << 16 | etat[2] << 8 | etat[3]));
    return resultat;
} catch (...) {
    return ReponseExceptionC("M_Mst");
}

extern "C" CodeRetourBrimsel C_Off(uint16_t num_lect) noexcept
try {
    TraceEntreeBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "API = C_Off");
    return Arret(num_lect, "C_Off", false);
} catch (...) {
    return ReponseExceptionC("C_Off");
}

extern "C" CodeRetourBrimsel M_Off(uint16_t num_lect) noexcept
try {
    TraceEntreeBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "API = M_Off");
    return Arret(num_lect, "M_Off", true);
} catch (...) {
    return ReponseExceptionC("M_Off");
}
