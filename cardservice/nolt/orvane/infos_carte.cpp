/*
 * Answers a list of named item requests about the card in a reader, with one result record per
 * request. InfosCarteNolt counts the requests up to the one whose name is null, allocates the
 * records and registers them under a handle. It matches each name in kItems and opens the reader
 * once, at the first known item. A known item is checked against the card type, read into a
 * Valeur, judged into a layer code and, on success, copied into its own allocation. The caller
 * receives the records and the handle, unless the only request was unknown.
 */
#include "cardservice/nolt/orvane/infos_carte.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "cardaccess/api/cartes.h"
#include "cardaccess/api/cartes_orvane.h"
#include "cardservice/nolt/base/nolt_conversion.h"
#include "cardservice/nolt/base/nolt_trace.h"
#include "cardservice/nolt/context/nolt_session.h"
#include "cardservice/nolt/orvane/nature_carte.h"
#include "cardservice/nolt/orvane_data/acces_carte.h"

namespace {

constexpr std::uint16_t kMasqueIgea = 13;
constexpr std::uint16_t kMasqueScot = 14;
constexpr std::size_t kTailleAtrMax = 33;
constexpr std::size_t kTailleNumSerie = 21;
constexpr std::size_t kTailleCleMere = 256;
constexpr std::uint16_t kFormatNumSerieTexte = 0;

// An item's value before it is copied into its record.
struct Valeur {
    // Sized for the largest item, the mother key; longer sources are cut at 256 bytes.
    std::uint8_t octets[kTailleCleMere] = {};
    std::uint32_t longueur = 0;

    void Mettre(const void* source, std::size_t n)
    {
        longueur = static_cast<std::uint32_t>(n < sizeof octets ? n : sizeof octets);
        std::memcpy(octets, source, longueur);
    }
};

// What each item reader gets: the requested resource and type, the item's parameter, and the
// reader number and card type that findandconnect gave.
struct Requete {
    const char* ressource;
    std::uint16_t type;
    const char* parametre;
    std::uint16_t num_lect;
    std::uint16_t typeCarte;
};

bool TypeParmi(std::uint16_t typeCarte, std::initializer_list<std::uint16_t> types)
{
    for (std::uint16_t t : types)
        if (t == typeCarte) return true;
    return false;
}

bool TypeCarteOrvane(std::uint16_t t)
{
    return TypeParmi(t, {kTypeOrvane1, kTypeOrvane2});
}
bool TypeCarteCps(std::uint16_t t)
{
    return TypeParmi(t, {8, 9, 10, 12});
}

NOLT_ERROR ItemTypeCarte(const Requete& r, Valeur* v)
{
    // A request for an Orvane or CPS resource refuses a card of the other family before any card
    // call.
    if (r.type == kTypeOrvane && !TypeCarteOrvane(r.typeCarte)) return NOLT_ERR_PAS_ORVANE;
    if (r.type == kTypeCps && !TypeCarteCps(r.typeCarte)) return NOLT_ERR_CPS_ABS;
    std::uint16_t valeur = kTypeCarteInconnue;
    const char* nom = "Inconnue";
    switch (r.typeCarte) {
    case kTypeOrvane1: {
        NoltDebug("Detection ORVANE1");
        std::uint16_t masque = 0;
        // An Orvane 1 card is told apart by its mask version, and a mask other than 13 or 14 keeps
        // the unknown value. A failed call returns its card access code, which is judged later.
        const CodeRetourBrimsel code = SCOT_VersMasque(r.num_lect, &masque);
        if (code != 0) return code;
        if (masque == kMasqueIgea) {
            valeur = kTypeCarteOrvane1Igea;
            nom = "ORVANE 1 IGEA";
        } else if (masque == kMasqueScot) {
            valeur = kTypeCarteOrvane1Scot;
            nom = "ORVANE 1 SCOT";
        }
        break;
    }
    case kTypeOrvane2:
        valeur = kTypeCarteOrvane2;
        nom = "ORVANE 2";
        break;
    case 8:
        valeur = 4;
        nom = "CPS";
        break;
    case 9:
        valeur = 5;
        nom = "CPF";
        break;
    case 10:
        valeur = 6;
        nom = "CPE";
        break;
    case 12:
        valeur = 7;
        nom = "CPA";
        break;
    default: break;
    }
    NoltDebug("detection %s", nom);
    v->Mettre(&valeur, sizeof valeur);
    return 0;
}

NOLT_ERROR ItemNature(const Requete& r, Valeur* v)
{
    char nature = 0;
    const NOLT_ERROR code = determinerNatureCarte(r.num_lect, kModeNatureItems, nullptr, &nature);
    if (code == 0) v->Mettre(&nature, 1);
    return code;
}

NOLT_ERROR ItemAtr(const Requete& r, Valeur* v)
{
    std::uint8_t atr[kTailleAtrMax] = {};
    std::uint16_t longueur = 0;
    const CodeRetourBrimsel code = C_Atr(r.num_lect, atr, &longueur);
    // The reported length is capped at 33, the buffer's size.
    if (code == 0) v->Mettre(atr, longueur < kTailleAtrMax ? longueur : kTailleAtrMax);
    return code;
}

NOLT_ERROR ItemEncarteur(const Requete& r, Valeur* v)
{
    std::uint16_t numero = 0;
    const CodeRetourBrimsel code = C_NumEncar(r.num_lect, &numero);
    if (code == 0) v->Mettre(&numero, sizeof numero);
    return code;
}

NOLT_ERROR ItemNumSerie(const Requete& r, Valeur* v)
{
    std::uint8_t texte[kTailleNumSerie] = {};
    const CodeRetourBrimsel code = C_NumSerie(r.num_lect, texte, kFormatNumSerieTexte);
    // Forces a terminator into the 21st byte, so the stored 21 bytes always hold a text of at most
    // 20 characters.
    texte[kTailleNumSerie - 1] = 0;
    if (code == 0) v->Mettre(texte, sizeof texte);
    return code;
}

NOLT_ERROR ItemNumAppli(const Requete& r, Valeur* v)
{
    std::uint32_t numero = 0;
    // SCOT_NumAppli is tried only when V2_NumAppliEFOrvane1 fails, and then its code is the one
    // returned.
    CodeRetourBrimsel code = V2_NumAppliEFOrvane1(r.num_lect, &numero);
    if (code != 0) {
        std::uint8_t drapeaux[6] = {};
        code = SCOT_NumAppli(r.num_lect, &numero, drapeaux);
    }
    if (code == 0) v->Mettre(&numero, sizeof numero);
    return code;
}

NOLT_ERROR ItemCleMere(const Requete& r, Valeur* v)
{
    std::uint8_t cle[kTailleCleMere] = {};
    std::uint16_t longueur = 0;
    const CodeRetourBrimsel code = V2_LectureCleMere(r.num_lect, r.parametre, cle, &longueur);
    // The parameter is the key name from the request; Mettre cuts the returned length to 256.
    if (code == 0) v->Mettre(cle, longueur);
    return code;
}

struct DescripteurItem {
    const char* nom;
    NOLT_ERROR (*lire)(const Requete&, Valeur*);
    bool orvane2Seulement; // NOM_CLE_MERE: generation 2 only
    bool invalideSur0x800; // the bit 0x800 makes the card invalid (0xA012)
    const char* trace;     // "<trace> ret=0x%04hX"
};

// Names are matched exactly with strcmp, so a request must spell them the same way, case included.
constexpr DescripteurItem kItems[] = {
    {"TYPE_CARTE", ItemTypeCarte, false, true, "TYPE_CARTE"},
    {"NATURE_CARTE", ItemNature, false, false, "NAT_CARTE"},
    {"ATR", ItemAtr, false, false, "ATR"},
    {"NUM_ENCAR", ItemEncarteur, false, false, "ENCAR"},
    {"NUM_SERIE", ItemNumSerie, false, false, "SERIE"},
    {"NUM_APPLI", ItemNumAppli, false, false, "APPLI"},
    {"NOM_CLE_MERE", ItemCleMere, true, true, "CLE_MERE"},
};

const DescripteurItem* ChercherItem(const char* nom)
{
    for (const DescripteurItem& item : kItems)
        if (std::strcmp(item.nom, nom) == 0) return &item;
    return nullptr;
}

bool TypeAutorise(const DescripteurItem& item, std::uint16_t typeCarte)
{
    if (item.orvane2Seulement) return typeCarte == kTypeOrvane2;
    // Items other than the mother key accept only the card types listed here; any other type gets
    // NOLT_ERR_TYPE_CARTE without a card call.
    return TypeParmi(typeCarte, {6, 7, 8, 9, 10, 12, 20});
}

// The item's code as its record keeps it.
NOLT_ERROR JugerCodeItem(const DescripteurItem& item, NOLT_ERROR code, std::uint16_t num_lect)
{
    // The bit 0x800 is tested only on a card access code, never on a layer code.
    if (item.invalideSur0x800 && !NoltEstCodeNolt(code) && (code & BRIM_AVERT_INVALIDEE) != 0)
        code = NOLT_ERR_CARTE_INVALIDE;
    if (item.orvane2Seulement && code == BRIM_ERR_CLE_ABSENTE) code = NOLT_ERR_PARAM_CLE;
    // Layer codes pass through unchanged, card access codes are converted with no card kind, and
    // convertCarteInvalide may then remap the result.
    if (!NoltEstCodeNolt(code)) code = usConvCRBRM_CRNOLT(code, num_lect, kConvCarteInconnue, 0);
    const NOLT_ERROR avant = code;
    convertCarteInvalide(&code);
    if (code != avant) NoltDebug("convertCarteInvalide ret=0x%04hX vers 0x%04hX", avant, code);
    return code;
}

// Copies the value into its record; false when memory runs out.
bool Stocker(NoltResultatItem* resultat, const Valeur& v)
{
    // An empty value stores nothing and succeeds, leaving the record's data as calloc zeroed it.
    if (v.longueur == 0) return true;
    void* copie = std::malloc(v.longueur);
    if (copie == nullptr) return false;
    std::memcpy(copie, v.octets, v.longueur);
    resultat->donnees = copie;
    resultat->longueur = v.longueur;
    return true;
}

} // namespace

NOLT_ERROR InfosCarteNolt(const char* ressource, std::uint16_t type, const NoltDemandeItem* demandes,
                          NoltResultatItem** resultats, int* handle)
{
    NoltEntree("[InfosCarteNolt]");
    // Counting stops at the first null name, or at 65535 requests.
    std::uint16_t nombre = 0;
    while (demandes[nombre].nom != nullptr && nombre < 0xFFFF) ++nombre;
    *resultats = nullptr;
    *handle = 0;
    if (nombre == 0) {
        NoltSortie("[InfosCarteNolt usRet=0x%04hX]", NOLT_ERR_PARAM_LONGUEUR);
        return NOLT_ERR_PARAM_LONGUEUR;
    }

    auto* bloc = static_cast<NoltResultatItem*>(std::calloc(nombre, sizeof(NoltResultatItem)));
    NOLT_ERROR code = NOLT_OK;
    int numero = 0;
    if (bloc != nullptr) {
        NoltDebug("Allocation ressource Infos %d", nombre);
        // Each record holds the number of records from itself to the end: with three requests, 3,
        // 2, 1.
        for (std::uint16_t i = 0; i < nombre; ++i) bloc[i].restant = static_cast<std::uint16_t>(nombre - i);
        numero = new_Handle(bloc, kHandleItems);
    }
    // A zero handle means registration failed; a failed calloc also leaves it at 0 and takes the
    // same exit.
    if (numero == 0) {
        std::free(bloc);
        NoltSortie("[InfosCarteNolt usRet=0x%04hX]", NOLT_ERR_HANDLE);
        return NOLT_ERR_HANDLE;
    }

    Requete requete{ressource, type, nullptr, 0, 0};
    bool ouvert = false;
    NOLT_ERROR codeOuverture = NOLT_OK;
    bool inconnuSeul = false;
    for (std::uint16_t i = 0; i < nombre; ++i) {
        NoltDebug("Ex\xE9"
                  "cution demande %s",
                  demandes[i].nom);
        const DescripteurItem* item = ChercherItem(demandes[i].nom);
        if (item == nullptr) {
            bloc[i].code = NOLT_ERR_ITEM_INCONNU;
            NoltDebug("APPLI ret=0x%04hX", NOLT_ERR_ITEM_INCONNU);
            // Only a lone unknown request fails the whole call. Among several requests, an unknown
            // name is just that record's code.
            inconnuSeul = nombre == 1;
            continue;
        }
        if (!ouvert) {
            // The reader is opened at most once, at the first known item, and that code is reused
            // for every later item.
            codeOuverture = findandconnect(ressource, type, &requete.num_lect, &requete.typeCarte);
            ouvert = true;
        }
        NOLT_ERROR codeItem = codeOuverture;
        Valeur valeur;
        // Warning bits that findandconnect let through do not stop the items.
        if (NoltSucces(codeOuverture)) {
            if (TypeAutorise(*item, requete.typeCarte)) {
                requete.parametre = demandes[i].parametre;
                codeItem = item->lire(requete, &valeur);
            } else {
                codeItem = NOLT_ERR_TYPE_CARTE;
            }
        }
        codeItem = JugerCodeItem(*item, codeItem, requete.num_lect);
        // Only a judged 0 is stored. A failed copy turns that record into an allocation error
        // while the other records keep their results.
        if (codeItem == 0 && !Stocker(&bloc[i], valeur)) codeItem = NOLT_ERR_ALLOCATION;
        bloc[i].code = codeItem;
        NoltDebug("%s ret=0x%04hX", item->trace, codeItem);
    }

    if (inconnuSeul) {
        code = NOLT_ERR_ITEM_INCONNU;
        libererHandle(numero); // the block is not handed out: nothing may stay registered
    } else {
        *resultats = bloc;
        *handle = numero;
    }
    // The exclusivity taken through findandconnect is released whenever a reader number was set,
    // whatever the items returned.
    if (requete.num_lect != 0) NoltFinExclu(requete.num_lect);
    NoltSortie("[InfosCarteNolt usRet=0x%04hX]", code);
    return code;
}
