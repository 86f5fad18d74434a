/*
 * Reads the generation-2 EF-INFOTECH file and looks up named entries in it.
 * AnalyseEnteteEfInfotech pulls the cleCache and date items out of the file's first bytes and
 * gives the file's total size. AnalyseContenuEfInfotech checks the whole file, copies each M or V
 * record of the template into the reader's context and returns where the entry region begins. The
 * lookups walk a region of 80, 81 or 82 entries, each value starting with a fixed-width name. That
 * region comes either from the context ContexteIas returns or from the caller. Lookup failures are
 * traced and answer BRIM_ERR_EF_INFOTECH.
 */
#include "cardaccess/orvane2/ef_infotech.h"

#include <string.h>

#include "cardaccess/core/library_trace.h"
#include "cardaccess/orvane2/ber_length.h"
#include "cardaccess/orvane2/bounded_trace.h"
#include "cardaccess/orvane2/orvane2_codes.h"
#include "trace/category.h"

namespace {

constexpr uint8_t kTagEfInfotech = 0xE0;
constexpr uint8_t kTagTemplate = 0xA0;
constexpr uint8_t kTagCleCache = 0x80;
constexpr uint8_t kTagDate = 0x81;
constexpr uint8_t kTagEnregistrement = 0x82;
constexpr uint8_t kTagMf = 0x2F;

// These are the only tags an entry region may hold; any other tag ends the walk.
bool EstTagEntree(uint8_t tag)
{
    return tag == 0x80 || tag == 0x81 || tag == 0x82;
}

// Item 82 of the template: kind, index, then the record's bytes.
CodeRetourBrimsel CopieEnregistrement(uint16_t num_lect, const uint8_t* valeur, size_t taille,
                                      ContexteIasLecteur& contexte)
{
    // The kind and index bytes are required even for a record of zero length.
    if (taille < 2) return BRIM_ERR_EF_INFOTECH;
    const uint8_t genre = valeur[0];
    const uint8_t index = valeur[1];
    const uint8_t* enregistrement = valeur + 2;
    const size_t tailleEnregistrement = taille - 2;
    // 'M' and 'V' each have their own table of kNombreEnregistrementsAppli rows.
    uint8_t(*table)[kTailleEnregistrementAppli] = genre == 'M'   ? contexte.enregistrementsM
                                                  : genre == 'V' ? contexte.enregistrementsV
                                                                 : nullptr;
    if (!table) return BRIM_OK; // records of other kinds are not ours
    // Checked only for M and V records, once the kind is known.
    if (index >= kNombreEnregistrementsAppli || tailleEnregistrement > kTailleEnregistrementAppli)
        return BRIM_ERR_EF_INFOTECH;
    if (genre == 'M') {
        // An M record is 2F, a name length, then the name, which is also kept as the context's MF
        // name. Example: record 2F 03 41 42 43 sets nomMf to those three bytes and longueurNomMf
        // to 3.
        if (tailleEnregistrement == 0 || enregistrement[0] != kTagMf) {
            TraceBrimsel(num_lect, LOG4C_PRIORITY_ERROR, "ERROR = tag 0x2F absent dans le fichier EF-INFOTECH");
            return BRIM_ERR_EF_INFOTECH;
        }
        // The name must fit both nomMf and the record after its two header bytes.
        const size_t longueurNom = tailleEnregistrement >= 2 ? enregistrement[1] : 0;
        if (tailleEnregistrement < 2 || longueurNom > kTailleNomMf || longueurNom > tailleEnregistrement - 2)
            return BRIM_ERR_EF_INFOTECH;
        memset(contexte.nomMf, 0, sizeof(contexte.nomMf));
        memcpy(contexte.nomMf, enregistrement + 2, longueurNom);
        contexte.longueurNomMf = static_cast<uint16_t>(longueurNom);
    }
    // The row is cleared first, so a shorter record leaves no bytes of an earlier one.
    memset(table[index], 0, kTailleEnregistrementAppli);
    memcpy(table[index], enregistrement, tailleEnregistrement);
    return BRIM_OK;
}

// The found entry, or a trace and 130.
CodeRetourBrimsel Recherche(uint16_t num_lect, const uint8_t* region, size_t longueur, const char* nom,
                            const char* texteDebordement, EntreeEfInfotech* entree)
{
    // A null name is reported as not found, with an empty name in the trace.
    if (nom && TrouveEntreeEfInfotech(region, longueur, nom, entree)) return BRIM_OK;
    TraceBrimselBornee(num_lect, LOG4C_PRIORITY_DEBUG, texteDebordement,
                       "ERROR = Fichier %s non trouv\xE9 dans le fichier EF-INFOTECH", nom ? nom : "");
    return BRIM_ERR_EF_INFOTECH;
}

constexpr const char* kDebordementRecherche = "ERROR = Fichier non trouv\xE9 dans le fichier EF-INFOTECH ...(d\xE9"
                                              "bordement)";
constexpr const char* kDebordementRechercheOctet = "ERROR = Fichier non trouv\xE9 dans le fichier EF-INFOTECH (d\xE9"
                                                   "bordement)";

CodeRetourBrimsel RechercheDuLecteur(uint16_t num_lect, const char* nom, const char* texteDebordement,
                                     EntreeEfInfotech* entree)
{
    const ContexteIasLecteur* contexte = ContexteIas(num_lect);
    // With no context, or a stored length above the region's capacity, the search runs over an
    // empty region and ends in the not-found trace.
    const size_t longueur = contexte ? contexte->longueurEfInfotech : 0;
    return Recherche(num_lect, contexte ? contexte->efInfotech : nullptr,
                     longueur <= kTailleRegionEfInfotech ? longueur : 0, nom, texteDebordement, entree);
}

} // namespace

CodeRetourBrimsel AnalyseEnteteEfInfotech(const uint8_t* octets, size_t taille, EnteteEfInfotech* entete)
{
    // Only the file's first bytes are needed, because items are sought within
    // kTailleEnteteEfInfotech bytes.
    if (!octets || taille == 0 || octets[0] != kTagEfInfotech) return BRIM_ERR_EF_INFOTECH;
    uint32_t longueur = 0;
    size_t champ = 0;
    if (!LongueurBer(octets, taille, 1, &longueur, &champ)) return BRIM_ERR_EF_INFOTECH;
    size_t position = 1 + champ;
    // Both A0 and its length byte must be present.
    if (position + 1 >= taille || octets[position] != kTagTemplate) return BRIM_ERR_EF_INFOTECH;
    position += 2; // A0 and its single length byte

    bool cleTrouvee = false, dateTrouvee = false;
    // The scan is bounded by the bytes given or by the header size, whichever is smaller.
    const size_t fin = taille < kTailleEnteteEfInfotech ? taille : kTailleEnteteEfInfotech;
    while (position < fin && !(cleTrouvee && dateTrouvee)) {
        const uint8_t tag = octets[position];
        // Bytes other than 80 and 81 are stepped over one at a time, not by length.
        if (tag != kTagCleCache && tag != kTagDate) {
            ++position;
            continue;
        }
        // A tag whose length byte is missing ends the scan, which leads to the error below.
        if (fin - position < 2) break;
        const size_t attendu = tag == kTagCleCache ? sizeof(entete->cleCache) : sizeof(entete->date);
        const size_t longueurItem = octets[position + 1];
        // A length other than the field's size is an error at once.
        if (longueurItem != attendu) return BRIM_ERR_EF_INFOTECH;
        // A value cut off by the scan bound ends the scan instead.
        if (fin - position - 2 < longueurItem) break;
        memcpy(tag == kTagCleCache ? entete->cleCache : entete->date, octets + position + 2, longueurItem);
        (tag == kTagCleCache ? cleTrouvee : dateTrouvee) = true;
        position += 2 + longueurItem;
    }
    // Both items are required. A repeated item seen before the other one is found overwrites the
    // first copy.
    if (!cleTrouvee || !dateTrouvee) return BRIM_ERR_EF_INFOTECH;
    // Counts the tag, the length field and the content: E0 82 01 F4 gives 1 + 3 + 500 = 504 bytes.
    entete->tailleTotale = static_cast<uint32_t>(1 + champ) + longueur;
    return BRIM_OK;
}

CodeRetourBrimsel AnalyseContenuEfInfotech(uint16_t num_lect, const uint8_t* fichier, size_t taille,
                                           ContexteIasLecteur& contexte, uint32_t* longueurContenu,
                                           uint32_t* tailleTemplate, size_t* debutEntrees)
{
    if (!fichier || taille == 0 || fichier[0] != kTagEfInfotech) {
        TraceBrimsel(num_lect, LOG4C_PRIORITY_DEBUG, "Tag E0 non trouve dans dans le fichier EF-INFOTECH");
        return BRIM_ERR_EF_INFOTECH;
    }
    uint32_t longueur = 0;
    size_t champ = 0;
    // The content must fit in the file; bytes after it are ignored.
    if (!LongueurBer(fichier, taille, 1, &longueur, &champ) || longueur > taille - 1 - champ)
        return BRIM_ERR_EF_INFOTECH;
    const size_t debut = 1 + champ;
    const size_t finContenu = debut + longueur;
    // An empty content cannot hold the template tag.
    if (debut >= finContenu || fichier[debut] != kTagTemplate) {
        TraceBrimsel(num_lect, LOG4C_PRIORITY_ERROR, "ERROR = tag 0xA0 absent dans le fichier EF-INFOTECH");
        return BRIM_ERR_EF_INFOTECH;
    }
    // The template's one-byte length must also be present.
    if (finContenu - debut < 2) return BRIM_ERR_EF_INFOTECH;
    const size_t longueurTemplate = fichier[debut + 1];
    const size_t finTemplate = debut + 2 + longueurTemplate;
    // Everything after the template is the entry region, which must fit kTailleRegionEfInfotech.
    // Example: E0 81 40 A0 20 … gives debut 3, content end 67, template end 37 and a 30-byte
    // region.
    if (finTemplate > finContenu || finContenu - finTemplate > kTailleRegionEfInfotech) return BRIM_ERR_EF_INFOTECH;

    // Items are walked while their offset from the template's tag is below L.
    size_t position = debut + 2;
    while (position - debut < longueurTemplate) {
        const uint8_t tag = fichier[position];
        // Other tags are stepped over byte by byte.
        if (tag < kTagCleCache || tag > kTagEnregistrement) {
            ++position;
            continue;
        }
        // Each item's value must end within the template.
        if (finTemplate - position < 2 || fichier[position + 1] > finTemplate - position - 2)
            return BRIM_ERR_EF_INFOTECH;
        const size_t longueurItem = fichier[position + 1];
        // Items 80 and 81 are skipped by their length; only 82 records are copied.
        if (tag == kTagEnregistrement) {
            const CodeRetourBrimsel resultat =
                CopieEnregistrement(num_lect, fichier + position + 2, longueurItem, contexte);
            // A record error stops the parse, and records copied before it stay in the context.
            if (resultat != BRIM_OK) return resultat;
        }
        position += 2 + longueurItem;
    }
    *longueurContenu = longueur;
    *tailleTemplate = static_cast<uint32_t>(2 + longueurTemplate);
    *debutEntrees = finTemplate;
    // The outputs above are written only when the walk completes; debutEntrees is the file offset
    // where the entry region begins.
    return BRIM_OK;
}

bool TrouveEntreeEfInfotech(const uint8_t* region, size_t longueur, const char* nom, EntreeEfInfotech* entree)
{
    if (!region || !nom) return false;
    size_t position = 0;
    // Entries are consecutive; the walk stops at the first byte that is not 80, 81 or 82, or when
    // fewer than two bytes remain.
    while (position + 2 <= longueur && EstTagEntree(region[position])) {
        const size_t n = region[position + 1];
        // Each value must hold a whole name and fit the region; a bad entry ends the search as not
        // found.
        if (n < kTailleNomEntree || n > longueur - position - 2) return false;
        const uint8_t* valeur = region + position + 2;
        // `nom` is compared over kTailleNomEntree bytes, so it must be at least that wide, as
        // CompletionNomCle produces.
        if (memcmp(valeur, nom, kTailleNomEntree) == 0) {
            entree->tag = region[position];
            // The entry points into the region, so it stays valid only as long as the region does.
            entree->donnees = valeur + kTailleNomEntree;
            entree->tailleDonnees = n - kTailleNomEntree;
            return true;
        }
        position += 2 + n;
    }
    return false;
}

CodeRetourBrimsel RechercheEntree(uint16_t num_lect, const char* nom, uint8_t* descripteur, uint16_t* valeur)
{
    EntreeEfInfotech entree;
    const CodeRetourBrimsel resultat = RechercheDuLecteur(num_lect, nom, kDebordementRecherche, &entree);
    if (resultat != BRIM_OK) return resultat;
    // Descriptor layout: tag at 0, then the entry data. The value is data bytes 4 and 5, high
    // first; on shorter data, the zeroed bytes give 0 for what is missing. Example: data 00 00 00
    // 00 01 2C gives 300.
    memset(descripteur, 0, kTailleDescripteur);
    descripteur[0] = entree.tag;
    memcpy(descripteur + 1, entree.donnees, entree.tailleDonnees);
    *valeur = static_cast<uint16_t>(descripteur[1 + 4] << 8 | descripteur[1 + 5]);
    return BRIM_OK;
}

// The byte is data byte 4, or 0 when the data is no longer than 4 bytes.
CodeRetourBrimsel RechercheEntreeOctet(uint16_t num_lect, const char* nom, uint8_t* octet)
{
    EntreeEfInfotech entree;
    const CodeRetourBrimsel resultat = RechercheDuLecteur(num_lect, nom, kDebordementRechercheOctet, &entree);
    if (resultat != BRIM_OK) return resultat;
    *octet = entree.tailleDonnees > 4 ? entree.donnees[4] : 0;
    return BRIM_OK;
}

CodeRetourBrimsel RechercheEntreeCle(uint16_t num_lect, const char* nom, uint8_t* tag)
{
    EntreeEfInfotech entree;
    const CodeRetourBrimsel resultat = RechercheDuLecteur(num_lect, nom, kDebordementRecherche, &entree);
    if (resultat != BRIM_OK) return resultat;
    *tag = entree.tag;
    return BRIM_OK;
}

// Searches a region the caller supplies instead of the reader's context.
CodeRetourBrimsel RechercheTailleOrvane1(uint16_t num_lect, const uint8_t* region, size_t longueur, const char* nom,
                                         uint32_t* taille)
{
    EntreeEfInfotech entree;
    const CodeRetourBrimsel resultat = Recherche(num_lect, region, longueur, nom, kDebordementRecherche, &entree);
    if (resultat != BRIM_OK) return resultat;
    if (entree.tailleDonnees < 2) return BRIM_ERR_EF_INFOTECH;
    // The size is the last two data bytes, high first: data ending 01 00 gives 256.
    const uint8_t* fin = entree.donnees + entree.tailleDonnees;
    *taille = static_cast<uint32_t>(fin[-2] << 8 | fin[-1]);
    return BRIM_OK;
}

void CompletionNomCle(const char* nom, char resultat[kTailleNomEntree + 1])
{
    size_t longueur = 0;
    // At most kTailleNomEntree characters are kept; a null name yields only spaces.
    while (nom && longueur < kTailleNomEntree && nom[longueur] != '\0') {
        resultat[longueur] = nom[longueur];
        ++longueur;
    }
    // Padded with spaces to the full width and terminated, giving the fixed-width name the lookups
    // compare.
    memset(resultat + longueur, ' ', kTailleNomEntree - longueur);
    resultat[kTailleNomEntree] = '\0';
}
