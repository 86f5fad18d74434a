// LectureFichierEFInfotech: the card's EF-INFOTECH, taken from "ef_infotech2.bin" when
// a record of its cache key is there (only its first 20 bytes then come from the card).
#include "cardaccess/orvane2/ef_infotech_read.h"

#include <string.h>

#include <vector>

#include "cardaccess/core/library_trace.h"
#include "cardaccess/orvane2/ias_commands.h"
#include "cardaccess/orvane2/orvane2_codes.h"
#include "trace/category.h"
#include "util/bcd_hex.h"
#include "util/data_files.h"

namespace {

// The entry searched for in the entry region. It is exactly 8 characters, the stored name length,
// so it needs no blank padding.
constexpr const char* kNomOrvane1 = "ORVANE 1";
// 0xFFFF in the entry "ORVANE 1" stands for the generation-1 file size.
constexpr uint32_t kTailleOrvane1Defaut = 3956;
// A cache record's header is the 2-byte cache key followed by the content length as a 32-bit
// big-endian word. The content bytes come right after it.
constexpr size_t kTailleEnteteEnregistrement = 2 + 4;

// The working copy of EF-INFOTECH. Each byte sits at its own offset in the card file, so the 20
// bytes read at offset 0 and the rest read from offset 20 fill one buffer. `taille` counts the
// valid bytes.
struct Lecture {
    uint8_t fichier[kTailleEfInfotechMax];
    size_t taille = 0;
};

// Illisible covers both an unreadable cache file and a malformed one. Either way the file is then
// read from the card and is not appended to the cache.
enum class Recherche { Trouve, Absent, Illisible };

// The first record of the cache file with `cle`; a record that runs past the file, or
// a matching one larger than the working buffer, makes the whole file unreadable.
Recherche ChercheEnregistrement(const uint8_t* octets, size_t taille, const uint8_t cle[2], Lecture& lecture)
{
    // Records are walked back to back. For example, a record at 0 with length 300 has its content
    // at 6 to 305, and the next record starts at 306.
    size_t position = 0;
    while (position < taille) {
        if (taille - position < kTailleEnteteEnregistrement) return Recherche::Illisible;
        const uint32_t longueur = ReadU32Be(octets + position + 2);
        const size_t debut = position + kTailleEnteteEnregistrement;
        // The length is compared with the bytes left rather than added to `debut`, so a huge
        // length cannot wrap the sum.
        if (longueur > taille - debut) return Recherche::Illisible;
        // Only the first record with the key is ever used; later duplicates are never reached.
        if (memcmp(octets + position, cle, 2) == 0) {
            if (longueur > sizeof(lecture.fichier)) return Recherche::Illisible;
            memcpy(lecture.fichier, octets + debut, longueur);
            lecture.taille = longueur;
            return Recherche::Trouve;
        }
        position = debut + longueur;
    }
    return Recherche::Absent;
}

void Sauvegarde(uint16_t num_lect, const uint8_t cle[2], const Lecture& lecture)
{
    // The record holds the whole file, including its first 20 bytes. A failed append is only
    // traced, and the read still counts as a success.
    std::vector<uint8_t> enregistrement(kTailleEnteteEnregistrement + lecture.taille);
    enregistrement[0] = cle[0];
    enregistrement[1] = cle[1];
    WriteU32Be(static_cast<uint32_t>(lecture.taille), enregistrement.data() + 2);
    memcpy(enregistrement.data() + kTailleEnteteEnregistrement, lecture.fichier, lecture.taille);
    if (AppendDataFile(kFichierCacheEfInfotech, enregistrement.data(), enregistrement.size()) == 0)
        TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "Sauvegarde %s", kFichierCacheEfInfotech);
    else
        TraceBrimsel(num_lect, LOG4C_PRIORITY_ERROR,
                     "Erreur d'\xE9"
                     "criture du fichier %s",
                     kFichierCacheEfInfotech);
}

// The rest of the file after its first 20 bytes.
CodeRetourBrimsel LitLaSuite(uint16_t num_lect, uint32_t tailleTotale, Lecture& lecture)
{
    // The bytes go from offset 20 up to tailleTotale, at those same offsets. The first 20 bytes
    // must already be in the buffer.
    lecture.taille = tailleTotale;
    return LectureBinaireParBlocs(num_lect, kTailleEnteteEfInfotech, tailleTotale, lecture.fichier);
}

CodeRetourBrimsel LitEnCarte(uint16_t num_lect, uint32_t tailleTotale, Lecture& lecture)
{
    // The first 20 bytes are read again because a cache record copied over the buffer replaced
    // them along with the rest.
    const CodeRetourBrimsel resultat = LectureBinaireIas(num_lect, 0, kTailleEnteteEfInfotech, lecture.fichier);
    if (resultat != BRIM_OK) return resultat;
    return LitLaSuite(num_lect, tailleTotale, lecture);
}

// Takes the file from the cache file, or reads it from the card and keeps it there.
CodeRetourBrimsel ChargeDepuisCache(uint16_t num_lect, const EnteteEfInfotech& entete, Lecture& lecture,
                                    bool* depuisCache)
{
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "Chargement du fichier %s", kFichierCacheEfInfotech);
    // The whole cache file is loaded at once. If ReadDataFile fails, the result stays Illisible.
    std::vector<uint8_t> contenu(UTIL_DATA_FILE_MAX);
    size_t taille = 0;
    Recherche trouve = Recherche::Illisible;
    if (ReadDataFile(kFichierCacheEfInfotech, contenu.data(), &taille) == 0)
        trouve = ChercheEnregistrement(contenu.data(), taille, entete.cleCache, lecture);

    if (trouve == Recherche::Trouve) {
        TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "Ef_infotech a \xE9t\xE9 trouve dans %s", kFichierCacheEfInfotech);
        *depuisCache = true;
        return BRIM_OK;
    }
    if (trouve == Recherche::Illisible) {
        TraceBrimsel(num_lect, LOG4C_PRIORITY_ERROR,
                     "Erreur lors de l'acc\xE9s au fichier %s, relecture du fichier en carte", kFichierCacheEfInfotech);
        // A bad cache file is not written to. The rest comes from the card, and nothing is saved.
        return LitLaSuite(num_lect, entete.tailleTotale, lecture);
    }
    TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "Lecture du fichier EF_INFOTECH en carte");
    // The key has no record yet, so the file is read from the card and appended under that key.
    // The next card carrying the same key then skips this read.
    const CodeRetourBrimsel resultat = LitLaSuite(num_lect, entete.tailleTotale, lecture);
    if (resultat != BRIM_OK) {
        TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "Chargement en carte Ef_infotec ret=0x%04hx", resultat);
        return resultat;
    }
    Sauvegarde(num_lect, entete.cleCache, lecture);
    return BRIM_OK;
}

struct Analyse {
    uint32_t longueurContenu = 0;
    uint32_t tailleTemplate = 0;
    size_t debutEntrees = 0;
    uint32_t tailleOrvane1 = 0;
};

CodeRetourBrimsel AnalyseComplete(uint16_t num_lect, const Lecture& lecture, ContexteIasLecteur& contexte,
                                  Analyse& analyse)
{
    CodeRetourBrimsel resultat =
        AnalyseContenuEfInfotech(num_lect, lecture.fichier, lecture.taille, contexte, &analyse.longueurContenu,
                                 &analyse.tailleTemplate, &analyse.debutEntrees);
    if (resultat != BRIM_OK) return resultat;
    // The entries follow the template inside the content. For example, content 600 with template
    // 40 leaves 560 bytes of entries starting at debutEntrees.
    const size_t longueurEntrees = analyse.longueurContenu - analyse.tailleTemplate;
    resultat = RechercheTailleOrvane1(num_lect, lecture.fichier + analyse.debutEntrees, longueurEntrees, kNomOrvane1,
                                      &analyse.tailleOrvane1);
    // 0xFFFF becomes 3956 only after a successful search. Any other value is kept exactly as read.
    if (resultat == BRIM_OK && analyse.tailleOrvane1 == 0xFFFF) analyse.tailleOrvane1 = kTailleOrvane1Defaut;
    return resultat;
}

bool DateNulle(const uint8_t date[4])
{
    return date[0] == 0 && date[1] == 0 && date[2] == 0 && date[3] == 0;
}

CodeRetourBrimsel Lit(uint16_t num_lect, ContexteIasLecteur& contexte, uint8_t* region, uint32_t* longueurContenu,
                      uint32_t* tailleTemplate, uint8_t date[4], CodeRetourBrimsel* avertissement)
{
    Lecture lecture;
    // Only the first 20 bytes are read at first, enough to get the cache key, date and total size
    // before choosing where the rest comes from.
    CodeRetourBrimsel resultat = LectureBinaireIas(num_lect, 0, kTailleEnteteEfInfotech, lecture.fichier);
    if (resultat != BRIM_OK) return resultat;
    EnteteEfInfotech entete{};
    resultat = AnalyseEnteteEfInfotech(lecture.fichier, kTailleEnteteEfInfotech, &entete);
    if (resultat != BRIM_OK) return resultat;
    // A zero date is only a warning and bypasses the mapping version check. The warning reaches
    // the caller even if a later step fails.
    if (DateNulle(entete.date)) {
        TraceBrimsel(num_lect, LOG4C_PRIORITY_WARN,
                     "WARNING =  Date de mise \xE0 jour \xE0 00000000 dans le fichier EF_INFOTECH");
        *avertissement = BRIM_AVERT_DATE_MAJ_NULLE;
    } else if (entete.cleCache[1] != kVersionMapping) {
        TraceBrimsel(num_lect, LOG4C_PRIORITY_ERROR, "Version mapping incorrecte dans fichier EF_INFOTECH lu en carte");
        return BRIM_ERR_EF_INFOTECH;
    }
    // The file must fit the working buffer whole, or none of it is taken.
    if (entete.tailleTotale < kTailleEnteteEfInfotech || entete.tailleTotale > sizeof(lecture.fichier))
        return BRIM_ERR_EF_INFOTECH;

    bool depuisCache = false;
    // A key beginning FF sends every byte of the rest through card reads, and nothing is saved.
    if (entete.cleCache[0] == kCleHorsCache) {
        resultat = LitLaSuite(num_lect, entete.tailleTotale, lecture);
        TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "Lecture fichier EF_INFOTECH en carte");
    } else {
        resultat = ChargeDepuisCache(num_lect, entete, lecture, &depuisCache);
    }
    if (resultat != BRIM_OK) return resultat;

    Analyse analyse;
    resultat = AnalyseComplete(num_lect, lecture, contexte, analyse);
    // A cached copy that fails analysis gets one full card read and a second analysis. A file that
    // came from the card in the first place is not retried.
    if (resultat != BRIM_OK && depuisCache) {
        TraceBrimsel(num_lect, LOG4C_PRIORITY_ERROR,
                     "Probleme de lecture du contenu du fichier %s, on relit le fichier EF_INFOTECH en carte",
                     kFichierCacheEfInfotech);
        resultat = LitEnCarte(num_lect, entete.tailleTotale, lecture);
        if (resultat == BRIM_OK) resultat = AnalyseComplete(num_lect, lecture, contexte, analyse);
    }
    if (resultat != BRIM_OK) return resultat;

    // The outputs and the Orvane 1 size are written only after a successful analysis. On any error
    // the caller's buffers are left untouched.
    contexte.tailleFichierOrvane1 = analyse.tailleOrvane1;
    const size_t longueurEntrees = analyse.longueurContenu - analyse.tailleTemplate;
    // AnalyseContenuEfInfotech refuses an entry region above 1,024 bytes, so the copy stays within
    // the documented kTailleRegionEfInfotech bytes.
    memcpy(region, lecture.fichier + analyse.debutEntrees, longueurEntrees);
    *longueurContenu = analyse.longueurContenu;
    *tailleTemplate = analyse.tailleTemplate;
    memcpy(date, entete.date, 4);
    return BRIM_OK;
}

} // namespace

CodeRetourBrimsel LectureFichierEFInfotech(uint16_t num_lect, uint8_t* region, uint32_t* longueurContenu,
                                           uint32_t* tailleTemplate, uint8_t date[4])
{
    TraceEntreeBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "API = LectureFichierEFInfotech");
    CodeRetourBrimsel avertissement = 0;
    ContexteIasLecteur* contexte = ContexteIas(num_lect);
    // An unknown reader or any null output gives BRIM_ERR_NON_INITIALISE without sending anything
    // to the card.
    CodeRetourBrimsel resultat = BRIM_ERR_NON_INITIALISE;
    if (contexte && region && longueurContenu && tailleTemplate && date)
        resultat = Lit(num_lect, *contexte, region, longueurContenu, tailleTemplate, date, &avertissement);
    // The warning is ORed onto whatever result came back. For example, a zero date followed by a
    // failed read returns the error code with 0x8000 set.
    resultat = static_cast<CodeRetourBrimsel>(resultat | avertissement);
    TraceSortieBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, resultat, "LectureFichierEFInfotech");
    return resultat;
}
