/*
 * Runs the five reader operations over one request/response buffer pair that a TransportEchange
 * supplies, so every reader kind shares the same framing and checks. Each public operation first
 * asks the transport's optional Disponible hook. PrepareRequete then writes the 4-byte header,
 * Envoie sends it and bounds the reply length, and the transport's Controle judges the reply.
 * MiseSousTension and TestPresence also update the reader's DonneesLecteur entry: the powered
 * mark, the cached ATR and the state-change counters, which let a repeated power-on hand back the
 * cached ATR.
 */
#include "cardaccess/readers/exchange_operations.h"

#include <string.h>

#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/readers/exchange_message.h"
#include "trace/category.h"

namespace {

// kEnteteReponse is both the shortest response that holds CR, state and counter and the offset of
// the first data byte; kReponseSwSeul is that header plus the two status bytes.
constexpr uint16_t kEnteteReponse = 3;     // CR, state, counter
constexpr uint16_t kReponseSwSeul = 5;     // header and SW1 SW2
constexpr uint16_t kEnteteInstruction = 5; // CLA INS P1 P2 P3

// Judges a response in a fixed order: length, then card state, then CR. Example: a 2-byte response
// with CR 17 gives BRIM_ERR_CARTE_MUETTE without any state byte; a 3-byte response with state 0x04
// (bits 0 and 1 clear) gives BRIM_ERR_CARTE_ABSENTE even when its CR is CR_OK.
CodeRetourBrimsel ControleCommun(const uint8_t* reponse, uint16_t longueur, bool muetteSur6E)
{
    // reponse[0] is read only after this guard, since an empty response has no CR.
    if (longueur == 0) return BRIM_ERR_LONGUEUR_REPONSE;
    const uint8_t cr = reponse[0];
    if (longueur < kEnteteReponse) {
        if (cr == CR_OK) return BRIM_ERR_LONGUEUR_REPONSE;
        return cr == CR_CARTE_MUETTE ? BRIM_ERR_CARTE_MUETTE : BRIM_ERR_ECHANGE;
    }
    // The state test comes before the CR test, so an absent card outranks every CR, CR_OK
    // included.
    if ((reponse[1] & 0x03) == 0) {
        // A byte after the header is only looked at when this exchange wrote it.
        if (muetteSur6E && longueur > kEnteteReponse && reponse[3] == 0x6E) return BRIM_ERR_CARTE_MUETTE;
        return BRIM_ERR_CARTE_ABSENTE;
    }
    if (cr == CR_OK) return BRIM_OK;
    return cr == CR_CARTE_MUETTE ? BRIM_ERR_CARTE_MUETTE : BRIM_ERR_ECHANGE;
}

// Sends a request of `longueur` bytes already in the transport's request buffer.
CodeRetourBrimsel Envoie(const TransportEchange& transport, uint16_t num_lect, uint16_t longueurRequete,
                         uint16_t& longueurReponse)
{
    // The capacity passed in is the full message size; the transport replaces it with the number
    // of bytes written.
    longueurReponse = static_cast<uint16_t>(kTailleMessageEchange);
    const CodeRetourBrimsel resultat =
        transport.Envoie(num_lect, transport.requete, longueurRequete, transport.reponse, &longueurReponse);
    // A transport that reports more bytes than the buffer holds counts as a wrong length. The
    // length is zeroed on every failure, so a caller that reads it afterwards sees no data.
    if (resultat != BRIM_OK || longueurReponse > kTailleMessageEchange) {
        longueurReponse = 0;
        return resultat != BRIM_OK ? resultat : BRIM_ERR_LONGUEUR_REPONSE;
    }
    return BRIM_OK;
}

// Bytes from 4 on are untouched here: the caller fills them, or they keep whatever an earlier
// exchange left.
void PrepareRequete(const TransportEchange& transport, uint16_t num_lect, uint8_t commande, uint8_t parametre)
{
    transport.requete[0] = 0;
    transport.requete[1] = transport.Coupleur(num_lect);
    transport.requete[2] = commande;
    transport.requete[3] = parametre;
}

} // namespace

// Only this check reads a 0x6E byte after an absent-state header as a mute card.
CodeRetourBrimsel usControleReponsePCSC(const uint8_t* reponse, uint16_t longueurReponse)
{
    return ControleCommun(reponse, longueurReponse, true);
}

// Without that case, any response long enough to carry a state whose bits 0 and 1 are clear is
// BRIM_ERR_CARTE_ABSENTE.
CodeRetourBrimsel usControleReponseTorvex(const uint8_t* reponse, uint16_t longueurReponse)
{
    return ControleCommun(reponse, longueurReponse, false);
}

// Sends only the 3 header bytes and reads state and counter from response bytes 1 and 2. Only a
// CR_OK answer of at least 3 bytes writes the caller's outputs and the reader's etatCarte and
// compteurEtat. Controle is not applied, so an absent card is still BRIM_OK here and shows in the
// state byte. The closing trace runs on every path past the availability check, with zeros on
// failure.
CodeRetourBrimsel TestPresence(const TransportEchange& transport, uint16_t num_lect, uint8_t* etat, uint16_t* compteur)
{
    if (transport.Disponible) {
        const CodeRetourBrimsel disponible = transport.Disponible(num_lect);
        if (disponible != BRIM_OK) return disponible;
    }
    transport.TraceTestPresence(num_lect);
    PrepareRequete(transport, num_lect, CMD_TEST_PRESENCE, 0);
    uint16_t longueurReponse = 0;
    CodeRetourBrimsel resultat = Envoie(transport, num_lect, 3, longueurReponse);
    uint8_t etatLu = 0;
    uint16_t compteurLu = 0;
    if (resultat == BRIM_OK) {
        if (longueurReponse < kEnteteReponse) {
            // A short reply with a non-zero CR is an exchange error; a short CR_OK reply is a
            // wrong length.
            resultat = transport.reponse[0] != CR_OK ? BRIM_ERR_ECHANGE : BRIM_ERR_LONGUEUR_REPONSE;
        } else if (transport.reponse[0] != CR_OK) {
            resultat = BRIM_ERR_ECHANGE;
        } else {
            etatLu = transport.reponse[1];
            // The counter is one response byte widened to uint16_t, so it always lies in 0 to 255.
            compteurLu = transport.reponse[2];
            if (etat) *etat = etatLu;
            if (compteur) *compteur = compteurLu;
            if (DonneesLecteur* lecteur = DonneesDuLecteur(num_lect)) {
                lecteur->etatCarte = etatLu;
                lecteur->compteurEtat = compteurLu;
            }
        }
    }
    transport.TraceFinTestPresence(num_lect, resultat, etatLu, compteurLu);
    return resultat;
}

// Takes the cached path when the reader is marked powered, a presence test reports a powered card,
// the counter matches the one recorded at the last power-on, and the cached length fits 32 bytes.
// That path returns the stored ATR without a power-on exchange. Otherwise it powers the card,
// checks the answer with Controle, stores the ATR, marks the reader powered, and then records the
// current counter with a second presence test.
CodeRetourBrimsel MiseSousTension(const TransportEchange& transport, uint16_t num_lect, uint8_t* atr,
                                  uint16_t* longueurAtr)
{
    if (transport.Disponible) {
        const CodeRetourBrimsel disponible = transport.Disponible(num_lect);
        if (disponible != BRIM_OK) return disponible;
    }
    DonneesLecteur* lecteur = DonneesDuLecteur(num_lect);
    // A number without a reader entry gets BRIM_ERR_NON_INITIALISE, and only after the
    // availability hook has passed.
    if (!lecteur) return BRIM_ERR_NON_INITIALISE;
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "%s", transport.texteOn);
    // Zeroed before the cache test so the caller never keeps an old length, whichever path
    // returns.
    if (longueurAtr) *longueurAtr = 0;

    if (lecteur->sousTension == 1) {
        uint8_t etat = 0;
        uint16_t compteur = 0;
        if (TestPresence(transport, num_lect, &etat, &compteur) == BRIM_OK && etat == ETAT_CARTE_SOUS_TENSION &&
            compteur == lecteur->compteurMiseSousTension && lecteur->longueurAtrMiseSousTension <= kAtrMax) {
            TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG,
                         "INFO = Carte d\xE9j\xE0 sous tension et le compteur de changement d'\xE9tat n'a pas "
                         "chang\xE9...");
            if (atr) memcpy(atr, lecteur->atrMiseSousTension.data(), lecteur->longueurAtrMiseSousTension);
            if (longueurAtr) *longueurAtr = lecteur->longueurAtrMiseSousTension;
            TraceSortieBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, BRIM_OK, "%s", transport.texteOn);
            return BRIM_OK;
        }
    }
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "INFO = Mise sous tension de la carte ...");
    // 0xFFFF lies outside the 0 to 255 a one-byte counter can take, so no cache test can match
    // until a real counter is stored.
    lecteur->compteurMiseSousTension = 0xFFFF;

    PrepareRequete(transport, num_lect, CMD_MISE_SOUS_TENSION, 0);
    if (transport.TraceAvantMiseSousTension) transport.TraceAvantMiseSousTension(num_lect);
    uint16_t longueurReponse = 0;
    // Like the presence test, power-on sends only the 3 header bytes.
    CodeRetourBrimsel resultat = Envoie(transport, num_lect, 3, longueurReponse);
    if (transport.TraceApresMiseSousTension) transport.TraceApresMiseSousTension(num_lect);
    if (resultat == BRIM_OK) resultat = transport.Controle(transport.reponse, longueurReponse);

    uint16_t longueur = 0;
    if (resultat == BRIM_OK) {
        // The ATR is the response minus its 3-byte header. Example: a 22-byte response gives a
        // 19-byte ATR, and a 36-byte response gives 33, which is refused.
        const uint16_t longueurLue = longueurReponse > kEnteteReponse ? longueurReponse - kEnteteReponse : 0;
        if (longueurLue > kAtrMax) {
            // The callers' ATR buffers hold 32 bytes: a longer answer (over 35 bytes with its
            // header) is refused with 64, never copied, for the manager's readers as for PC/SC's.
            resultat = BRIM_ERR_LONGUEUR_REPONSE;
        } else {
            longueur = longueurLue;
            if (atr) memcpy(atr, transport.reponse + kEnteteReponse, longueur);
            // The ATR is kept in the reader's entry for the cached path even when the caller
            // passed no buffer.
            memcpy(lecteur->atrMiseSousTension.data(), transport.reponse + kEnteteReponse, longueur);
            lecteur->longueurAtrMiseSousTension = longueur;
            lecteur->sousTension = 1;
            uint8_t etat = 0;
            // The power-on result is returned whatever this test gives; if the test fails, the
            // counter stays 0xFFFF and the next power-on does the full exchange.
            TestPresence(transport, num_lect, &etat, &lecteur->compteurMiseSousTension);
        }
    }
    if (longueurAtr) *longueurAtr = longueur;
    TraceSortieBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, resultat, "%s", transport.texteOn);
    return resultat;
}

// Sends 4 bytes so that parameter 1 reaches the reader, and does not pass the response through
// Controle. The powered mark is cleared whatever the exchange returns, so the next power-on
// performs a full exchange.
CodeRetourBrimsel MiseHorsTension(const TransportEchange& transport, uint16_t num_lect)
{
    if (transport.Disponible) {
        const CodeRetourBrimsel disponible = transport.Disponible(num_lect);
        if (disponible != BRIM_OK) return disponible;
    }
    PrepareRequete(transport, num_lect, CMD_MISE_HORS_TENSION, 1);
    uint16_t longueurReponse = 0;
    const CodeRetourBrimsel resultat = Envoie(transport, num_lect, 4, longueurReponse);
    if (DonneesLecteur* lecteur = DonneesDuLecteur(num_lect)) lecteur->sousTension = 0;
    return resultat;
}

// Sends the 4-byte header followed by the caller's header and data, and accepts only a 5-byte
// answer: the response header plus SW1 SW2. Example: a 296-byte instruction fills the 300-byte
// request exactly, while 297 gets BRIM_ERR_PARAMETRE before anything is sent.
CodeRetourBrimsel InstructionEntrante(const TransportEchange& transport, uint16_t num_lect, const uint8_t* instruction,
                                      uint16_t longueurInstruction, uint8_t* sw1sw2, uint16_t* longueur)
{
    if (transport.Disponible) {
        const CodeRetourBrimsel disponible = transport.Disponible(num_lect);
        if (disponible != BRIM_OK) return disponible;
    }
    TraceEntreeBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "%s", transport.texteEntrant);
    CodeRetourBrimsel resultat = BRIM_OK;
    uint16_t longueurReponse = 0;
    if (!instruction || longueurInstruction > kInstructionMaxRequete) {
        resultat = BRIM_ERR_PARAMETRE;
    } else {
        PrepareRequete(transport, num_lect, CMD_INSTRUCTION_ENTRANTE, 0);
        memcpy(transport.requete + 4, instruction, longueurInstruction);
        resultat = Envoie(transport, num_lect, static_cast<uint16_t>(4 + longueurInstruction), longueurReponse);
        // Incoming data may be a cardholder code (VERIFY): it must not stay in the
        // reused request buffer once sent.
        memset(transport.requete + 4, 0, longueurInstruction);
        if (resultat == BRIM_OK) resultat = transport.Controle(transport.reponse, longueurReponse);
        // Any data returned alongside the status word counts as a wrong length.
        if (resultat == BRIM_OK && longueurReponse != kReponseSwSeul) resultat = BRIM_ERR_LONGUEUR_REPONSE;
    }
    if (resultat == BRIM_OK) {
        if (sw1sw2) memcpy(sw1sw2, transport.reponse + kEnteteReponse, 2);
        if (longueur) *longueur = 2;
    } else if (longueur && !transport.longueurEntrantGardeeEnEchec) {
        *longueur = 0;
    }
    TraceSortieBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, resultat, "%s", transport.texteEntrantSortie);
    return resultat;
}

// Sends 9 bytes (request header and instruction header) and copies everything after the response
// header into donnees, data first and then SW1 SW2. The counter is taken before Controle runs, so
// the caller gets it even for an absent or mute card.
CodeRetourBrimsel InstructionSortante(const TransportEchange& transport, uint16_t num_lect, const uint8_t* entete,
                                      uint8_t* donnees, uint16_t* longueur, uint16_t* compteur)
{
    if (transport.Disponible) {
        const CodeRetourBrimsel disponible = transport.Disponible(num_lect);
        if (disponible != BRIM_OK) return disponible;
    }
    if (!entete) {
        if (longueur) *longueur = 0;
        return BRIM_ERR_PARAMETRE;
    }
    // Example: P3 0x10 expects 16 data bytes, so the admitted response lengths are 3, 5 and 21.
    const uint16_t attendus = entete[4] == 0 ? 256 : entete[4]; // P3 0 asks for 256 bytes

    PrepareRequete(transport, num_lect, CMD_INSTRUCTION_SORTANTE, 0);
    memcpy(transport.requete + 4, entete, kEnteteInstruction);
    uint16_t longueurReponse = 0;
    CodeRetourBrimsel resultat = Envoie(transport, num_lect, 4 + kEnteteInstruction, longueurReponse);
    if (compteur && longueurReponse >= kEnteteReponse) *compteur = transport.reponse[2];
    if (resultat == BRIM_OK) resultat = transport.Controle(transport.reponse, longueurReponse);

    uint16_t longueurSortie = 0;
    if (resultat == BRIM_OK) {
        // Only a bare header, SW1 SW2 alone, or all the data asked for and SW1 SW2: a 4-byte
        // answer (half a status word) is refused with 64 rather than handed out.
        const bool longueurAdmise = longueurReponse == kEnteteReponse || longueurReponse == kReponseSwSeul ||
                                    longueurReponse == kReponseSwSeul + attendus;
        if (!longueurAdmise) {
            resultat = BRIM_ERR_LONGUEUR_REPONSE;
        } else {
            // A bare header hands out 0 bytes, SW alone hands out 2, and a full answer hands out
            // P3 + 2.
            longueurSortie = static_cast<uint16_t>(longueurReponse - kEnteteReponse);
            if (donnees) memcpy(donnees, transport.reponse + kEnteteReponse, longueurSortie);
        }
    }
    if (longueur) *longueur = longueurSortie;
    return resultat;
}
