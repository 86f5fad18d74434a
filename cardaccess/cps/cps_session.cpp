/*
 * Keeps one CPS session record per reader number, made on demand by SessionCpsDuLecteur and stored
 * at index number minus one, next to the reader's ten cache flags reached through
 * DrapeauxCacheCps. OnCPS starts a session and drops the kept card data when the reader's state
 * counter no longer matches the one saved at the last cache load. FinSessionCps ends the session
 * and clears every flag. RazCacheCps forgets everything, the insurance directory texts included,
 * and LibereSessionCps frees all records, after which no earlier pointer may be used.
 */
#include "cardaccess/cps/cps_session.h"

#include <cstring>
#include <memory>

#include "cardaccess/core/globals.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/cps/cps_card_link.h"
#include "trace/category.h"

namespace {

// One entry per handed-out reader number, made on first use; entries never move, so a
// pointer stays good while another reader's entry is made.
std::vector<std::unique_ptr<SessionCps>> G_SessionsCps;

// Clears what the cache keeps of the last read without forgetting the records' texts
// beyond their first bytes: the next read starts again from the card.
void DropCacheSession(uint16_t num_lect, SessionCps& session)
{
    // Passing true keeps the serial-number flag, so the serial read done at card start is not
    // redone; FinSessionCps and RazCacheCps clear that flag too.
    EffaceDrapeauxCache(num_lect, true);
    std::memset(&session.infoCarte, 0, 4);
    std::memset(&session.identPS, 0, 4);
    session.situationsExe.clear();
    session.situationsFact.clear();
    session.chargementEnCours = 0;
    session.cacheCharge = 0;
}

} // namespace

SessionCps* SessionCpsDuLecteur(uint16_t num_lect)
{
    // Numbers run from 1 to one below the reader counter: with G_usCompteurLecteurs at 4, readers
    // 1 to 3 get an entry and 0 or 4 give null.
    if (num_lect == 0 || num_lect >= G_usCompteurLecteurs) return nullptr;
    // Growing only up to num_lect keeps the existing entries; the vector may reallocate, but the
    // records it points to do not move.
    if (G_SessionsCps.size() < num_lect) G_SessionsCps.resize(num_lect);
    std::unique_ptr<SessionCps>& entree = G_SessionsCps[num_lect - 1u];
    if (!entree) entree = std::make_unique<SessionCps>();
    return entree.get();
}

bool DrapeauCache(uint16_t num_lect, DrapeauCacheCps drapeau)
{
    const uint16_t* drapeaux = DrapeauxCacheCps(num_lect);
    // Flags are 1-based, so CACHE_ETAT_CODE_LU (10) reads index 9; a reader without a flag table
    // reads as unset.
    return drapeaux != nullptr && drapeaux[drapeau - 1] != 0;
}

void PoseDrapeauCache(uint16_t num_lect, DrapeauCacheCps drapeau, bool valeur)
{
    uint16_t* drapeaux = DrapeauxCacheCps(num_lect);
    if (drapeaux) drapeaux[drapeau - 1] = valeur ? 1 : 0;
}

void EffaceDrapeauxCache(uint16_t num_lect, bool saufNumeroSerie)
{
    uint16_t* drapeaux = DrapeauxCacheCps(num_lect);
    if (drapeaux == nullptr) return;
    for (int i = 0; i < kNombreDrapeauxCache; ++i)
        if (!(saufNumeroSerie && i == CACHE_NUM_SERIE_LU - 1)) drapeaux[i] = 0;
}

CodeRetourBrimsel OnCPS(uint16_t num_lect, uint16_t famille, uint16_t octetEtat1)
{
    TraceEntreeBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "API = OnCPS");
    SessionCps* session = SessionCpsDuLecteur(num_lect);
    DonneesLecteur* lecteur = DonneesDuLecteur(num_lect);
    if (session == nullptr || lecteur == nullptr) {
        TraceSortieBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, BRIM_ERR_NON_INITIALISE, "OnCPS");
        return BRIM_ERR_NON_INITIALISE;
    }
    session->sessionDemarree = famille;
    lecteur->valeursDebutFamille[0] = octetEtat1;
    session->listeSessions = num_lect;
    // Differing counters mean the card changed after the cache load; the session fields set just
    // above stay as they are.
    if (lecteur->compteurEtat != session->compteurChargement) DropCacheSession(num_lect, *session);
    TraceSortieBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, BRIM_OK, "OnCPS");
    return BRIM_OK;
}

void FinSessionCps(uint16_t num_lect)
{
    SessionCps* session = SessionCpsDuLecteur(num_lect);
    DonneesLecteur* lecteur = DonneesDuLecteur(num_lect);
    if (session == nullptr) return;
    session->sessionDemarree = 0;
    if (lecteur) lecteur->valeursDebutFamille = {};
    session->listeSessions = 0;
    session->situationsExe.clear();
    session->situationsFact.clear();
    std::memset(&session->infoCarte, 0, 4);
    std::memset(&session->identPS, 0, 4);
    EffaceDrapeauxCache(num_lect);
}

CodeRetourBrimsel ControleLecteurSessionCps(uint16_t num_lect)
{
    CodeRetourBrimsel resultat = usVerifNumLecteur(num_lect);
    if (resultat != BRIM_OK) return resultat;
    const SessionCps* session = SessionCpsDuLecteur(num_lect);
    return session != nullptr && session->sessionDemarree != 0 ? BRIM_OK : BRIM_ERR_NON_INITIALISE;
}

void RazCacheCps(uint16_t num_lect)
{
    SessionCps* session = SessionCpsDuLecteur(num_lect);
    if (session == nullptr) return;
    session->listeSessions = 0;
    session->infoCarte = InfoCarte{};
    session->identPS = IdentPS{};
    session->textesDirAmo = {};
    EffaceDrapeauxCache(num_lect);
    session->situationsExe.clear();
    session->situationsFact.clear();
    session->chargementEnCours = 0;
    session->cacheCharge = 0;
}

void LibereSessionCps()
{
    std::vector<std::unique_ptr<SessionCps>>().swap(G_SessionsCps);
}
