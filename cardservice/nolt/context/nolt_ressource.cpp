/*
 * Resolves a reader resource name into the reader's InfosLecteur. For a named resource,
 * rechercheRessource asks L_InfosLecteur and judges the reported card against the wanted kind with
 * NoltJugeTypeCarte. For a null or empty name it runs the automatic detection when
 * g_noltDetectionAutomatique is set. The detection calls ListeLecteursNolt twice, once to count
 * the PC/SC readers and once to fill an array of that size. It then picks the one reader holding a
 * card of the wanted kind, or the first terminal reader whose name gives slot 1. The library's
 * parameter and unknown-reader codes are remapped per card kind at the end.
 */
#include "cardservice/nolt/context/nolt_ressource.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "cardaccess/api/lecteurs.h"
#include "cardservice/nolt/base/nolt_conversion.h"
#include "cardservice/nolt/base/nolt_trace.h"
#include "cardservice/nolt/context/nolt_lecteurs.h"
#include "cardservice/nolt/context/nolt_session.h"

// Read by rechercheRessource for an empty name; when false, an empty name becomes
// BRIM_ERR_PARAMETRE and so ends as the kind's unknown-resource code.
bool g_noltDetectionAutomatique = true;

namespace {

// Names longer than this are refused before L_InfosLecteur is called, so 255 characters pass and
// 256 do not.
constexpr std::size_t kLongueurMaxNom = 255;

// Orvane and CPS each have their own unknown-resource code; any other kind, the terminal included,
// gets the card-type error.
NOLT_ERROR RessourceInconnue(std::uint16_t type_carte)
{
    if (type_carte == kTypeOrvane) return NOLT_ERR_RESSOURCE_ORV;
    if (type_carte == kTypeCps) return NOLT_ERR_RESSOURCE_CPS;
    return NOLT_ERR_TYPE_CARTE;
}

// The reader of the one card of the kind's card-type word, among `nombre` readers.
NOLT_ERROR CarteUnique(const InfosLecteur* liste, std::uint16_t nombre, std::uint16_t type_carte, InfosLecteur* infos)
{
    // Every reader whose card-type word equals the kind's word is counted and the last one is
    // kept, but only a count of exactly one succeeds. Two CPS readers give NOLT_ERR_DETECTION even
    // though `choisi` points at the second.
    const bool orvane = type_carte == kTypeOrvane;
    NoltDebug(orvane ? "Recherche d'une carte de type Orvane" : "Recherche d'une carte de type CPS");
    const std::uint16_t mot = orvane ? TYPE_CARTE_ORVANE : TYPE_CARTE_CPS;
    int trouves = 0;
    const InfosLecteur* choisi = nullptr;
    for (std::uint16_t i = 0; i < nombre; ++i) {
        if (liste[i].type_carte != mot) continue;
        ++trouves;
        choisi = &liste[i];
    }
    if (trouves == 0) {
        NoltErreur(orvane ? "Carte Orvane Absente" : "Carte CPS Absente");
        return orvane ? NOLT_ERR_ORV_ABS : NOLT_ERR_CPS_ABS;
    }
    if (trouves > 1) {
        NoltErreur("Plus d'une carte est detect\xE9");
        return NOLT_ERR_DETECTION;
    }
    NoltDebug(orvane ? "Ressource Orvane d\xE9tect\xE9"
                       "e"
                     : "Ressource CPS d\xE9tect\xE9"
                       "e");
    *infos = *choisi;
    return NOLT_OK;
}

// Only the first reader whose name holds " TL " and parses to slot 1 wins. "X TL 1 0" parses to
// slot 1 and is taken; "X TL 2 0" parses to slot 2 and is skipped.
NOLT_ERROR Terminal(const InfosLecteur* liste, std::uint16_t nombre, InfosLecteur* infos)
{
    for (std::uint16_t i = 0; i < nombre; ++i) {
        const char* nom = liste[i].nom;
        if (std::strstr(nom, " TL ") && numeroSlotFriendlyName(nom) == 1) {
            NoltDebug("Ressource Lecteur d\xE9tect\xE9"
                      "e");
            *infos = liste[i];
            return NOLT_OK;
        }
    }
    NoltErreur("Aucun TL/TLA n est detecte");
    return NOLT_ERR_DETECTION;
}

NOLT_ERROR Detection(std::uint16_t type_carte, InfosLecteur* infos)
{
    std::uint16_t nombre = 0;
    NOLT_ERROR code = ListeLecteursNolt(nullptr, &nombre);
    if (code != NOLT_OK) return code;
    // Zero readers end here, before the table is grown and before a zero-sized calloc.
    if (nombre == 0) {
        NoltErreur("Aucun lecteur est detecte");
        return NOLT_ERR_PCSC_ABSENT;
    }
    // The reader table is grown to the counted number before the list is read; a failure returns
    // before anything is allocated.
    code = agrandirTableLecteurs(nombre);
    if (code != NOLT_OK) return code;
    auto* liste = static_cast<InfosLecteur*>(std::calloc(nombre, sizeof(InfosLecteur)));
    if (!liste) return NOLT_ERR_INTERNE;
    NoltEntree("%d lecteurs d\xE9tectes", nombre);
    // The list answers only for as many readers as were counted (101 otherwise).
    std::uint16_t listes = nombre;
    code = ListeLecteursNolt(liste, &listes);
    if (code == NOLT_OK) {
        // The second call may answer a different count from the first. Only the smaller of the two
        // is scanned, so no record past the array's end is read.
        const std::uint16_t lus = listes < nombre ? listes : nombre;
        if (type_carte == kTypeOrvane || type_carte == kTypeCps) {
            code = CarteUnique(liste, lus, type_carte, infos);
        } else if (type_carte == kTypeTerminal) {
            code = Terminal(liste, lus, infos);
        } else {
            NoltErreur("Le type de carte recherch\xE9 ne correspond pas avec ceux existant");
            code = NOLT_ERR_TYPE_CARTE;
        }
    }
    // The array is freed on every path after its allocation; the chosen record was already copied
    // out by value.
    std::free(liste);
    return code;
}

} // namespace

NOLT_ERROR NoltJugeTypeCarte(const InfosLecteur& infos, std::uint16_t type_carte)
{
    // Access modes 3 and 4 both mark a terminal of the manager.
    const bool terminal = infos.mode_acces == 3 || infos.mode_acces == 4;
    // A few traced cases: CPS wanted with an Orvane card gives NOLT_ERR_CPS_ABS; Orvane wanted
    // with a CPS gives NOLT_ERR_PAS_ORVANE; an unknown card-type word fits any kind.
    switch (infos.type_carte) {
    case TYPE_CARTE_AUCUNE:
        if (terminal) return NOLT_OK;
        if (type_carte == kTypeOrvane) return NOLT_ERR_ORV_ABS;
        if (type_carte == kTypeCps) return NOLT_ERR_CPS_ABS;
        return NOLT_OK;
    case TYPE_CARTE_ORVANE: return type_carte == kTypeCps ? NOLT_ERR_CPS_ABS : NOLT_OK;
    case TYPE_CARTE_CPS: return type_carte == kTypeOrvane ? NOLT_ERR_PAS_ORVANE : NOLT_OK;
    case TYPE_CARTE_AUTRE:
        if (type_carte == kTypeOrvane) return NOLT_ERR_PAS_ORVANE;
        if (type_carte == kTypeCps) return NOLT_ERR_CPS_ABS;
        return NOLT_OK;
    case TYPE_CARTE_INDETERMINEE: return terminal ? NOLT_OK : NOLT_ERR_CARTE_ABS;
    default: return NOLT_OK;
    }
}

NOLT_ERROR ListeLecteursNolt(InfosLecteur* liste, std::uint16_t* nombre)
{
    NoltEntree("[ListeLecteursNolt]");
    // The trace differs only to tell the counting call (null list) from the filling call.
    NoltDebug(liste ? "API = L_Liste  Lecteurs start ... " : "API = L_ListeLecteurs start ... ");
    const CodeRetourBrimsel code = L_ListeLecteurs(TYPE_LECTEUR_PCSC, liste, nombre);
    NoltDebug("API = L_ListeLecteurs end ... code retour : 0x%hx", code);
    // The library's code is converted with reader number 0 and the unknown card kind, since no
    // reader is chosen yet.
    const NOLT_ERROR resultat = usConvCRBRM_CRNOLT(code, 0, kConvCarteInconnue, 0);
    NoltSortie("[ListeLecteursNolt]");
    return resultat;
}

NOLT_ERROR detectionAutomatique(std::uint16_t type_carte, InfosLecteur* infos)
{
    NoltEntree("D\xE9"
               "but d\xE9tection automatique ...");
    // The detection works on a zeroed local record, so `infos` receives either the chosen record
    // or a zeroed one, never a partly written result.
    InfosLecteur trouve{};
    const NOLT_ERROR code = Detection(type_carte, &trouve);
    *infos = code == NOLT_OK ? trouve : InfosLecteur{};
    NoltSortie("Fin d\xE9tection automatique ...");
    return code;
}

// Reads the name backwards and keeps the token just before the last space-separated one, or the
// contents of the last parentheses. "R (2)" skips ')', collects '2' and stops at '(' to give 2. "A
// TL 1 0" collects '0', clears it at the first space, collects '1' and stops at the second space
// to give 1.
std::uint8_t numeroSlotFriendlyName(const char* nom)
{
    if (!nom) return 255;
    std::string collecte; // read backwards
    int separateurs = 0;
    std::size_t i = std::strlen(nom);
    bool debutAtteint = true;
    while (i > 0) {
        const char c = nom[--i];
        if (c == ')') continue;
        if (c == '(') {
            debutAtteint = false;
            break;
        }
        if (c == ' ') {
            if (++separateurs >= 2) {
                debutAtteint = false;
                break;
            }
            collecte.clear();
            continue;
        }
        collecte.push_back(c);
    }
    // Reaching the name's start without a '(' or a second space is only warned; the token
    // collected so far is still judged below.
    if (debutAtteint) NoltWarn("Pas de slot trouv\xE9 dans le FriendlyName");
    // At most two characters keep the number within 0 to 99, so it fits the byte. An empty or
    // longer token gives 255.
    if (collecte.empty() || collecte.size() > 2) return 255;
    std::uint8_t numero = 0;
    // The token was collected in reverse, so walking it backwards restores reading order: "12" is
    // held as '2','1' and yields 1 then 12.
    for (auto it = collecte.rbegin(); it != collecte.rend(); ++it) {
        // Only digits make a slot number.
        if (*it < '0' || *it > '9') return 255;
        numero = static_cast<std::uint8_t>(numero * 10 + (*it - '0'));
    }
    return numero;
}

NOLT_ERROR rechercheRessource(const char* nom_ressource, std::uint16_t type_carte, InfosLecteur* infos)
{
    NOLT_ERROR code = NOLT_OK;
    // A null pointer and an empty string are treated alike, and both go to the automatic
    // detection.
    const bool sansNom = !nom_ressource || nom_ressource[0] == '\0';
    if (sansNom) {
        NoltDebug("Nom de ressource non renseign\xE9");
        code = g_noltDetectionAutomatique ? detectionAutomatique(type_carte, infos) : BRIM_ERR_PARAMETRE;
    } else if (std::strlen(nom_ressource) > kLongueurMaxNom) {
        code = BRIM_ERR_PARAMETRE;
    } else {
        NoltDebug("API = L_InfosLecteur start ... ");
        code = L_InfosLecteur(nom_ressource, infos);
        NoltDebug("API = L_InfosLecteur end ... code retour : 0x%hx", code);
        // The card type is judged only after the library answered BRIM_OK; its failure codes pass
        // through to the checks below.
        if (code == BRIM_OK) code = NoltJugeTypeCarte(*infos, type_carte);
    }
    // This also catches the BRIM_ERR_PARAMETRE set above for a too-long name or for a disabled
    // detection.
    if (code == BRIM_ERR_PARAMETRE || code == BRIM_ERR_LECTEUR_INCONNU) return RessourceInconnue(type_carte);
    if (code != NOLT_OK) return code;

    // Mode 4 is folded into 3 only on success, so callers see every terminal as mode 3.
    if (infos->mode_acces == 4) infos->mode_acces = 3;
    const char* donne = sansNom ? infos->nom : nom_ressource;
    // With a detected reader the two names are the same. A given name differing from the library's
    // recorded one is traced as an alias.
    if (std::strcmp(donne, infos->nom) != 0)
        NoltDebug("Nom de ressource utilise :%s, alias %s, access %d", donne, infos->nom, infos->mode_acces);
    else
        NoltDebug("Nom de ressource utilise :%s, access:%d", donne, infos->mode_acces);
    return NOLT_OK;
}
