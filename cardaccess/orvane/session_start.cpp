// The Orvane session starts and stops, with the generation-1 session flags and the
// session lists of both generations.
#include "cardaccess/orvane/session_start.h"

#include <string.h>

#include <new>
#include <vector>

#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/orvane1/orvane1_session.h"
#include "cardaccess/orvane1/orvane1_state.h"
#include "cardaccess/orvane1/zone_access.h"
#include "cardaccess/orvane1/zone_table.h"
#include "cardaccess/orvane2/ef_infotech_read.h"
#include "cardaccess/orvane2/ias_context.h"
#include "cardaccess/orvane2/ias_selections.h"
#include "cardaccess/orvane2/orvane2_codes.h"
#include "cardaccess/orvane2/orvane2_session.h"
#include "cardaccess/orvane2/orvane2_values.h"
#include "trace/category.h"

namespace {

// The MCF value ONOrvane1 accepts; any other value ends the start with BRIM_ERR_ATR_REFUSE.
constexpr uint16_t kMcfOrvane1 = 0x09;
// The type TypeCarteParAid gives for a generation-2 card; only such a card reads or keeps
// EF-INFOTECH at its start.
constexpr uint16_t kTypeOrvane2 = 7;

// Per reader: each generation's session list entry (the reader number while its
// session runs).
struct SessionsLecteur {
    uint16_t listeV1 = 0;
    uint16_t listeV2 = 0;
};

// Indexed by reader number minus one; grown by SessionsDuLecteur and released only by
// LibereSessionV2, while LibereSessionV1 only clears the V1 entries.
std::vector<SessionsLecteur> G_Sessions;

SessionsLecteur* SessionsDuLecteur(uint16_t num_lect)
{
    // Reader 0 has no entry; for reader 3 with one entry held, the vector grows to 3 and entry 2
    // is returned. A failed allocation gives null, which the starts report as BRIM_ERR_INTERNE and
    // the stops as BRIM_ERR_NON_INITIALISE.
    if (num_lect == 0) return nullptr;
    try {
        if (G_Sessions.size() < num_lect) G_Sessions.resize(num_lect);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return &G_Sessions[num_lect - 1u];
}

// Clears the list entry: 100 when the reader was not in the list.
CodeRetourBrimsel RetraitListe(uint16_t& entree, uint16_t num_lect)
{
    // An entry holding another reader or 0 is left unchanged.
    if (entree != num_lect) return BRIM_ERR_ZONE_TROP_LONGUE;
    entree = 0;
    return BRIM_OK;
}

void EffaceValeursDebut(uint16_t num_lect)
{
    // All kept values are zeroed, so an InfoGen call after the stop sees MCH, ME2 and MCF as 0.
    if (DonneesLecteur* lecteur = DonneesDuLecteur(num_lect)) lecteur->valeursDebutFamille.fill(0);
}

// MCH bit 4: invalidated card; ME2 bit 6: blocked card.
CodeRetourBrimsel AvertissementsDebut(uint16_t mch, uint16_t me2)
{
    CodeRetourBrimsel avertissements = 0;
    if (mch & 0x10) avertissements |= BRIM_AVERT_INVALIDEE;
    if (me2 & 0x40) avertissements |= BRIM_AVERT_BLOQUEE;
    return avertissements;
}

void GardeValeursDebut(uint16_t num_lect, uint16_t mch, uint16_t me2, uint16_t mcf)
{
    // Index 0 MCH, 1 ME2, 2 MCF, the order InfoGenV1 reads them in; with no reader data nothing is
    // kept.
    DonneesLecteur* lecteur = DonneesDuLecteur(num_lect);
    if (!lecteur) return;
    lecteur->valeursDebutFamille[0] = mch;
    lecteur->valeursDebutFamille[1] = me2;
    lecteur->valeursDebutFamille[2] = mcf;
}

// The card type its directory identifier gives (7, 20 or 255).
uint16_t TypeCarteDuLecteur(uint16_t num_lect)
{
    // The call's result is ignored; the type starts as CARTE_INCONNUE so a value it leaves
    // untouched reads as unknown.
    uint16_t type = CARTE_INCONNUE;
    TypeCarteParAid(num_lect, &type);
    return type;
}

constexpr const char* kTexteDateNulle = "WARNING =  Date de mise \xE0 jour \xE0 00000000 dans le fichier EF_INFOTECH";

bool DateNulle(const uint8_t date[4])
{
    return date[0] == 0 && date[1] == 0 && date[2] == 0 && date[3] == 0;
}

// The card was started before with the same state-change counter: EF-INFOTECH as kept
// is still the card's.
bool EfInfotechAJour(uint16_t num_lect, const ContexteIasLecteur& contexte)
{
    // All three must hold; without reader data the file is always read again.
    const DonneesLecteur* lecteur = DonneesDuLecteur(num_lect);
    return lecteur && lecteur->sousTension == 1 && lecteur->etatCarte == 3 &&
           lecteur->compteurEtat == contexte.compteurEfInfotech;
}

// The selection of the application and of EF-INFOTECH, then its reading. Each step's
// warning bits are gathered; an error in a low byte ends the reading.
CodeRetourBrimsel RelectureEfInfotech(uint16_t num_lect, ContexteIasLecteur& contexte,
                                      CodeRetourBrimsel& avertissements)
{
    // Cleared first so any failure below leaves an empty copy of length 0, and an image marked
    // loaded (1) is marked not loaded.
    memset(contexte.efInfotech, 0, sizeof contexte.efInfotech);
    contexte.longueurEfInfotech = 0;
    if (contexte.imageChargee == 1) contexte.imageChargee = 0;
    CodeRetourBrimsel code = SelectionApplicationOrvane(num_lect);
    // Each step runs only when the low byte of the previous code is 0, and its high byte is
    // gathered as warnings: a code of 0x0300 adds 0x0300 and goes on, while 0x0012 stops the
    // chain.
    if ((code & 0xFF) == 0) {
        avertissements |= code & 0xFF00;
        code = SelectionFichierEFInfotech(num_lect);
    }
    uint32_t longueurContenu = 0;
    uint32_t tailleTemplate = 0;
    uint8_t date[4] = {};
    if ((code & 0xFF) == 0) {
        avertissements |= code & 0xFF00;
        code = LectureFichierEFInfotech(num_lect, contexte.efInfotech, &longueurContenu, &tailleTemplate, date);
    }
    avertissements |= code & 0xFF00;
    // The failing step's high byte is kept as a warning too, and only the low byte is returned as
    // the error.
    if ((code & 0xFF) != 0) return code & 0xFF;
    // The entry region is searched over this length: it must lie within what was read.
    if (tailleTemplate > longueurContenu || longueurContenu - tailleTemplate > sizeof contexte.efInfotech)
        return BRIM_ERR_EF_INFOTECH;
    // A content of 120 bytes with a template of 20 keeps a length of 100.
    contexte.longueurEfInfotech = static_cast<uint16_t>(longueurContenu - tailleTemplate);
    const DonneesLecteur* lecteur = DonneesDuLecteur(num_lect);
    // The counter kept here is what EfInfotechAJour compares at the next start; 0xFFFF without
    // reader data.
    contexte.compteurEfInfotech = lecteur ? lecteur->compteurEtat : 0xFFFF;
    memcpy(contexte.dateMajEfInfotech, date, sizeof date);
    return BRIM_OK;
}

// EF-INFOTECH kept or read again, then the table of contents of "ORVANE 1" forgotten.
CodeRetourBrimsel PrepareCarteV2(uint16_t num_lect, CodeRetourBrimsel& avertissements)
{
    ContexteIasLecteur* contexte = ContexteIas(num_lect);
    if (!contexte) return BRIM_ERR_NON_INITIALISE;
    if (EfInfotechAJour(num_lect, *contexte)) {
        // Only the kept copy's date is checked here; a fresh read returns whatever warnings its
        // steps gave.
        if (DateNulle(contexte->dateMajEfInfotech)) {
            TraceBrimsel(num_lect, LOG4C_PRIORITY_WARN, "%s", kTexteDateNulle);
            avertissements |= BRIM_AVERT_DATE_MAJ_NULLE;
        }
    } else {
        const CodeRetourBrimsel code = RelectureEfInfotech(num_lect, *contexte, avertissements);
        if (code != BRIM_OK) return code;
    }
    // Checked again after EF-INFOTECH, so a card whose identifier no longer gives type 7 keeps its
    // table of contents and still starts.
    if (TypeCarteDuLecteur(num_lect) != kTypeOrvane2) {
        TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "type Carte Orvane2 = CARTE_INCONNUE ");
        return BRIM_OK;
    }
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "type Carte Orvane2 = CARTE_ORVANE2 ");
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = Initialisation de la table des matieres");
    RazTableMatieres(num_lect);
    return BRIM_OK;
}

} // namespace

CodeRetourBrimsel ONOrvane1(uint16_t num_lect, uint16_t famille, uint16_t mch, uint16_t me2, uint16_t mcf)
{
    TraceEntreeBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "API = ONOrvane1");
    // The zone search ends and the start values are kept before any check, so even a refused ATR
    // leaves MCH, ME2 and MCF for InfoGenV1 to report.
    FinRechercheZoneV1(num_lect);
    GardeValeursDebut(num_lect, mch, me2, mcf);
    CodeRetourBrimsel resultat = BRIM_OK;
    if (mcf != kMcfOrvane1) {
        TraceBrimsel(num_lect, LOG4C_PRIORITY_ERROR, "ATR, erreur (octet MCF != 0x09)");
        resultat = BRIM_ERR_ATR_REFUSE;
    }
    SessionsLecteur* sessions = SessionsDuLecteur(num_lect);
    if (resultat == BRIM_OK && !sessions) resultat = BRIM_ERR_INTERNE;
    if (resultat == BRIM_OK) {
        // The list entry is set before the session starts and stays set when DebutSessionV1 fails,
        // so FinSessionV1 still finds the reader.
        RazTableMatieres(num_lect);
        sessions->listeV1 = num_lect;
        if (!DebutSessionV1(num_lect, famille)) resultat = BRIM_ERR_INTERNE;
    }
    // The warnings are added whatever the result, errors included.
    resultat |= AvertissementsDebut(mch, me2);
    TraceSortieBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, resultat, "OnOrvane1");
    return resultat;
}

CodeRetourBrimsel ONOrvane2(uint16_t num_lect, uint16_t /*famille*/, uint16_t mch, uint16_t me2)
{
    TraceEntreeBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "API = ONOrvane2");
    FinRechercheZoneV1(num_lect);
    GardeValeursDebut(num_lect, mch, me2, 0);
    CodeRetourBrimsel avertissements = AvertissementsDebut(mch, me2);
    CodeRetourBrimsel resultat = BRIM_OK;
    // Only a generation-2 card reads or keeps EF-INFOTECH; other cards go straight to the session
    // start. The famille argument is not used.
    if (TypeCarteDuLecteur(num_lect) == kTypeOrvane2) resultat = PrepareCarteV2(num_lect, avertissements);
    SessionsLecteur* sessions = SessionsDuLecteur(num_lect);
    if (resultat == BRIM_OK && !sessions) resultat = BRIM_ERR_INTERNE;
    if (resultat == BRIM_OK) {
        sessions->listeV2 = num_lect;
        DebutSessionV2(num_lect);
    }
    // Warnings gathered during the EF-INFOTECH selection and reading are returned even when a step
    // failed.
    resultat |= avertissements;
    TraceSortieBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, resultat, "OnORVANE2");
    return resultat;
}

CodeRetourBrimsel FinSessionV1(uint16_t num_lect)
{
    SessionsLecteur* sessions = SessionsDuLecteur(num_lect);
    if (!sessions) return BRIM_ERR_NON_INITIALISE;
    AnnuleSessionV1(num_lect);
    EffaceValeursDebut(num_lect);
    const CodeRetourBrimsel resultat = RetraitListe(sessions->listeV1, num_lect);
    // The table of contents is reset even when the reader was not in the list; the generation-2
    // stop resets none.
    RazTableMatieres(num_lect);
    return resultat;
}

CodeRetourBrimsel FinSessionV2(uint16_t num_lect)
{
    SessionsLecteur* sessions = SessionsDuLecteur(num_lect);
    if (!sessions) return BRIM_ERR_NON_INITIALISE;
    EffaceSessionV2(num_lect);
    EffaceValeursDebut(num_lect);
    return RetraitListe(sessions->listeV2, num_lect);
}

void LibereSessionV1()
{
    // The vector is kept, not freed: LibereSessions calls this before LibereSessionV2, which frees
    // it.
    for (SessionsLecteur& sessions : G_Sessions) sessions.listeV1 = 0;
    LibereDrapeauxSessionV1();
    LibereEtatZonesV1();
}

void LibereSessionV2()
{
    // Swapping with an empty vector releases its storage, which clear alone would not; the next
    // SessionsDuLecteur call grows it again.
    std::vector<SessionsLecteur>().swap(G_Sessions);
}
