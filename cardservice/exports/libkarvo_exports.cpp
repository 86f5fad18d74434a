// The exported functions of the card service library (the token exports excepted).
#include "cardservice/exports/libkarvo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "cardservice/exports/export_frame.h"
#include "cardservice/library/candidates/coupleurs_torvex.h"
#include "cardservice/library/context/libkarvo_code_tables.h"
#include "cardservice/library/context/libkarvo_context.h"
#include "cardservice/library/context/nolt_appels.h"
#include "cardservice/library/selection/controles_cartes.h"
#include "cardservice/library/selection/selection_lecteurs.h"
#include "cardservice/nolt/api/nolt_api.h"
#include "trace/category.h"

namespace {

using karvo::ExecuterVerrouille;

// The library's own version text.
constexpr char kVersionBibliotheque[] = "2.07.02";

// The layer's start answers this code works with, compared on their low 16 bits only: the first
// makes DemarrerNolt retry the start without parameters, the other two are accepted as warnings by
// DemarrageAccepte.
constexpr int kCodeModuleAbsent = 0xA013;
constexpr int kCodeSansModule = 0xA20E;
constexpr int kCodeSansCarteVirtuelle = 0xA20F;

// Writes the exit line and passes the result through, so a body can trace and answer in one return
// statement.
LibKarvoErrorCode Sortie(LibKarvoContext* contexte, const char* nom, LibKarvoErrorCode resultat)
{
    TracerSortie(contexte, nom, resultat);
    return resultat;
}

void Copier(char (&champ)[kTailleTexteContexte], const std::string& texte, std::size_t maximum)
{
    // The copy keeps the shortest of the text, the caller's maximum and the field less one byte
    // for the terminator; for the NIR, a 20-character identifier with maximum 14 keeps its first
    // 14 characters.
    const std::size_t longueur = std::min<std::size_t>({texte.size(), maximum, sizeof champ - 1});
    std::memcpy(champ, texte.data(), longueur);
    champ[longueur] = '\0';
}

// A start answer that leaves the layer started and usable: done, or one of the two
// warnings (no PKCS#11 module; a virtual-card file problem).
bool DemarrageAccepte(int code)
{
    // Only the low 16 bits count, so 0x1A20E is accepted like 0xA20E.
    const int bas = code & 0xFFFF;
    return bas == 0 || bas == kCodeSansModule || bas == kCodeSansCarteVirtuelle;
}

// Starts the card-management layer: first with the PKCS#11 module and the trace folder,
// then, when no module could be loaded, once more without parameters.
LibKarvoErrorCode DemarrerNolt(LibKarvoContext* contexte, const char* dossierTraces)
{
    // The list holds one or two entries: the fixed first entry with an empty value, then the trace
    // folder only when one is given; `nombre` counts them.
    NoltParamInit parametres{};
    parametres.parametres[0] = {"initialisation cryptolib", ""};
    parametres.nombre = 1;
    if (dossierTraces != nullptr) parametres.parametres[parametres.nombre++] = {"log4c_config", dossierTraces};
    const NoltParamInit copie = parametres;
    int code = Nolt().Init(&copie);
    // The second start's answer replaces the first, so the checks below judge only the retry when
    // it happened.
    if ((code & 0xFFFF) == kCodeModuleAbsent) {
        TracerFormat(contexte, kPrioriteDebug, "NOLT n'a pas reussi a trouver de crypto valide (NOLT_ERROR %d)",
                     code & 0xFFFF);
        TracerLigne(contexte, kPrioriteDebug, "Reessaye sans crypto");
        const NoltParamInit vide{};
        code = Nolt().Init(&vide);
    }
    // Done or a warning: the layer stays started and the context can be kept.
    if (DemarrageAccepte(code)) return KARVO_OK;
    // A warning means this call started the layer: end it, so that a later start can
    // succeed. Any other answer left it as it was (perhaps started by a living context).
    if (!EchecNolt(code)) Nolt().Terminer();
    // Every other answer makes LIBKARVO_Init delete the new context and answer 5.
    TracerLigne(contexte, kPrioriteErreur, "NOLT non initialise");
    return KARVO_ERR_INIT_NOLT;
}

// One configuration item of the layer into `cache`, once. Returns 0 or the layer's
// failure converted (1 when the item came back without a text).
LibKarvoErrorCode LireItemConfig(const char* item, char (&cache)[kTailleTexteContexte])
{
    // A text already in the cache answers at once without asking the layer; since a failure
    // empties the cache, the next call asks again.
    if (cache[0] != '\0') return KARVO_OK;
    std::memset(cache, 0, sizeof cache);
    const char* const items[] = {item, nullptr};
    NoltResultatItem* resultats = nullptr;
    int handle = 0;
    // The layer hands back its result list and a resource number; the number is released further
    // down on every path where it is nonzero, failures included.
    const int code = Nolt().LireConfig(items, &resultats, &handle);
    LibKarvoErrorCode resultat = KARVO_OK;
    if (code != 0) {
        resultat = ConvertirErreurNolt(code);
    } else if (resultats == nullptr) {
        resultat = KARVO_ERR_INCONNUE;
    } else if (resultats[0].code != 0) {
        resultat = ConvertirErreurNolt(resultats[0].code);
    } else {
        const auto* valeur = static_cast<const char*>(resultats[0].donnees);
        // strnlen stops at the first zero within the reported length and the cache size less one;
        // with length 8 and data "1.2" followed by a zero, 3 bytes are copied, and the memset
        // above keeps the copy terminated.
        const std::size_t longueur =
            valeur == nullptr ? 0 : strnlen(valeur, std::min<std::size_t>(resultats[0].longueur, sizeof cache - 1));
        if (longueur == 0)
            resultat = KARVO_ERR_INCONNUE;
        else
            std::memcpy(cache, valeur, longueur);
    }
    if (handle != 0) Nolt().LibererRessource(handle);
    if (resultat != KARVO_OK) cache[0] = '\0'; // a failure keeps no text
    return resultat;
}

// The frame of a getter: entry line, handle and output checks, the output nulled, the
// body, the exit line.
template <typename Sortie_, typename Corps>
LibKarvoErrorCode Getter(const char* nom, LibKarvoContext* contexte, Sortie_** sortie, Corps corps)
{
    // A null context answers 2 after the entry line but with no exit line; the output is nulled
    // before the body, so any failing body leaves it null.
    return ExecuterVerrouille([&] {
        TracerEntree(contexte, nom);
        if (contexte == nullptr) return KARVO_ERR_NON_INITIALISE;
        if (sortie == nullptr) return Sortie(contexte, nom, KARVO_ERR_PARAMETRE);
        *sortie = nullptr;
        return Sortie(contexte, nom, corps());
    });
}

} // namespace

// The public header declares the exports without noexcept (C clients
// and the service's tables of them rely on those plain types); each body is one call of
// the noexcept frame, or cannot throw, so nothing crosses the C interface.
extern "C" {

// With a null address there is no context to trace into, so the answer is 3 with no line at all.
LibKarvoErrorCode LIBKARVO_Init(LibKarvoContext** handle, int mask, LibKarvoChoixCpsCallback choixCps,
                                LibKarvoChoixOrvaneCallback choixOrvane, LibKarvoTraceCallback relaisTrace,
                                const char* configDir)
{
    static const char kNom[] = "LIBKARVO_Init";
    return ExecuterVerrouille([&] {
        if (handle == nullptr) return KARVO_ERR_PARAMETRE;
        // The variable already holds a context: the answer is 3 and that context is neither
        // replaced nor freed.
        if (*handle != nullptr) {
            // An existing context is left alone; its own call-back gets the lines.
            TracerEntree(*handle, kNom);
            return Sortie(*handle, kNom, KARVO_ERR_PARAMETRE);
        }
        // An allocation failure throws out of the body and the frame answers 1.
        auto* contexte = new LibKarvoContext();
        contexte->masque = mask;
        contexte->choixCps = choixCps;
        contexte->choixOrvane = choixOrvane;
        contexte->relaisTrace = relaisTrace;
        contexte->cpsSurTorvex = 0;
        // The fields are filled before this check so the error line is written through the new
        // context.
        if (choixCps == nullptr || choixOrvane == nullptr || relaisTrace == nullptr) {
            TracerLigne(contexte, kPrioriteErreur, "Fonctions callbacks non valides");
            delete contexte;
            *handle = nullptr;
            return KARVO_ERR_INIT_LIBKARVO;
        }
        // A failed start frees the context and nulls the variable, so a later Init can be tried
        // from a clean state.
        const LibKarvoErrorCode demarrage = DemarrerNolt(contexte, configDir);
        if (demarrage != KARVO_OK) {
            delete contexte;
            *handle = nullptr;
            return demarrage;
        }
        *handle = contexte;
        return Sortie(contexte, kNom, KARVO_OK);
    });
}

// Answers with no exit line: the context that would carry it is deleted before the return.
LibKarvoErrorCode LIBKARVO_Terminer(LibKarvoContext** handle)
{
    static const char kNom[] = "LIBKARVO_Terminer";
    return ExecuterVerrouille([&] {
        if (handle == nullptr) return KARVO_ERR_PARAMETRE;
        LibKarvoContext* contexte = *handle;
        if (contexte == nullptr) return KARVO_ERR_NON_INITIALISE;
        TracerEntree(contexte, kNom);
        // The layer is ended first, then the context's reader records are cleared, then the
        // context is freed; the variable is nulled only after all three steps.
        Nolt().Terminer();
        clearResourceTorvex(contexte);
        delete contexte;
        *handle = nullptr;
        return KARVO_OK;
    });
}

LibKarvoErrorCode LIBKARVO_SelectCpsEtOrvane(LibKarvoContext* handle)
{
    static const char kNom[] = "LIBKARVO_SelectCpsEtOrvane";
    return ExecuterVerrouille([&] {
        TracerEntree(handle, kNom);
        if (handle == nullptr) return KARVO_ERR_NON_INITIALISE;
        // An empty first character is what the getters below test for a kept reader.
        handle->ressourceCps[0] = '\0';
        handle->ressourceOrvane[0] = '\0';
        // Bit 0 of the mask set means no CPS is wanted; the Orvane card is always wanted.
        const std::uint8_t cpsVoulue = (handle->masque & MASK_SANS_CPS) == 0 ? 1 : 0;
        return Sortie(handle, kNom, SelectRessourcesIfNotSelected(handle, cpsVoulue, 1));
    });
}

LibKarvoErrorCode LIBKARVO_GetSelectedCpsRessource(LibKarvoContext* handle, const char** ressource)
{
    return Getter("LIBKARVO_GetSelectedCpsRessource", handle, ressource, [&] {
        // The getter reads only the kept name; no card is touched.
        if (handle->ressourceCps[0] == '\0') return KARVO_ERR_CPS_NON_SELECTIONNEE;
        *ressource = handle->ressourceCps;
        return KARVO_OK;
    });
}

LibKarvoErrorCode LIBKARVO_GetSelectedOrvaneRessource(LibKarvoContext* handle, const char** ressource)
{
    return Getter("LIBKARVO_GetSelectedOrvaneRessource", handle, ressource, [&] {
        if (handle->ressourceOrvane[0] == '\0') return KARVO_ERR_ORVANE_NON_SELECTIONNEE;
        *ressource = handle->ressourceOrvane;
        return KARVO_OK;
    });
}

LibKarvoErrorCode LIBKARVO_GetSelectedCpsIdentity(LibKarvoContext* handle, const char** identite)
{
    return Getter("LIBKARVO_GetSelectedCpsIdentity", handle, identite, [&] {
        if (handle->ressourceCps[0] == '\0') return KARVO_ERR_CPS_NON_SELECTIONNEE;
        // The holder field is emptied first, so a failed check leaves no earlier holder text in
        // it.
        handle->identiteCps[0] = '\0';
        std::string titulaire;
        const LibKarvoErrorCode code = CheckCps(handle, handle->ressourceCps, nullptr, &titulaire);
        if (code != KARVO_OK) return code;
        // The holder text is capped at the field size less one.
        Copier(handle->identiteCps, titulaire, kTailleTexteContexte - 1);
        *identite = handle->identiteCps;
        return KARVO_OK;
    });
}

LibKarvoErrorCode LIBKARVO_GetSelectedOrvaneNir(LibKarvoContext* handle, const char** nir)
{
    return Getter("LIBKARVO_GetSelectedOrvaneNir", handle, nir, [&] {
        if (handle->ressourceOrvane[0] == '\0') return KARVO_ERR_ORVANE_NON_SELECTIONNEE;
        handle->nirOrvane[0] = '\0';
        std::string identifiant;
        const LibKarvoErrorCode code = CheckOrvane(handle, handle->ressourceOrvane, &identifiant, nullptr);
        if (code != KARVO_OK) return code;
        // The NIR is capped at 14 characters.
        Copier(handle->nirOrvane, identifiant, 14);
        *nir = handle->nirOrvane;
        return KARVO_OK;
    });
}

LibKarvoErrorCode LIBKARVO_CertificatCps(LibKarvoContext* handle, const uint8_t** certificat, uint16_t* longueur)
{
    static const char kNom[] = "LIBKARVO_CertificatCps";
    return ExecuterVerrouille([&] {
        TracerEntree(handle, kNom);
        if (handle == nullptr) return KARVO_ERR_NON_INITIALISE;
        if (certificat == nullptr || longueur == nullptr) return Sortie(handle, kNom, KARVO_ERR_PARAMETRE);
        *certificat = nullptr;
        *longueur = 0;
        // The certificate field is overwritten before the selection, so no earlier certificate
        // survives a failed call.
        std::memset(handle->certificatCps, '0', sizeof handle->certificatCps);
        // Only the CPS reader is asked for; its failure is answered as it is.
        const LibKarvoErrorCode selection = SelectRessourcesIfNotSelected(handle, 1, 0);
        if (selection != KARVO_OK) return Sortie(handle, kNom, selection);
        std::uint16_t taille = 0;
        std::uint8_t* octets = nullptr;
        int numero = 0;
        // The outputs are written only at the end, on success, and stay null and 0 on every
        // failure.
        const int code = Nolt().LireCertificatCPS(handle->ressourceCps, 2, &taille, &octets, &numero);
        LibKarvoErrorCode resultat = KARVO_OK;
        // A reported size larger than the field is refused as a CPS read failure, so the copy
        // never runs past the field.
        if (EchecNolt(code))
            resultat = ConvertirErreurNolt(code);
        else if (octets == nullptr || taille > sizeof handle->certificatCps)
            resultat = KARVO_ERR_LECTURE_CPS;
        else
            std::memcpy(handle->certificatCps, octets, taille);
        // The resource number is released whenever the layer gave one, whatever the result.
        if (numero != 0) Nolt().LibererRessource(numero);
        if (resultat == KARVO_OK) {
            *certificat = handle->certificatCps;
            *longueur = taille;
        }
        return Sortie(handle, kNom, resultat);
    });
}

LibKarvoErrorCode LIBKARVO_GetLibkarvoVersion(LibKarvoContext* handle, const char** version)
{
    return Getter("LIBKARVO_GetLibkarvoVersion", handle, version, [&] {
        // The text is built once per context and cached; without "BETA", "2.07.02" is read as 2, 7
        // and 2 and written "%02d" as "02.07.02".
        if (handle->versionBibliotheque[0] == '\0') {
            int majeur = 0, mineur = 0, correctif = 0;
            if (std::strstr(kVersionBibliotheque, "BETA") != nullptr)
                std::snprintf(handle->versionBibliotheque, sizeof handle->versionBibliotheque, "0%s",
                              kVersionBibliotheque);
            else if (std::sscanf(kVersionBibliotheque, "%d.%d.%d", &majeur, &mineur, &correctif) == 3)
                std::snprintf(handle->versionBibliotheque, sizeof handle->versionBibliotheque, "%02d.%02d.%02d", majeur,
                              mineur, correctif);
        }
        // When neither branch could build a text, the field stays empty and the answer is 1.
        if (handle->versionBibliotheque[0] == '\0') return KARVO_ERR_INCONNUE;
        *version = handle->versionBibliotheque;
        return KARVO_OK;
    });
}

LibKarvoErrorCode LIBKARVO_GetNoltVersion(LibKarvoContext* handle, const char** version)
{
    return Getter("LIBKARVO_GetNoltVersion", handle, version, [&] {
        // Read once per context through LireItemConfig; the output is set only on success.
        const LibKarvoErrorCode code = LireItemConfig("VERSION", handle->versionNolt);
        if (code == KARVO_OK) *version = handle->versionNolt;
        return code;
    });
}

LibKarvoErrorCode LIBKARVO_GetPkcs11Version(LibKarvoContext* handle, const char** version)
{
    return Getter("LIBKARVO_GetPkcs11Version", handle, version, [&] {
        // The same cached read as the layer version, on the "LIB_CRYPTO" item.
        const LibKarvoErrorCode code = LireItemConfig("LIB_CRYPTO", handle->versionPkcs11);
        if (code == KARVO_OK) *version = handle->versionPkcs11;
        return code;
    });
}

LibKarvoErrorCode LIBKARVO_SetMaskProperty(LibKarvoContext* handle, int bits)
{
    static const char kNom[] = "LIBKARVO_SetMaskProperty";
    return ExecuterVerrouille([&] {
        TracerEntree(handle, kNom);
        if (handle == nullptr) return KARVO_ERR_NON_INITIALISE;
        // Any bits are accepted and kept; setting bit 0 makes later selections and tokens go
        // without the CPS.
        handle->masque |= bits;
        return Sortie(handle, kNom, KARVO_OK);
    });
}

LibKarvoErrorCode LIBKARVO_UnsetMaskProperty(LibKarvoContext* handle, int bits)
{
    static const char kNom[] = "LIBKARVO_UnsetMaskProperty";
    return ExecuterVerrouille([&] {
        TracerEntree(handle, kNom);
        if (handle == nullptr) return KARVO_ERR_NON_INITIALISE;
        // Clearing uses the complement: bits 1 clears bit 0 and leaves every other bit as it was.
        handle->masque &= ~bits;
        return Sortie(handle, kNom, KARVO_OK);
    });
}

LibKarvoErrorCode LIBKARVO_Reinit_LOG4C(LibKarvoContext* handle, const char* configDir)
{
    static const char kNom[] = "LIBKARVO_Reinit_LOG4C";
    // No lock: the two lines are formatted in a buffer of their own, never in the
    // shared one another thread may be using.
    try {
        // A local buffer, large enough for the arrow prefixes, the name and the result.
        char ligne[128];
        std::snprintf(ligne, sizeof ligne, "%s%s", "==> ", kNom);
        TracerLigne(handle, kPrioriteDebug, ligne);
        LibKarvoErrorCode resultat = KARVO_ERR_PARAMETRE;
        // A null directory answers 3 and leaves the running trace library untouched; otherwise it
        // is ended before being started again on the new directory.
        if (configDir != nullptr) {
            log4c_trace_fini();
            resultat = log4c_trace_init(configDir, nullptr) == 0 ? KARVO_OK : KARVO_ERR_REINIT_TRACES;
        }
        // The result is written as four hex digits: 7 gives "0007".
        std::snprintf(ligne, sizeof ligne, "%s%s%s%04X%s", "<== ", kNom, " (", static_cast<unsigned>(resultat), ")");
        TracerLigne(handle, kPrioriteDebug, ligne);
        return resultat;
    } catch (...) {
        return KARVO_ERR_REINIT_TRACES;
    }
}

const char* LIBKARVO_LibKarvoErrorToString(LibKarvoErrorCode code)
{
    // A plain table lookup: no lock, no trace, usable even without a context.
    return TexteErreurLibKarvo(code);
}

int LIBKARVO_ConvertLibkarvoErrorToVeltriError(LibKarvoErrorCode code)
{
    // Also a plain table lookup, needing neither the lock nor a context.
    return CodeErreurVeltri(code);
}

} // extern "C"
