// The manager members of the five reader operations: the exchange message sent through
// the manager's Echange on the reader's session, and the module's descriptor.
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/readers/exchange_message.h"
#include "cardaccess/readers/exchange_operations.h"
#include "cardaccess/torvex/torvex_api.h"
#include "cardaccess/torvex/torvex_libraries.h"
#include "cardaccess/torvex/torvex_module.h"
#include "cardaccess/torvex/torvex_per_reader.h"
#include "trace/category.h"

namespace {

// Request and response buffers given to the shared exchange code through kTransportTorvex; every
// manager reader uses these same two arrays.
uint8_t G_RequeteTorvex[kTailleMessageEchange];
uint8_t G_ReponseTorvex[kTailleMessageEchange];
// Set by each EnvoieTorvex whatever the reader, so the power-on trace shows the latest exchange's
// code.
uint16_t G_DernierCodeEchange = 0; // the manager's raw code, for the power-on trace

// Looked up again at each call, so an unloaded library or a masked name shows at once.
EchangeFn FonctionEchange()
{
    return FonctionTorvex<EchangeFn>(FonctionTorvexClient, "Echange");
}

// BRIM_ERR_INTERNE when the client library is not loaded or lacks Echange; the reader number is
// unused.
CodeRetourBrimsel DisponibleTorvex(uint16_t)
{
    return FonctionEchange() ? BRIM_OK : BRIM_ERR_INTERNE;
}

// Only the low byte of the coupler number is kept: 0x0102 becomes 0x02.
uint8_t CoupleurTorvex(uint16_t num_lect)
{
    return static_cast<uint8_t>(CoupleurLecteurTorvex(num_lect) & 0xFF);
}

// 0 when the reader has no manager data; that 0 is then passed to Echange as the session.
uint16_t SessionDe(uint16_t num_lect)
{
    const DonneesTorvexLecteur* lecteur = DonneesTorvexDuLecteur(num_lect);
    return lecteur ? lecteur->numeroSession : 0;
}

// Sends one exchange and converts the manager's code with usConvErreurTorvex, which also records
// it as the reader's last error. `*longueurReponse` is the response capacity in and the received
// length out.
CodeRetourBrimsel EnvoieTorvex(uint16_t num_lect, const uint8_t* requete, uint16_t longueurRequete, uint8_t* reponse,
                               uint16_t* longueurReponse)
{
    const EchangeFn echange = FonctionEchange();
    if (!echange) return BRIM_ERR_INTERNE;
    // The request length is widened to the manager's 32-bit field; whatever comes back in it is
    // not used.
    uint32_t longueurEnvoyee = longueurRequete;
    const uint32_t capacite = *longueurReponse;
    uint32_t longueurRecue = capacite;
    // Example: a capacity of 300 and a claimed 310 bytes leave 301 in *longueurReponse, one past
    // the capacity.
    G_DernierCodeEchange = echange(SessionDe(num_lect), 0, requete, &longueurEnvoyee, reponse, &longueurRecue);
    // A length beyond the capacity is not believed: the caller judges it as a wrong length.
    *longueurReponse = static_cast<uint16_t>(longueurRecue <= capacite ? longueurRecue : capacite + 1u);
    return usConvErreurTorvex(num_lect, G_DernierCodeEchange);
}

// This hook and the three below reach the shared code only through kTransportTorvex. They trace
// reader and coupler numbers, and after power-on the last manager code, session and exclusivity
// handle.
void TraceTestPresenceTorvex(uint16_t num_lect)
{
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "\tTest Presence Carte : num_lect=0x%hx, num_coupleur=0x%hx", num_lect,
                 CoupleurLecteurTorvex(num_lect));
}

void TraceFinTestPresenceTorvex(uint16_t num_lect, CodeRetourBrimsel resultat, uint8_t etat, uint16_t compteur)
{
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG,
                 "\tTest Presence Carte : Code retour Torvex = 0x%hx, etat=0x%hx, compteur = 0x%hx", resultat,
                 static_cast<unsigned short>(etat), compteur);
}

void TraceAvantMiseSousTensionTorvex(uint16_t num_lect)
{
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "\tMise sous tension : num_lect=0x%hx, num_coupleur=0x%hx", num_lect,
                 CoupleurLecteurTorvex(num_lect));
}

void TraceApresMiseSousTensionTorvex(uint16_t num_lect)
{
    const DonneesTorvexLecteur* lecteur = DonneesTorvexDuLecteur(num_lect);
    // The exclusivity handle is traced as 0 when the reader has no manager data.
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG,
                 "\tMise sous tension : Code retour Torvex = 0x%hx, session = 0x%hx, exclu = 0x%hx",
                 G_DernierCodeEchange, SessionDe(num_lect), lecteur ? lecteur->exclusivite : uint16_t{0});
}

// The descriptor every operation from OnTorvex to TestPresenceTorvex passes to the shared exchange
// code, holding the labels, the two buffers above and this file's hooks.
const TransportEchange kTransportTorvex = {
    "On Torvex",
    "L_Entrant Torvex",
    "L_Entrant Torevx",
    G_RequeteTorvex,
    G_ReponseTorvex,
    DisponibleTorvex,
    CoupleurTorvex,
    EnvoieTorvex,
    usControleReponseTorvex,
    TraceTestPresenceTorvex,
    TraceFinTestPresenceTorvex,
    TraceAvantMiseSousTensionTorvex,
    TraceApresMiseSousTensionTorvex,
    true,
};

// Clears the reader's last manager error; the module table exposes it as EffaceDerniereErreur.
void EffaceDerniereErreurTorvex(uint16_t num_lect)
{
    RazErreurTorvex(num_lect);
}

} // namespace

CodeRetourBrimsel OnTorvex(uint16_t num_lect, uint8_t* atr, uint16_t* longueurAtr)
{
    return MiseSousTension(kTransportTorvex, num_lect, atr, longueurAtr);
}

CodeRetourBrimsel OffTorvex(uint16_t num_lect)
{
    return MiseHorsTension(kTransportTorvex, num_lect);
}

CodeRetourBrimsel EntrantTorvex(uint16_t num_lect, const uint8_t* instruction, uint16_t longueurInstruction,
                                uint8_t* sw1sw2, uint16_t* longueur)
{
    return InstructionEntrante(kTransportTorvex, num_lect, instruction, longueurInstruction, sw1sw2, longueur);
}

CodeRetourBrimsel SortantTorvex(uint16_t num_lect, const uint8_t* entete, uint8_t* donnees, uint16_t* longueur,
                                uint16_t* compteur)
{
    return InstructionSortante(kTransportTorvex, num_lect, entete, donnees, longueur, compteur);
}

CodeRetourBrimsel TestPresenceTorvex(uint16_t num_lect, uint8_t* etat, uint16_t* compteur)
{
    return TestPresence(kTransportTorvex, num_lect, etat, compteur);
}

// Same as TestPresenceTorvex; EtatTorvex below is the same call with the counter discarded.
CodeRetourBrimsel EtatCompteurTorvex(uint16_t num_lect, uint8_t* etat, uint16_t* compteur)
{
    return TestPresenceTorvex(num_lect, etat, compteur);
}

CodeRetourBrimsel EtatTorvex(uint16_t num_lect, uint8_t* etat)
{
    uint16_t compteur = 0;
    return TestPresenceTorvex(num_lect, etat, &compteur);
}

namespace {

// Without the manager (the usual case) the lookup answers 192 and finds nothing: the
// name is simply not a registered manager reader.
void ChercheLecteurEnregistreTorvex(const char* nom, uint16_t* num_lect)
{
    *num_lect = 0;
    // The return code is dropped; `*num_lect`, zeroed first, stays 0 unless a registered reader is
    // found.
    ChercheLecteurTorvex(nom, num_lect);
}

// A manager reader knows the cold reset alone (power off, power on).
constexpr uint16_t kResetAFroid = 2;

bool ResetConnuTorvex(uint16_t num_lect, uint16_t type)
{
    // Any other type is traced and refused.
    if (type == kResetAFroid) return true;
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "Erreur, en PSS, SCARD_UNPOWER_CARD seul type authoris\xE9");
    return false;
}

// Powers off then on, whatever the type. The power-off result is ignored, so power-on is tried
// even after it fails, and the ATR stays in a local buffer. The answer is that of OnTorvex.
CodeRetourBrimsel ResetTorvex(uint16_t num_lect, uint16_t)
{
    OffTorvex(num_lect);
    uint8_t atr[kAtrMax];
    uint16_t longueur = 0;
    return OnTorvex(num_lect, atr, &longueur);
}

} // namespace

// The operations table for manager readers: Sortant and SortantCompteur share SortantTorvex, and
// the session, exclusivity and context entries are this module's own Torvex functions.
const ModuleLecteur G_ModuleTorvex = {
    .type = TYPE_LECTEUR_GESTIONNAIRE,
    .nom = "TORVEX",
    .ChercheLecteur = ChercheLecteurEnregistreTorvex,
    .typeEnregistre = TYPE_ENREGISTRE_GESTIONNAIRE,
    .Enregistre = EnregistreTorvex,
    .ReEnregistre = ReEnregistreTorvex,
    .On = OnTorvex,
    .Off = OffTorvex,
    .Entrant = EntrantTorvex,
    .Sortant = SortantTorvex,
    .SortantCompteur = SortantTorvex,
    .TestPresence = TestPresenceTorvex,
    .ResetConnu = ResetConnuTorvex,
    .Reset = ResetTorvex,
    .nomListe = "ListeLectTorvex",
    .Liste = ListeLectTorvex,
    .Decrit = DecritTorvex,
    .GestionImplicite = GestionImpliciteTorvex,
    .OuvrirSession = OuvrirSessionTorvex,
    .FermerSession = FermerSessionTorvex,
    .DebutExclu = DebutExclusiviteTorvex,
    .FinExclu = FinExclusiviteTorvex,
    .LireContexte = LitContexteTorvex,
    .EcrireContexte = EcritContexteTorvex,
    .typeErreur = ERREUR_MODULE_GESTIONNAIRE,
    .RecupErreur = RecupErreurTorvex,
    .EffaceDerniereErreur = EffaceDerniereErreurTorvex,
    .CarteRetiree = nullptr, // a manager reader keeps the codes of its own module
    .OublieRetrait = nullptr,
    .GrowTables = GrowTorvexTables,
    .FreeTables = FreeTorvexTables,
    .Fin = FinTorvex,
};
