// The exercise situations (files 40 10 to 40 1F named by the situation list) and the
// invoicing situations (the A0 objects of file 40 00) of the CPS.
#include <cstdlib>
#include <cstring>
#include <new>

#include "cardaccess/core/library_trace.h"
#include "cardaccess/cps/cps_command_set.h"
#include "cardaccess/cps/cps_files.h"
#include "cardaccess/cps/cps_record_parsers.h"
#include "cardaccess/cps/cps_session.h"
#include "trace/category.h"
#include "util/ber_tlv.h"

namespace {

// A file is a situation when only its low four bits differ from 0x4010: 0x4013 & 0xFFF0 gives
// 0x4010 and is kept, 0x4020 is not.
constexpr uint16_t kMasqueSituation = 0xFFF0;
constexpr uint16_t kFamilleSituation = 0x4010;
// Used when the list selection gives a length of 0.
constexpr uint8_t kLongueurListeParDefaut = 255;
// Each list entry is 4 bytes long from byte 2 on, and its first two bytes are the file identifier,
// high byte first.
constexpr size_t kDebutEntreesListe = 2;
constexpr size_t kTailleEntreeListe = 4;
// The list is chained by the card: bound the answers and the identifiers it may give.
constexpr int kReponsesListeMax = 16;
constexpr size_t kSituationsMax = 64;

// A copy of the kept records for the caller, who frees it with free().
template <typename Record>
CodeRetourBrimsel CopiePourAppelant(uint16_t num_lect, const std::vector<Record>& gardees, uint16_t* nombre,
                                    Record** situations, CodeRetourBrimsel echecAllocation)
{
    *situations = nullptr;
    *nombre = 0;
    // When nothing is kept the call gives BRIM_OK with a null pointer and a count of 0, and
    // allocates nothing.
    if (gardees.empty()) return BRIM_OK;
    // Allocated with calloc so that the caller's free() matches.
    Record* copie = static_cast<Record*>(std::calloc(gardees.size(), sizeof(Record)));
    if (copie == nullptr) {
        TraceBrimsel(num_lect, LOG4C_PRIORITY_ERROR, "%s", kTexteErreurAllocation);
        return echecAllocation;
    }
    std::memcpy(copie, gardees.data(), gardees.size() * sizeof(Record));
    *situations = copie;
    *nombre = static_cast<uint16_t>(gardees.size());
    return BRIM_OK;
}

CodeRetourBrimsel ListeFichiersSituation(uint16_t num_lect, std::vector<uint16_t>& fichiers)
{
    uint8_t longueur = 0;
    // The list is reached from the master file; ListeSituations gives the length of its first
    // answer.
    CodeRetourBrimsel resultat = SelectionFichierA0(num_lect, FID_MF, &longueur);
    if (resultat == BRIM_OK) resultat = ListeSituations(num_lect, &longueur);
    if (resultat != BRIM_OK) return resultat;
    if (longueur == 0) longueur = kLongueurListeParDefaut;
    // Each answer gives the length of the next one through `suivante`; 0 ends the chain, and at
    // most 16 answers are read whatever the card says.
    for (int reponse = 0; longueur != 0 && reponse < kReponsesListeMax; ++reponse) {
        uint8_t suivante = 0;
        resultat = LectureEnteteFichier(num_lect, longueur, &suivante);
        if (resultat != BRIM_OK) return resultat;
        const EnteteFichierCps& liste = DernierEnteteCps();
        // The bound i + 2 checks only the identifier's two bytes, so a last entry cut short after
        // them still counts.
        for (size_t i = kDebutEntreesListe; i + 2 <= liste.longueur; i += kTailleEntreeListe) {
            const uint16_t fid = static_cast<uint16_t>(liste.octets[i] << 8 | liste.octets[i + 1]);
            // Identifiers beyond the 64th are dropped, and a repeated identifier is pushed again.
            if ((fid & kMasqueSituation) == kFamilleSituation && fichiers.size() < kSituationsMax)
                fichiers.push_back(fid);
        }
        longueur = suivante;
    }
    return BRIM_OK;
}

CodeRetourBrimsel LitSituationsExe(uint16_t num_lect, SessionCps& session)
{
    // Cleared first: after a failure the list holds the situations read before it, and the caller
    // clears the flag so the next call reads again.
    session.situationsExe.clear();
    std::vector<uint16_t> fichiers;
    CodeRetourBrimsel resultat = ListeFichiersSituation(num_lect, fichiers);
    if (resultat != BRIM_OK) return resultat;
    try {
        // Reserving the exact count up front turns an allocation failure into a code, and the
        // push_back calls below then do not reallocate.
        session.situationsExe.reserve(fichiers.size());
    } catch (const std::bad_alloc&) {
        TraceBrimsel(num_lect, LOG4C_PRIORITY_ERROR, "%s", kTexteErreurAllocation);
        return BRIM_ERR_ALLOCATION;
    }
    for (uint16_t fid : fichiers) {
        uint8_t longueur = 0;
        const uint8_t* contenu = nullptr;
        uint16_t lus = 0;
        resultat = SelectionFichierA0(num_lect, fid, &longueur);
        if (resultat == BRIM_OK) resultat = LireFichierSelectionne(num_lect, longueur, &contenu, &lus, {false});
        SitExe situation{};
        if (resultat == BRIM_OK) resultat = LectureSitExeEnr(contenu, lus, &situation);
        // The first file that cannot be selected, read or parsed ends the whole read.
        if (resultat != BRIM_OK) return resultat;
        session.situationsExe.push_back(situation);
    }
    return BRIM_OK;
}

// The A0 objects inside the first data object of file 40 00, walked no further than the
// bytes read and than the object's own end.
CodeRetourBrimsel LitSituationsFact(uint16_t num_lect, SessionCps& session)
{
    session.situationsFact.clear();
    const uint8_t* contenu = nullptr;
    uint16_t lus = 0;
    LectureFichier options;
    options.testerStatut = false;
    // From the master file: the insurance directory read leaves the card in DF 7F 01.
    CodeRetourBrimsel resultat =
        LireFichierCps(num_lect, {FID_MF, FID_EF_PS_ID_NAT, FID_AUCUN}, &contenu, &lus, options);
    if (resultat != BRIM_OK) return resultat;
    uint16_t entete = 0, element = 0;
    // The outer object's header size is where its inner objects start.
    if (TlvHeaderSize(contenu, lus, &entete) != 0) return BRIM_ERR_FORMAT_TLV;
    // The walk ends at the outer object's element size when that can be parsed, else at the bytes
    // read; with a header of 2 and an element size of 0x42, positions 2 to 0x41 are walked.
    const uint16_t fin = TlvElementSize(contenu, lus, &element) == 0 ? element : lus;
    std::vector<std::pair<uint16_t, uint16_t>> objets;
    // A zero byte where a tag would start ends the walk early.
    for (uint16_t position = entete; position < fin && contenu[position] != 0;) {
        uint16_t taille = 0;
        if (TlvElementSize(contenu + position, static_cast<uint16_t>(fin - position), &taille) != 0)
            return BRIM_ERR_FORMAT_TLV;
        objets.emplace_back(position, taille);
        // Each object's element size moves the position on to the next object's tag.
        position = static_cast<uint16_t>(position + taille);
    }
    try {
        session.situationsFact.reserve(objets.size());
    } catch (const std::bad_alloc&) {
        TraceBrimsel(num_lect, LOG4C_PRIORITY_ERROR, "%s", kTexteErreurAllocation);
        return BRIM_ERR_ALLOCATION;
    }
    for (const auto& [position, taille] : objets) {
        SitFact situation{};
        resultat = LectureSitFactEnr(contenu + position, taille, &situation);
        if (resultat != BRIM_OK) return resultat;
        session.situationsFact.push_back(situation);
    }
    return BRIM_OK;
}

} // namespace

CodeRetourBrimsel LectureSitExe(uint16_t num_lect, uint16_t* nombre, SitExe** situations)
{
    SessionCps* session = SessionCpsDuLecteur(num_lect);
    if (session == nullptr) return BRIM_ERR_NON_INITIALISE;
    // Outside a cache load the flag is never set here, so each call reads the card again; only
    // while chargementEnCours is 1 is the result kept for later calls.
    if (!DrapeauCache(num_lect, CACHE_SIT_EXE_LUES)) {
        const CodeRetourBrimsel resultat = LitSituationsExe(num_lect, *session);
        if (resultat != BRIM_OK) {
            PoseDrapeauCache(num_lect, CACHE_SIT_EXE_LUES, false);
            return resultat;
        }
        if (session->chargementEnCours) PoseDrapeauCache(num_lect, CACHE_SIT_EXE_LUES, true);
    }
    const CodeRetourBrimsel resultat =
        CopiePourAppelant(num_lect, session->situationsExe, nombre, situations, BRIM_ERR_ALLOCATION);
    // A failed copy clears the flag, so the next call rereads rather than relying on the kept
    // list.
    if (resultat != BRIM_OK) PoseDrapeauCache(num_lect, CACHE_SIT_EXE_LUES, false);
    return resultat;
}

CodeRetourBrimsel LectureSitFact(uint16_t num_lect, uint16_t* nombre, SitFact** situations)
{
    SessionCps* session = SessionCpsDuLecteur(num_lect);
    if (session == nullptr) return BRIM_ERR_NON_INITIALISE;
    // The insurance directory is read first, and its failure is returned like any other.
    CodeRetourBrimsel resultat = LectureEFDirAmo(num_lect);
    if (resultat == BRIM_OK && !DrapeauCache(num_lect, CACHE_SIT_FACT_LUES)) {
        resultat = LitSituationsFact(num_lect, *session);
        if (resultat == BRIM_OK && session->chargementEnCours) PoseDrapeauCache(num_lect, CACHE_SIT_FACT_LUES, true);
    }
    // Unlike LectureSitExe, an allocation failure here gives BRIM_ERR_INTERNE.
    if (resultat == BRIM_OK)
        resultat = CopiePourAppelant(num_lect, session->situationsFact, nombre, situations, BRIM_ERR_INTERNE);
    // Any failure, the directory read included, clears the flag.
    if (resultat != BRIM_OK) PoseDrapeauCache(num_lect, CACHE_SIT_FACT_LUES, false);
    return resultat;
}
