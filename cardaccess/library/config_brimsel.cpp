// ConfigBrimsel, ConfigTraceBrimsel, FinBrimsel and the version traces of the start.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <openssl/crypto.h>

#include "cardaccess/api/brimsel.h"
#include "cardaccess/api/lecteurs.h"
#include "cardaccess/core/c_boundary.h"
#include "cardaccess/core/globals.h"
#include "cardaccess/core/library_trace.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/library/config_services.h"
#include "cardaccess/reader_functions/reader_modules.h"
#include "trace/category.h"
#include "util/random_digits.h"
#include "util/system_info.h"

namespace {

constexpr const char* kVersionBrimsel = "5.25.02";
constexpr const char* kVersionUtilCarte = "2.00.23";
// The version texts of the start are built in buffers of this size.
constexpr size_t kTailleTexteVersion = 75;
// Every traced text goes through a buffer of this size, so a `taille` passed to TraceTexteBorne
// must not exceed it.
constexpr size_t kTailleTextePartage = 256;
constexpr uint16_t kTempoExcluMax = 999;
constexpr uint16_t kRepetitionExcluMax = 99;

// Values written to *detail to say which setting or file step failed.
enum : uint16_t { DETAIL_TEMPO = 5, DETAIL_REPETITION = 6, DETAIL_FICHIER_ABSENT = 1 };

// ConfigBrimsel registers the readers of its configuration file through these.
uint16_t LectureFichierPourConfig(const char* repertoire, std::vector<ConfigurationLecteur>* lecteurs, uint16_t* detail)
{
    ListeConfigLecteurs liste;
    const uint16_t resultat = LectureFichier(&liste, detail, repertoire);
    // The output is emptied and refilled even when the file read fails, and the file reader's code
    // is returned unchanged.
    lecteurs->clear();
    for (const ConfigLecteurFichier& lecteur : liste.lecteurs) lecteurs->push_back(lecteur.valeurs);
    return resultat;
}

// The default services; DefinirServicesConfigBrimsel swaps them.
ServicesConfigBrimsel G_Services = {LectureFichierPourConfig, L_Init, GEST_RecupErreur};

// Formats `format` with `valeur` into a buffer of `taille` bytes; a text that does not
// fit is replaced by its own shortened form.
void TraceTexteBorne(int priorite, size_t taille, const char* format, const char* valeur, const char* debordement)
{
    char texte[kTailleTextePartage];
    const int longueur = snprintf(texte, taille, format, valeur);
    // snprintf gives the length the full text would need, so `taille` or more means the text was
    // cut: with 75, a 75-character text already falls back to `debordement`.
    if (longueur < 0 || static_cast<size_t>(longueur) >= taille)
        TraceBrimsel(0, priorite, "%s", debordement);
    else
        TraceBrimsel(0, priorite, "%s", texte);
}

void TraceVersions()
{
    // The overflow literals are split right after \xE9 so that the hex escape stops there; joined,
    // the following 'b' would be read as one more hex digit.
    TraceTexteBorne(LOG4C_PRIORITY_INFO, kTailleTexteVersion, "BRIMSEL Version = %s", kVersionBrimsel,
                    "BRIMSEL Version = ...(d\xE9"
                    "bordement)");
    TraceBrimsel(0, LOG4C_PRIORITY_INFO, "LIB");
    TraceTexteBorne(LOG4C_PRIORITY_INFO, kTailleTexteVersion, "LOG4C Version = %s", log4c_trace_version(),
                    "LOG4C Version = ...(d\xE9"
                    "bordement)");
    // The TLS library actually linked, not the one the original was built against.
    TraceTexteBorne(LOG4C_PRIORITY_INFO, kTailleTexteVersion, "%s", OpenSSL_version(OPENSSL_VERSION),
                    "...(d\xE9"
                    "bordement)");
    TraceTexteBorne(LOG4C_PRIORITY_INFO, kTailleTexteVersion, "utilCarte Version = %s", kVersionUtilCarte,
                    "utilCarte Version = ...(d\xE9"
                    "bordement)");
}

// The standard text-to-integer reading (blanks, sign, digits; 0 without digits), cut to 16 bits.
uint16_t ValeurDecimale(const std::optional<std::string>& texte)
{
    if (!texte) return 0;
    const long valeur = strtol(texte->c_str(), nullptr, 10);
    // Out-of-range values wrap: "70000" gives 4464 and "-1" gives 65535, which the tempo and
    // repetition bounds below then reject.
    return static_cast<uint16_t>(static_cast<unsigned long>(valeur));
}

CodeRetourBrimsel EnregistreLecteurConfigure(const ConfigurationLecteur& configuration, uint16_t& numCoupleur,
                                             uint16_t* detail)
{
    // A section without a resource name registers under an empty one.
    const std::string nom = configuration.nomRessource.value_or(std::string());
    TraceTexteBorne(LOG4C_PRIORITY_DEBUG, kTailleTextePartage, "ConfigBRIMSEL : nom de ressource : %s", nom.c_str(),
                    "ConfigBRIMSEL : nom de ressource : ...(d\xE9"
                    "bordement)");
    if (configuration.numCoupleur) {
        numCoupleur = ValeurDecimale(configuration.numCoupleur);
        TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "ConfigBRIMSEL : numero de coupleur : %d", numCoupleur);
    }
    const uint16_t tempo = ValeurDecimale(configuration.tempoExclu);
    // A tempo of 1000 or more sets detail 5; all checks run before registration, so a refused
    // section registers nothing.
    if (tempo > kTempoExcluMax) {
        *detail = DETAIL_TEMPO;
        return BRIM_ERR_FICHIER_CONFIG;
    }
    TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "ConfigBRIMSEL : Tempo exclu : %d", tempo);
    const uint16_t repetition = ValeurDecimale(configuration.repetitionExclu);
    if (repetition > kRepetitionExcluMax) {
        *detail = DETAIL_REPETITION;
        return BRIM_ERR_FICHIER_CONFIG;
    }
    TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "ConfigBRIMSEL : Repetition exclu : %d", repetition);
    // A repetition count without a tempo is refused and reported with the tempo's detail.
    if (tempo == 0 && repetition != 0) {
        *detail = DETAIL_TEMPO;
        return BRIM_ERR_FICHIER_CONFIG;
    }
    if (!G_Services.initLecteur) return BRIM_ERR_INTERNE;
    uint16_t num_lect = 0;
    CodeRetourBrimsel resultat = G_Services.initLecteur(nom.c_str(), numCoupleur, tempo, repetition, &num_lect);
    // A module error whose detail is BRIM_ERR_DETAIL_GESTIONNAIRE, and the unknown-reader code
    // below, count as success, so the remaining sections are still registered.
    if (resultat == BRIM_ERR_MODULE && G_Services.recupErreur) {
        uint16_t detailModule = 0;
        if (G_Services.recupErreur(num_lect, &detailModule) == BRIM_OK && detailModule == BRIM_ERR_DETAIL_GESTIONNAIRE)
            resultat = BRIM_OK;
    }
    if (resultat == BRIM_ERR_LECTEUR_INCONNU) resultat = BRIM_OK;
    return resultat;
}

CodeRetourBrimsel EnregistreLecteursConfigures(const char* repertoire, uint16_t* detail)
{
    // Without a file service nothing is read and detail 1 is set.
    if (!G_Services.lectureFichier) {
        *detail = DETAIL_FICHIER_ABSENT;
        return BRIM_ERR_FICHIER_ABSENT;
    }
    std::vector<ConfigurationLecteur> lecteurs;
    const uint16_t lecture = G_Services.lectureFichier(repertoire, &lecteurs, detail);
    // A nonzero file code is returned as it is, with whatever detail the file reader set.
    if (lecture != 0) return lecture;
    CodeRetourBrimsel resultat = BRIM_OK;
    uint16_t numCoupleur = 0; // each section without a coupler number takes the previous one
    for (const ConfigurationLecteur& configuration : lecteurs) {
        resultat = EnregistreLecteurConfigure(configuration, numCoupleur, detail);
        // The first refused section stops the loop; readers registered before it stay registered.
        if (resultat != BRIM_OK) break;
    }
    return resultat;
}

} // namespace

ServicesConfigBrimsel DefinirServicesConfigBrimsel(const ServicesConfigBrimsel& services)
{
    const ServicesConfigBrimsel precedents = G_Services;
    G_Services = services;
    return precedents;
}

// Traces the system's version at start-up.
uint16_t GetSystemVersion()
{
    TracePcsc(">GetSystemVersion");
    uint32_t majeur = 0, mineur = 0, build = 0;
    uint8_t posteTravail = 0, plateformeNt = 0;
    GetKernelVersion(&majeur, &mineur, &build, &posteTravail, &plateformeNt);
    char texte[kTailleTextePartage] = "Windows NT ";
    const size_t debut = strlen(texte);
    // With version 10.0 build 19045 the text becomes "Windows NT 10.00.19045"; a cut text is
    // traced as an error, and the cut version is still traced.
    const int longueur = snprintf(texte + debut, sizeof texte - debut, "%02d.%02d.%04d", static_cast<int>(majeur),
                                  static_cast<int>(mineur), static_cast<int>(build));
    if (longueur < 0 || static_cast<size_t>(longueur) >= sizeof texte - debut) TracePcsc("Erreur GetSystemVersion");
    TracePcsc("Syst\xE8me %s", texte);
    // Always 0, whatever the kernel query gave.
    return 0;
}

extern "C" CodeRetourBrimsel ConfigBrimsel(uint16_t* detail, const char* repertoire) noexcept
try {
    // A second call leaves the configuration alone but still counts in compteurDemarrages.
    if (G_Brimsel.compteurDemarrages != 0) {
        TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "BRIMSEL Version = %s", kVersionBrimsel);
        TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "API = ConfigBRIMSEL");
        TraceBrimsel(
            0, LOG4C_PRIORITY_DEBUG,
            "Erreur dans la phase d'initialisation (ConfigBRIMSEL ne peut \xEAtre appel\xE9 qu'une seule fois)");
        ++G_Brimsel.compteurDemarrages;
        return BRIM_ERR_DEJA_CONFIGURE;
    }
    // Traces are started before anything is traced.
    DemarrageTraces();
    TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "API = ConfigBRIMSEL");
    TraceVersions();
    GetSystemVersion();
    TraceBrimsel(0, LOG4C_PRIORITY_DEBUG,
                 repertoire ? "Initialisation avec fichier de configuration."
                            : "Initialisation sans fichier de configuration.");

    uint16_t detailLocal = 0;
    // detail may be null; a local variable then takes the codes.
    if (!detail) detail = &detailLocal;
    G_Brimsel.modeConfiguration = repertoire ? 2 : 1;
    *detail = 0;
    // Readers registered before ConfigBrimsel keep their numbers: handing them out
    // again would make two readers share one set of per-reader tables.
    G_Brimsel.derniereErreurGestionnaire = 0xFFFF;
    // The application name is "BRM", five random digits and a terminating zero, 9 bytes in all.
    memcpy(G_Brimsel.nomApplication, "BRM", 3);
    RandomDigits(G_Brimsel.nomApplication + 3, 5);
    G_Brimsel.nomApplication[8] = '\0';

    if (repertoire) {
        CodeRetourBrimsel resultat;
        // Allocation failures while reading the file or registering readers become
        // BRIM_ERR_ALLOCATION_CONFIG.
        try {
            resultat = EnregistreLecteursConfigures(repertoire, detail);
        } catch (const std::bad_alloc&) {
            TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "%s", kTexteErreurAllocation);
            resultat = BRIM_ERR_ALLOCATION_CONFIG;
        }
        // On failure the counter stays at 0, so ConfigBrimsel may be called again; readers
        // registered so far keep their numbers.
        if (resultat != BRIM_OK) return resultat;
    }
    ++G_Brimsel.compteurDemarrages;
    return BRIM_OK;
} catch (...) {
    return ReponseExceptionC("ConfigBrimsel");
}

extern "C" CodeRetourBrimsel ConfigTraceBrimsel(const char* repertoire) noexcept
try {
    // A non-empty directory is only recorded, cut to the buffer's size if longer; running traces
    // are left as they are.
    if (repertoire && repertoire[0] != '\0') {
        snprintf(G_Brimsel.repertoireTrace, sizeof G_Brimsel.repertoireTrace, "%s", repertoire);
        return BRIM_OK;
    }
    // A null directory forgets the recorded one and an empty one keeps it; both stop the traces
    // when they are running and return log4c's code.
    if (!repertoire) G_Brimsel.repertoireTrace[0] = '\0';
    if (log4c_trace_is_active()) return static_cast<CodeRetourBrimsel>(log4c_trace_fini());
    return BRIM_OK;
} catch (...) {
    return ReponseExceptionC("ConfigTraceBrimsel");
}

extern "C" CodeRetourBrimsel FinBrimsel(void) noexcept
try {
    TraceBrimsel(0, LOG4C_PRIORITY_DEBUG, "API = FinBRIMSEL");
    // The module list ends with a null pointer; a module without Fin is skipped.
    for (const ModuleLecteur* const* module = TousLesModules(); *module; ++module)
        if ((*module)->Fin) (*module)->Fin();
    // Every reader entry from 1 up is reset to its defaults before the tables are freed.
    for (uint16_t num = 1; num <= NombreEntreesLecteurs(); ++num) *DonneesDuLecteur(num) = DonneesLecteur{};
    G_Brimsel.modeAcces = 1;
    G_Brimsel.nomApplication[0] = '\0';
    FreePerReaderTables();
    // The next reader registered gets number 1 again.
    G_usCompteurLecteurs = 1;
    // Resetting the counter lets ConfigBrimsel run again after FinBrimsel.
    G_Brimsel.compteurDemarrages = 0;
    G_Brimsel.initialise = 0;
    G_Brimsel.modeConfiguration = 0;
    return BRIM_OK;
} catch (...) {
    return ReponseExceptionC("FinBrimsel");
}
