// An incoming instruction (a VERIFY carrying the cardholder's code) does not stay in the
// reader kind's reused request buffer once it has been sent.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cardaccess/readers/exchange_message.h"
#include "cardaccess/readers/exchange_operations.h"

namespace {

// Static buffers play the reader kind's reused request and response storage. The test reads
// g_requete after the exchange to see what remains there.
uint8_t g_requete[kTailleMessageEchange];
uint8_t g_reponse[kTailleMessageEchange];
// Copy of exactly what Envoie received, so the test can check what the card got even after the
// request buffer is wiped.
std::vector<uint8_t> g_envoye;

CodeRetourBrimsel Envoie(uint16_t, const uint8_t* requete, uint16_t longueur, uint8_t* reponse,
                         uint16_t* longueurReponse)
{
    // Taken during the send, before InstructionEntrante can clear the buffer.
    g_envoye.assign(requete, requete + longueur);
    // Canned reply for usControleReponsePCSC, ending in the status bytes 90 00 that come back
    // through sw.
    const uint8_t accepte[] = {CR_OK, ETAT_CARTE_SOUS_TENSION, 0x01, 0x90, 0x00};
    std::memcpy(reponse, accepte, sizeof accepte);
    *longueurReponse = sizeof accepte;
    return 0;
}
uint8_t Coupleur(uint16_t)
{
    return 0;
}

TEST(RequestWipe, IncomingDataLeaveTheRequestBufferOnceSent)
{
    TransportEchange transport{};
    transport.texteEntrant = "L_Entrant Test";
    transport.texteEntrantSortie = "L_Entrant Test";
    transport.requete = g_requete;
    transport.reponse = g_reponse;
    transport.Coupleur = Coupleur;
    transport.Envoie = Envoie;
    transport.Controle = usControleReponsePCSC;
    const uint8_t verify[] = {0xA0, 0x20, 0x00, 0x01, 0x08, '1', '2', '3', '4', 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t sw[2] = {};
    uint16_t longueur = sizeof sw;
    ASSERT_EQ(InstructionEntrante(transport, 1, verify, sizeof verify, sw, &longueur), 0);
    // The sent frame is a 4-byte header followed by the instruction, so the instruction starts at
    // offset 4 in both g_envoye and g_requete.
    ASSERT_EQ(g_envoye.size(), 4 + sizeof verify);
    EXPECT_EQ(std::vector<uint8_t>(g_envoye.begin() + 4, g_envoye.end()),
              std::vector<uint8_t>(verify, verify + sizeof verify))
        << "the card received the whole instruction";
    const uint8_t zeros[sizeof verify] = {};
    // Where the instruction sat in the reused buffer, every byte is zero once InstructionEntrante
    // has returned.
    EXPECT_EQ(std::memcmp(g_requete + 4, zeros, sizeof verify), 0);
    EXPECT_EQ(sw[0], 0x90);
}

} // namespace
