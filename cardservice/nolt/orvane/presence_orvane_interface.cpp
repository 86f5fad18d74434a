/*
 * Checks whether an Orvane card is present. When the virtual-card mode is active it tries the
 * virtual card first, and it uses the real card on that path's warning or when the mode is off.
 * PresenceVirtuelle asks for the real card's nature, reads the virtual card's configuration and
 * file into the shared g_carteVirtuelle, and derives the state from the virtual serial. Every
 * refusal comes back as the same warning, so the caller falls back. The interface entry point
 * folds any absence into one code, and after a successful fallback it returns the warning instead
 * of 0.
 */
#include "cardservice/nolt/orvane/presence_orvane_interface.h"

#include <cstring>
#include <string>

#include "cardservice/nolt/base/nolt_trace.h"
#include "cardservice/nolt/context/nolt_handles.h"
#include "cardservice/nolt/context/nolt_session.h"
#include "cardservice/nolt/orvane/carte_virtuelle.h"
#include "cardservice/nolt/orvane/infos_carte.h"
#include "cardservice/nolt/orvane/nature_carte.h"
#include "cardservice/nolt/orvane_data/presence_orvane.h"

namespace {

// 0xA20F, with the nature line when the virtual card's nature is not the test one.
NOLT_ERROR RefusNatureVirtuelle()
{
    // The nature line is logged only when the file was read with another nature; the answer is the
    // fallback warning either way.
    if (g_carteVirtuelle.nature != kNatureTest) NoltWarn("La nature de la carte virtuelle n'est pas test");
    return NOLT_WAR_CARTE_VIRTUELLE;
}

NOLT_ERROR PresenceVirtuelle(const char* ressource, char* numSerie, std::uint8_t* etat)
{
    const NoltDemandeItem demandes[] = {{"NATURE_CARTE", nullptr}, {nullptr, nullptr}};
    NoltResultatItem* resultats = nullptr;
    int handle = 0;
    // resultats stays owned through handle, which is released below on every path, success or not,
    // once the nature byte has been copied out.
    NOLT_ERROR code = InfosCarteNolt(ressource, kTypeOrvane, demandes, &resultats, &handle);
    char nature = 0;
    if (code == 0) {
        code = resultats[0].code;
        // A missing or empty result leaves nature at 0, which then fails the test-nature check
        // below.
        if (code == 0 && resultats[0].donnees != nullptr && resultats[0].longueur >= 1)
            nature = *static_cast<const char*>(resultats[0].donnees);
    }
    if (handle != 0) libererHandle(handle);
    if (code != 0) {
        // Like every failure of the virtual card, one of the card's nature never
        // blocks the real presence check, which then gives the card's own answer.
        NoltWarn("Erreur durant la recuperation de la nature de la carte : 0x%hx", code);
        return NOLT_WAR_CARTE_VIRTUELLE;
    }
    if (nature != kNatureTest) {
        NoltWarn("La carte dans le lecteur n'est pas une carte orvane");
        return NOLT_WAR_CARTE_VIRTUELLE;
    }
    if (lireConfCarteVirtuelle() != 0) {
        NoltWarn("Erreur durant la recuperation du nom de la carte virtuelle");
        return NOLT_WAR_CARTE_VIRTUELLE;
    }
    if (!g_carteVirtuelle.fichierCarte) {
        NoltWarn("Fichier carte virtuelle non renseignee");
        return RefusNatureVirtuelle();
    }
    if (lireFichierCarteVirtuelle() != 0) {
        NoltWarn("Erreur durant la recuperation des informations de la carte virtuelle");
        return RefusNatureVirtuelle();
    }
    if (g_carteVirtuelle.nature != kNatureTest || !g_carteVirtuelle.numeroSerie) return RefusNatureVirtuelle();
    // The virtual serial becomes the 20-character text that EtatSelonNumeroSerie compares with
    // numSerie, or copies into it.
    const std::string numero = NumeroSerieVirtuel20(*g_carteVirtuelle.numeroSerie);
    EtatSelonNumeroSerie(numero.c_str(), numSerie, MemeNumeroSerie, etat);
    return 0;
}

} // namespace

NOLT_ERROR ControlePresenceCarteOrvaneVirtuelNolt(const char* ressource, char* numSerie, std::uint8_t* etat)
{
    NoltEntree("[ControlePresenceCarteOrvaneVirtuelNolt]");
    *etat = ETAT_CARTE_INCONNU;
    const NOLT_ERROR code = PresenceVirtuelle(ressource, numSerie, etat);
    NoltSortie("[ControlePresenceCarteOrvaneVirtuelNolt]");
    return code;
}

NOLT_ERROR ControlePresenceCarteOrvaneInterfaceNolt(const char* ressource, char* numSerie, std::uint8_t* etat)
{
    NoltEntree("[ControlePresenceCarteOrvaneInterfaceNolt]");
    *etat = ETAT_CARTE_INCONNU;
    NOLT_ERROR avertissement = 0;
    NOLT_ERROR code = NOLT_WAR_CARTE_VIRTUELLE;
    if (CarteVirtuelleActive()) {
        NoltDebug("Controle presence carte orvane en mode carte virtuelle");
        code = ControlePresenceCarteOrvaneVirtuelNolt(ressource, numSerie, etat);
        // Only the fallback warning switches to the real card. avertissement remembers it, so a
        // real success still reports that the virtual card was unusable.
        if (code == NOLT_WAR_CARTE_VIRTUELLE) {
            NoltWarn("Erreur durant le Controle presence carte orvane en mode carte virtuelle");
            NoltWarn("On bascule avec le Controle presence carte orvane en mode normal");
            avertissement = NOLT_WAR_CARTE_VIRTUELLE;
        }
    }
    // With the virtual mode off, code still holds the warning from its start value, so this branch
    // is also the plain real-card check.
    if (code == NOLT_WAR_CARTE_VIRTUELLE) code = ControlePresenceCarteOrvaneNolt(ressource, numSerie, etat);
    // An absent-card state or code becomes the Orvane absence code, except the null-state
    // parameter code, which is kept unchanged.
    if (code != NOLT_ERR_PARAM_ETAT_NULL && (*etat == CARTE_ABSENTE || code == NOLT_ERR_CARTE_ABS))
        code = NOLT_ERR_ORV_ABS;
    if (code == 0) code = avertissement;
    NoltSortie("[ControlePresenceCarteOrvaneInterfaceNolt]");
    return code;
}
