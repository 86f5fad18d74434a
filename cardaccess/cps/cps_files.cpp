/*
 * Builds the class A0 APDUs of the CPS and sends them through L_Entrant (commands carrying data)
 * or L_Sortant (commands returning data), passing each status word to JugeEtatA0. A file read runs
 * a SELECT of each path element, then a GET RESPONSE of the header whose length the last SELECT's
 * 9F xx announced. It then runs READ BINARY of the size in header bytes 2-3 into the reader's work
 * buffer. The header lands in one static buffer shared by all readers, so it holds only until the
 * next header read on any reader. VERIFY skips the judge and keeps the status word itself.
 */
#include "cardaccess/cps/cps_files.h"

#include <algorithm>
#include <cstring>

#include "cardaccess/api/lecteurs.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/cps/cps_card_link.h"
#include "cardaccess/cps/cps_selection.h"
#include "trace/category.h"

namespace {

constexpr uint8_t CLA_CPS = 0xA0;
constexpr uint8_t CLA_SITUATIONS = 0x80;
constexpr uint8_t INS_SELECT = 0xA4;
constexpr uint8_t INS_GET_RESPONSE = 0xC0;
constexpr uint8_t INS_READ_BINARY = 0xB0;
constexpr uint8_t INS_VERIFY = 0x20;
constexpr uint8_t INS_LISTE_SITUATIONS = 0xA8;
// Keeps each READ BINARY length within the one-byte Le of the command header.
constexpr uint16_t kMorceauMax = 255;
// Outgoing answers: up to 256 data bytes and SW1 SW2.
constexpr size_t kTailleReponse = 258;
// Same value as BRIM_ERR_FICHIER_INVALIDE.
constexpr CodeRetourBrimsel kFichierInvalide = 144;

EnteteFichierCps G_EnteteCps{};

// A reader failure is returned as it is, before any status word is judged; `longueurAnnoncee` gets
// the length of a 9F xx answer.
CodeRetourBrimsel Entrant(uint16_t num_lect, const uint8_t* instruction, uint16_t longueur, uint8_t* longueurAnnoncee)
{
    uint8_t sw[2] = {};
    uint16_t longueurSw = sizeof sw;
    CodeRetourBrimsel resultat = L_Entrant(num_lect, instruction, longueur, sw, &longueurSw);
    if (resultat != BRIM_OK) return resultat;
    return JugeEtatA0(num_lect, sw[0], sw[1], longueurAnnoncee);
}

// An outgoing command: the data bytes (without SW1 SW2) in `reponse`, their count in
// `donnees`; `suivante` gets the length a 9F xx announces.
CodeRetourBrimsel Sortant(uint16_t num_lect, const uint8_t (&entete)[5], uint8_t (&reponse)[kTailleReponse],
                          uint16_t* donnees, uint8_t* suivante)
{
    uint16_t longueur = sizeof reponse;
    *donnees = 0;
    CodeRetourBrimsel resultat = L_Sortant(num_lect, entete, reponse, &longueur);
    if (resultat != BRIM_OK) return resultat;
    // Fewer than two bytes leaves no status word; more than the buffer is a length L_Sortant could
    // not have written.
    if (longueur < 2 || longueur > sizeof reponse) return BRIM_ERR_LONGUEUR_REPONSE;
    resultat = JugeEtatA0(num_lect, reponse[longueur - 2], reponse[longueur - 1], suivante);
    // Set only when the judge accepts, so a refused command leaves the count at 0.
    if (resultat == BRIM_OK) *donnees = static_cast<uint16_t>(longueur - 2);
    return resultat;
}

} // namespace

const EnteteFichierCps& DernierEnteteCps()
{
    return G_EnteteCps;
}

uint16_t TailleFichierEntete(const EnteteFichierCps& entete)
{
    // A header shorter than 4 bytes gives 0, which LectureFichierCps then reads as 256 bytes;
    // bytes 01 2C give 300.
    if (entete.longueur < 4) return 0;
    return static_cast<uint16_t>(entete.octets[2] << 8 | entete.octets[3]);
}

bool FichierValideEntete(const EnteteFichierCps& entete)
{
    // A header that never reached byte 11 counts as invalidated.
    return entete.longueur > 11 && (entete.octets[11] & 0x01) != 0;
}

CodeRetourBrimsel SelectionFichierA0(uint16_t num_lect, uint16_t fid, uint8_t* longueur)
{
    const uint8_t instruction[] = {
        CLA_CPS, INS_SELECT, 0x00, 0x00, 0x02, static_cast<uint8_t>(fid >> 8), static_cast<uint8_t>(fid & 0xFF)};
    return Entrant(num_lect, instruction, sizeof instruction, longueur);
}

CodeRetourBrimsel SelectionFichiers(uint16_t num_lect, uint16_t fid1, uint16_t fid2, uint16_t fid3, uint8_t* longueur)
{
    for (uint16_t fid : {fid1, fid2, fid3}) {
        if (fid == FID_AUCUN) continue;
        CodeRetourBrimsel resultat = SelectionFichierA0(num_lect, fid, longueur);
        if (resultat != BRIM_OK) return resultat;
    }
    return BRIM_OK;
}

CodeRetourBrimsel LectureEnteteFichier(uint16_t num_lect, uint8_t longueur, uint8_t* suivante)
{
    const uint8_t entete[5] = {CLA_CPS, INS_GET_RESPONSE, 0x00, 0x00, longueur};
    uint8_t reponse[kTailleReponse] = {};
    uint16_t donnees = 0;
    // Cleared first, so a failed GET RESPONSE leaves length 0 rather than the previous file's
    // header.
    G_EnteteCps = EnteteFichierCps{};
    CodeRetourBrimsel resultat = Sortant(num_lect, entete, reponse, &donnees, suivante);
    if (resultat != BRIM_OK) return resultat;
    // Anything beyond the 256-byte buffer is dropped.
    G_EnteteCps.longueur = std::min<uint16_t>(donnees, sizeof G_EnteteCps.octets);
    std::memcpy(G_EnteteCps.octets, reponse, G_EnteteCps.longueur);
    return BRIM_OK;
}

CodeRetourBrimsel LectureFichierCps(uint16_t num_lect, uint16_t offset, uint16_t taille, uint8_t* tampon,
                                    size_t capacite, uint16_t* lus)
{
    TraceEntreeBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, ">Lecture");
    size_t reste = taille == 0 ? 256 : taille;
    size_t rempli = 0;
    CodeRetourBrimsel resultat = BRIM_OK;
    // A file larger than the buffer is read only as far as the buffer holds.
    reste = std::min(reste, capacite);
    while (reste > 0 && resultat == BRIM_OK) {
        // For a size of 300 and a 512-byte buffer, the first chunk asks for 255 bytes at offset 0
        // and the second for 45 at offset 255, leaving 300 bytes filled.
        const uint8_t morceau = static_cast<uint8_t>(std::min<size_t>(reste, kMorceauMax));
        const uint16_t position = static_cast<uint16_t>(offset + rempli);
        const uint8_t entete[5] = {CLA_CPS, INS_READ_BINARY, static_cast<uint8_t>(position >> 8),
                                   static_cast<uint8_t>(position & 0xFF), morceau};
        uint8_t reponse[kTailleReponse] = {};
        uint16_t donnees = 0;
        resultat = Sortant(num_lect, entete, reponse, &donnees, nullptr);
        if (resultat != BRIM_OK) break;
        // Never copies more than was asked or than the buffer still holds, even if the card
        // answered longer.
        const size_t copie = std::min<size_t>({donnees, morceau, capacite - rempli});
        std::memcpy(tampon + rempli, reponse, copie);
        rempli += copie;
        // Lowered by the amount asked; a short answer ends the loop on the next line anyway.
        reste -= morceau;
        if (copie < morceau) break; // the card gave less than asked: nothing more to read
    }
    // Written on failure too, with the bytes gathered before the failing chunk.
    if (lus) *lus = static_cast<uint16_t>(rempli);
    TraceSortieBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, resultat, "<Lecture");
    return resultat;
}

CodeRetourBrimsel VerifyCps(uint16_t num_lect, uint8_t p2, const uint8_t bloc[8])
{
    // P1 00 and Lc 08, then the 8-byte block from offset 5.
    uint8_t instruction[13] = {CLA_CPS, INS_VERIFY, 0x00, p2, 0x08};
    std::memcpy(instruction + 5, bloc, 8);
    uint8_t sw[2] = {};
    uint16_t longueurSw = sizeof sw;
    CodeRetourBrimsel resultat = L_Entrant(num_lect, instruction, sizeof instruction, sw, &longueurSw);
    // The code must not stay in memory once the card has judged it.
    explicit_bzero(instruction, sizeof instruction);
    if (resultat != BRIM_OK) return resultat;
    // Only 90 00 accepts; unlike the A0 judge, a 90 xx or 9F xx here is a refusal and returns 32.
    if (sw[0] == 0x90 && sw[1] == 0x00) return BRIM_OK;
    GardeMotEtatLecteur(num_lect, static_cast<uint16_t>(sw[0] << 8 | sw[1]));
    return BRIM_ERR_ME1ME2;
}

CodeRetourBrimsel ListeSituations(uint16_t num_lect, uint8_t* longueur)
{
    // Class 80, not A0, with no data; the length of the answer comes back through the judge's 9F
    // xx.
    const uint8_t instruction[] = {CLA_SITUATIONS, INS_LISTE_SITUATIONS, 0x00, 0x00, 0x00};
    return Entrant(num_lect, instruction, sizeof instruction, longueur);
}

CodeRetourBrimsel LireFichierCps(uint16_t num_lect, const uint16_t (&chemin)[3], const uint8_t** contenu,
                                 uint16_t* longueur, LectureFichier options)
{
    *contenu = nullptr;
    *longueur = 0;
    DonneesLecteur* lecteur = DonneesDuLecteur(num_lect);
    if (lecteur == nullptr) return BRIM_ERR_NON_INITIALISE;
    uint8_t longueurEntete = 0;
    // The master-file route selects only chemin[0]; the other two elements are ignored.
    CodeRetourBrimsel resultat = options.retourMF
                                     ? SelectionAvecRetourMF(num_lect, chemin[0], &longueurEntete)
                                     : SelectionFichiers(num_lect, chemin[0], chemin[1], chemin[2], &longueurEntete);
    if (resultat != BRIM_OK) return resultat;
    return LireFichierSelectionne(num_lect, longueurEntete, contenu, longueur, options);
}

CodeRetourBrimsel LireFichierSelectionne(uint16_t num_lect, uint8_t longueurEntete, const uint8_t** contenu,
                                         uint16_t* longueur, LectureFichier options)
{
    *contenu = nullptr;
    *longueur = 0;
    DonneesLecteur* lecteur = DonneesDuLecteur(num_lect);
    if (lecteur == nullptr) return BRIM_ERR_NON_INITIALISE;
    CodeRetourBrimsel resultat = LectureEnteteFichier(num_lect, longueurEntete);
    if (resultat != BRIM_OK) return resultat;
    // Checked before the size is read, so an invalidated file is never read.
    if (options.testerStatut && !FichierValideEntete(G_EnteteCps)) return kFichierInvalide;
    uint16_t taille = TailleFichierEntete(G_EnteteCps);
    // A header size of 0x0123 becomes 0x23.
    if (options.tailleSurOctetBas) taille &= 0xFF;
    std::vector<uint8_t>& tampon = lecteur->tamponTravail;
    // Zeroed so that bytes past what the card gave read as zeros.
    std::fill(tampon.begin(), tampon.end(), 0);
    resultat = LectureFichierCps(num_lect, 0, taille, tampon.data(), tampon.size(), longueur);
    // Points into the reader's own buffer, which the next file read on that reader overwrites.
    if (resultat == BRIM_OK) *contenu = tampon.data();
    return resultat;
}

uint16_t MotEtatLecteur(uint16_t num_lect)
{
    const DonneesLecteur* lecteur = DonneesDuLecteur(num_lect);
    return lecteur ? lecteur->motEtat : 0;
}

void GardeMotEtatLecteur(uint16_t num_lect, uint16_t motEtat)
{
    if (DonneesLecteur* lecteur = DonneesDuLecteur(num_lect)) lecteur->motEtat = motEtat;
}
