/*
 * Builds the candidate reader lists for the CPS and the Orvane card from two sources: the
 * context's coupler array, and the PC/SC readers the card-management layer reports with a
 * recognised card type. Couplers are chosen by case-sensitive substring patterns on the resource
 * name. CPS couplers also need channel type 1. Orvane couplers, unless MASK_SANS_CPS is set, must
 * share the port of the coupler named by ressourceCps, so that name must be stored before the
 * Orvane search. Every function inserts names with an empty display text into the caller's map,
 * which keeps one entry per name.
 */
#include "cardservice/library/candidates/candidats.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cardservice/library/context/nolt_appels.h"

namespace {

// Matching is a case-sensitive substring test, so each accepted spelling is listed separately.
constexpr const char* kMotifsCps[] = {"EP_CPS", "ep_cps", "CPS", "cps"};
constexpr const char* kMotifsOrvane[] = {"EP_ORV", "ep_orv", "LOG_MO", "Log_MO", "Log_mo",
                                         "log_mo", "ORVANE", "Orvane", "orvane"};

constexpr std::uint8_t kCanalCps = 1;

bool Contient(const char* texte, const char* motif)
{
    return std::strstr(texte, motif) != nullptr;
}

// The couplers kept in the context (none without a list).
const CoupleurTorvex* DebutCoupleurs(const LibKarvoContext* contexte)
{
    return contexte->coupleurs;
}
const CoupleurTorvex* FinCoupleurs(const LibKarvoContext* contexte)
{
    // A null array gives null for both ends, so loops over begin..end run zero times; otherwise
    // end is one past the last of nbCoupleurs entries.
    return contexte->coupleurs == nullptr ? nullptr : contexte->coupleurs + contexte->nbCoupleurs;
}

bool EstCoupleurCpsParMotif(const CoupleurTorvex& coupleur)
{
    // Both conditions must hold: a name such as EP_CPS1 on any channel other than 1 is no CPS
    // coupler.
    if (coupleur.typeCanal != kCanalCps) return false;
    for (const char* motif : kMotifsCps)
        if (Contient(coupleur.NomRessource, motif)) return true;
    return false;
}

// The PC/SC readers holding a card of `typeCarte`, as the card-management layer lists them.
LibKarvoErrorCode PcscGetRessources(LibKarvoContext* contexte, ListeCandidats& liste, const char* nom,
                                    std::uint16_t typeCarte, const char* suffixeNombre, const char* prefixeTrouve)
{
    if (contexte == nullptr) return KARVO_ERR_NON_INITIALISE;
    TracerEntree(contexte, nom);
    TracerLigne(contexte, kPrioriteDebug, "Verification du nombre de ressources PCSC");
    std::uint16_t nombre = 0;
    if (EchecNolt(Nolt().ListeLecteurs(nullptr, &nombre)) && nombre != 0) {
        // A failed count that still reports readers is no reader list; one reporting
        // none goes on as a search without PC/SC readers, with its lines.
        TracerSortie(contexte, nom, KARVO_ERR_AUCUNE_RESSOURCE);
        return KARVO_ERR_AUCUNE_RESSOURCE;
    }
    TracerFormat(contexte, kPrioriteDebug, "%d%s", nombre, suffixeNombre);
    TracerLigne(contexte, kPrioriteDebug, "Recuperation du nom des ressouces");
    if (nombre != 0) {
        std::vector<InfosLecteur> lecteurs(nombre);
        std::uint16_t remplis = nombre; // the capacity: a reader plugged in meanwhile cannot overflow it
        if (EchecNolt(Nolt().ListeLecteurs(lecteurs.data(), &remplis))) {
            TracerSortie(contexte, nom, KARVO_ERR_AUCUNE_RESSOURCE);
            return KARVO_ERR_AUCUNE_RESSOURCE;
        }
        // Keeps only the rows the second call reports filling, never more than were allocated:
        // with 3 allocated and 2 reported, the third default row is dropped.
        lecteurs.resize(std::min(remplis, nombre));
        for (const InfosLecteur& lecteur : lecteurs) {
            if (lecteur.type_carte != typeCarte) continue;
            // Reads the name within its array whether or not the layer wrote a terminating zero.
            const std::string ressource(lecteur.nom, strnlen(lecteur.nom, sizeof lecteur.nom - 1));
            TracerFormat(contexte, kPrioriteDebug, "%s%s", prefixeTrouve, ressource.c_str());
            // emplace leaves an existing entry untouched, so a reader already in the map keeps its
            // display text.
            liste.emplace(ressource, std::string());
        }
    }
    TracerSortie(contexte, nom, KARVO_OK);
    return KARVO_OK;
}

} // namespace

LibKarvoErrorCode TorvexGetCpsRessources(LibKarvoContext* contexte, ListeCandidats& liste)
{
    static const char kNom[] = "TorvexGetCpsRessources";
    if (contexte == nullptr) return KARVO_ERR_NON_INITIALISE;
    TracerEntree(contexte, kNom);
    TracerLigne(contexte, kPrioriteDebug, "Verification du nombre de ressources TL");
    std::vector<std::string> pris;
    // Each coupler is tested against every pattern, so EP_CPS1 matches both EP_CPS and CPS and is
    // pushed twice; the traced count counts matches, while the map receives one entry.
    for (const CoupleurTorvex* c = DebutCoupleurs(contexte); c != FinCoupleurs(contexte); ++c)
        for (const char* motif : kMotifsCps)
            if (Contient(c->NomRessource, motif) && c->typeCanal == kCanalCps) pris.emplace_back(c->NomRessource);
    TracerFormat(contexte, kPrioriteDebug, "%d%s", static_cast<int>(pris.size()), " ressource(s) TL trouvee(s)");
    TracerLigne(contexte, kPrioriteDebug, "Recuperation du nom des ressouces");
    for (const std::string& nom : pris) liste.emplace(nom, std::string());
    TracerSortie(contexte, kNom, KARVO_OK);
    return KARVO_OK;
}

LibKarvoErrorCode TorvexGetOrvaneRessources(LibKarvoContext* contexte, ListeCandidats& liste)
{
    static const char kNom[] = "TorvexGetOrvaneRessources";
    if (contexte == nullptr) return KARVO_ERR_NON_INITIALISE;
    TracerEntree(contexte, kNom);
    TracerLigne(contexte, kPrioriteDebug, "Recuperation de la ressource TL CPS selectionnee");
    const bool sansCps = (contexte->masque & MASK_SANS_CPS) != 0;
    const CoupleurTorvex* coupleurCps = nullptr;
    if (sansCps) {
        TracerLigne(contexte, kPrioriteDebug, "Aucune ressource TL CPS recherchee (mode sans CPS)");
    } else {
        for (const CoupleurTorvex* c = DebutCoupleurs(contexte); c != FinCoupleurs(contexte); ++c)
            if (std::strcmp(c->NomRessource, contexte->ressourceCps) == 0) {
                coupleurCps = c;
                break;
            }
    }
    TracerLigne(contexte, kPrioriteDebug, "Recherche des ressources Orvane liees a ce TL");
    // Without the mask and without a CPS coupler there is no port to compare with: no candidate.
    if (sansCps || coupleurCps != nullptr) {
        for (const CoupleurTorvex* c = DebutCoupleurs(contexte); c != FinCoupleurs(contexte); ++c)
            for (const char* motif : kMotifsOrvane)
                if (Contient(c->NomRessource, motif) && (sansCps || c->PortCom == coupleurCps->PortCom))
                    liste.emplace(c->NomRessource, std::string());
    }
    TracerSortie(contexte, kNom, KARVO_OK);
    return KARVO_OK;
}

LibKarvoErrorCode PcscGetCpsRessources(LibKarvoContext* contexte, ListeCandidats& liste)
{
    return PcscGetRessources(contexte, liste, "PcscGetCpsRessources", TYPE_CARTE_CPS, " ressource(s) PCSC trouvee(s)",
                             "Ressource CPS trouvee: ");
}

LibKarvoErrorCode PcscGetOrvaneRessources(LibKarvoContext* contexte, ListeCandidats& liste)
{
    return PcscGetRessources(contexte, liste, "PcscGetOrvaneRessources", TYPE_CARTE_ORVANE, " ressource(s) trouvee(s)",
                             "Ressource Orvane trouvee: ");
}

bool EstCoupleurCps(const LibKarvoContext* contexte, const char* nom)
{
    if (contexte == nullptr || nom == nullptr) return false;
    for (const CoupleurTorvex* c = DebutCoupleurs(contexte); c != FinCoupleurs(contexte); ++c)
        if (Contient(c->NomRessource, nom) && EstCoupleurCpsParMotif(*c)) return true;
    return false;
}
