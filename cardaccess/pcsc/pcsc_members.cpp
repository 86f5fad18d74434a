// The PC/SC members of the five reader operations: the exchange message carried out
// by PCSC_Echange on a connected reader whose exclusivity is held.
#include "cardaccess/core/library_trace.h"
#include "cardaccess/pcsc/connection.h"
#include "cardaccess/pcsc/pcsc_codes.h"
#include "cardaccess/pcsc/pcsc_module.h"
#include "cardaccess/pcsc/reader_table.h"
#include "cardaccess/pcsc/sessions.h"
#include "cardaccess/readers/exchange_message.h"
#include "cardaccess/readers/exchange_operations.h"
#include "trace/category.h"

namespace {

// One request buffer and one response buffer serve every PC/SC reader; kTransportPCSC hands them
// to the exchange operations.
uint8_t G_RequetePCSC[kTailleMessageEchange];
uint8_t G_ReponsePCSC[kTailleMessageEchange];

uint8_t CoupleurPCSC(uint16_t)
{
    // Returns coupler 0 whatever the reader.
    return 0;
}

CodeRetourBrimsel EnvoiePCSC(uint16_t num_lect, const uint8_t* requete, uint16_t longueurRequete, uint8_t* reponse,
                             uint16_t* longueurReponse)
{
    // A missing connection is reported before a missing exclusivity.
    if (!EstConnecte(num_lect)) return BRIM_ERR_NON_CONNECTE;
    if (ExclusiviteLecteurPCSC(num_lect) != 1) return BRIM_ERR_EXCLU_NON_PRISE;
    // The response length goes in as the buffer's capacity and comes back as the number of bytes
    // received. The DWORD copy suits PCSC_Echange's signature, and the result is narrowed back to
    // 16 bits.
    DWORD longueur = *longueurReponse;
    const uint16_t code = PCSC_Echange(num_lect, requete, longueurRequete, reponse, &longueur);
    *longueurReponse = static_cast<uint16_t>(longueur);
    // Besides giving the result, this conversion may mark the card as removed and clears the flags
    // raised by the exchange.
    return usConvErreurPCSC(num_lect, code);
}

void TraceTestPresencePCSC(uint16_t num_lect)
{
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "\tTest Presence Carte PCSC: num_lect=0x%hx", num_lect);
}

void TraceFinTestPresencePCSC(uint16_t num_lect, CodeRetourBrimsel resultat, uint8_t etat, uint16_t compteur)
{
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG,
                 "\tTest Presence Carte : Code retour PCSC = 0x%hx, etat=0x%hx, compteur = 0x%hx", resultat,
                 static_cast<unsigned short>(etat), compteur);
}

// The order of these values follows TransportEchange's fields; the hooks left null or false are
// not used by PC/SC.
const TransportEchange kTransportPCSC = {
    "On PCSC",
    "L_Entrant PCSC",
    "L_Entrant PCSC",
    G_RequetePCSC,
    G_ReponsePCSC,
    nullptr,
    CoupleurPCSC,
    EnvoiePCSC,
    usControleReponsePCSC,
    TraceTestPresencePCSC,
    TraceFinTestPresencePCSC,
    nullptr,
    nullptr,
    false,
};

} // namespace

CodeRetourBrimsel OnPCSC(uint16_t num_lect, uint8_t* atr, uint16_t* longueurAtr)
{
    return MiseSousTension(kTransportPCSC, num_lect, atr, longueurAtr);
}

CodeRetourBrimsel OffPCSC(uint16_t num_lect)
{
    return MiseHorsTension(kTransportPCSC, num_lect);
}

CodeRetourBrimsel EntrantPCSC(uint16_t num_lect, const uint8_t* instruction, uint16_t longueurInstruction,
                              uint8_t* sw1sw2, uint16_t* longueur)
{
    return InstructionEntrante(kTransportPCSC, num_lect, instruction, longueurInstruction, sw1sw2, longueur);
}

CodeRetourBrimsel SortantPCSC(uint16_t num_lect, const uint8_t* entete, uint8_t* donnees, uint16_t* longueur)
{
    return InstructionSortante(kTransportPCSC, num_lect, entete, donnees, longueur, nullptr);
}

CodeRetourBrimsel TestPresencePCSC(uint16_t num_lect, uint8_t* etat, uint16_t* compteur)
{
    return TestPresence(kTransportPCSC, num_lect, etat, compteur);
}

CodeRetourBrimsel EtatCompteurPCSC(uint16_t num_lect, uint8_t* etat, uint16_t* compteur)
{
    // The same call as TestPresencePCSC, with the state and the counter both returned.
    return TestPresencePCSC(num_lect, etat, compteur);
}

CodeRetourBrimsel EtatPCSC(uint16_t num_lect, uint8_t* etat)
{
    uint16_t compteur = 0;
    // The counter is read into a local and dropped.
    return TestPresencePCSC(num_lect, etat, &compteur);
}
