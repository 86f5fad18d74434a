// The class A0 file commands of the CPS: SELECT, GET RESPONSE of the file header,
// READ BINARY in chunks, VERIFY and the situation list. Every command goes through the
// reader functions and every status word through the class A0 judge.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cardaccess/api/codes.h"

constexpr uint16_t FID_AUCUN = 0xFFFF;
constexpr uint16_t FID_MF = 0x3F00;
constexpr uint16_t FID_EF_DIR = 0x2F00;
constexpr uint16_t FID_DF_AMO = 0x7F01;
constexpr uint16_t FID_EF_CHV1 = 0x0000;
constexpr uint16_t FID_EF_EMETTEUR = 0x0002;
constexpr uint16_t FID_EF_ID_CARTE = 0x0003;
constexpr uint16_t FID_EF_NOM_PS = 0x0004;
constexpr uint16_t FID_EF_PS_ID_NAT = 0x4000;
constexpr uint16_t FID_EF_ACTUA = 0x4002;
constexpr uint16_t FID_EF_PS_SIT0 = 0x4010;

constexpr uint16_t SW_FICHIER_ABSENT = 0x9404;
constexpr uint16_t SW_REPONSE_EN_ATTENTE_ENTETE = 0x9F14;

// The GET RESPONSE header of the last selected file (one buffer for all readers).
struct EnteteFichierCps {
    uint8_t octets[256];
    uint16_t longueur; // bytes the card gave
};
const EnteteFichierCps& DernierEnteteCps();
// Bytes 2-3 of the header; byte 11 bit 0 (0: invalidated); byte 14 of the PIN file.
uint16_t TailleFichierEntete(const EnteteFichierCps& entete);
bool FichierValideEntete(const EnteteFichierCps& entete);

// SELECT of one file; `longueur` gets the header length that 9F xx announced.
CodeRetourBrimsel SelectionFichierA0(uint16_t num_lect, uint16_t fid, uint8_t* longueur);
// Selects each identifier other than FID_AUCUN in order; the first failure is returned.
CodeRetourBrimsel SelectionFichiers(uint16_t num_lect, uint16_t fid1, uint16_t fid2, uint16_t fid3, uint8_t* longueur);
// GET RESPONSE of `longueur` header bytes into the shared header buffer; `suivante` (may
// be null) gets the length that the answer's own 9F xx announces, else 0.
CodeRetourBrimsel LectureEnteteFichier(uint16_t num_lect, uint8_t longueur, uint8_t* suivante = nullptr);
// READ BINARY of `taille` bytes (0: 256) from `offset` in chunks of at most 255, into
// `tampon` of `capacite` bytes (never past it); `lus` gets the bytes read.
CodeRetourBrimsel LectureFichierCps(uint16_t num_lect, uint16_t offset, uint16_t taille, uint8_t* tampon,
                                    size_t capacite, uint16_t* lus);
// VERIFY A0 20 00 P2 08 with the 8-byte block: 0 on 90 00, else 32 with the status word
// kept. The command buffer is wiped before returning.
CodeRetourBrimsel VerifyCps(uint16_t num_lect, uint8_t p2, const uint8_t bloc[8]);
// 80 A8 00 00 00: `longueur` gets the length of the first answer.
CodeRetourBrimsel ListeSituations(uint16_t num_lect, uint8_t* longueur);

// A file read: select the path, read the header, 144 when it marks the file invalidated
// (unless `testerStatut` is false), then the file's size into the reader's work buffer
// (at most its 512 bytes). `contenu` points into the work buffer.
struct LectureFichier {
    bool testerStatut = true;
    bool tailleSurOctetBas = false; // the insurance directory's size is taken to its low byte
    bool retourMF = false;          // a single file found again from the master file (94 04)
};
CodeRetourBrimsel LireFichierCps(uint16_t num_lect, const uint16_t (&chemin)[3], const uint8_t** contenu,
                                 uint16_t* longueur, LectureFichier options = {});
// The same read of the file that the last selection reached.
CodeRetourBrimsel LireFichierSelectionne(uint16_t num_lect, uint8_t longueurEntete, const uint8_t** contenu,
                                         uint16_t* longueur, LectureFichier options = {});

// The reader's status word (C_Me1Me2).
uint16_t MotEtatLecteur(uint16_t num_lect);
void GardeMotEtatLecteur(uint16_t num_lect, uint16_t motEtat);
