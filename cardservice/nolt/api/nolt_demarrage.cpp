/*
 * Starts and ends the card-management layer. InitNolt resets the exclusivity settings, reads the
 * parameter slots, checks the bounds, starts the PKCS#11 module and the virtual card, then the
 * card access library and the reader table. Demarrage records what this start has set up, so that
 * Defaire undoes just that on any failure. A module warning is returned only when the whole start
 * succeeds, which is also the only case that sets g_nolt.initialise. FinNolt tears everything down
 * in a fixed order and returns the card access library's end code, converted.
 */
#include "cardservice/nolt/api/nolt_demarrage.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "cardaccess/api/brimsel.h"
#include "cardservice/nolt/base/nolt_conversion.h"
#include "cardservice/nolt/base/nolt_globals.h"
#include "cardservice/nolt/base/nolt_trace.h"
#include "cardservice/nolt/context/nolt_handles.h"
#include "cardservice/nolt/context/nolt_lecteurs.h"
#include "cardservice/nolt/context/nolt_ressource.h"
#include "cardservice/nolt/orvane/carte_virtuelle.h"
#include "cardservice/pkcs11/crypto.h"
#include "platform/settings.h"
#include "trace/category.h"

namespace {

constexpr const char* kTraceParDefaut = "nolt.log";
constexpr const char* kMessageTempo = "Le parametre tempo d exclusivite OT incorrect";
constexpr const char* kMessageRepetition = "Le parametre repetition d exclusivite OT incorrect";
// Upper bounds applied by ControlerBornes after all slots are read.
constexpr std::uint16_t kTempoMax = 999;
constexpr std::uint16_t kRepetitionMax = 99;

bool Vide(const char* texte)
{
    return !texte || texte[0] == '\0';
}

// Digits only, and no leading zero.
bool FormeDecimale(const char* texte)
{
    // "12" passes; "007", "1a" and "0x10" fail. A lone "0" is handled by the caller before this
    // check, and empty values never reach it.
    if (texte[0] == '0') return false;
    for (const char* c = texte; *c; ++c)
        if (!std::isdigit(static_cast<unsigned char>(*c))) return false;
    return true;
}

// What one start has set up so far, so that a failure can undo it.
struct Demarrage {
    bool tracesDemarrees = false;
    bool pkcs11Voulu = false;
    bool brimselDemarre = false;
    // The first error wins; later steps set it only while it is still 0.
    NOLT_ERROR code = NOLT_OK;
    // The last warning wins: if the PKCS#11 module is absent and the virtual card also fails,
    // 0xA20F is returned.
    NOLT_ERROR avertissement = NOLT_OK;
};

// Reads the parameter slots in order; an error may stop the reading (d.code).
void LireParametres(const NoltParamInit* params, Demarrage& d)
{
    // Null parameters or a count of 0 or less read no slot, so the defaults stand.
    if (!params || params->nombre <= 0) return;
    // At most 8 slots are read: a count of 12 reads slots 0 to 7.
    const int nombre = params->nombre < kNombreMaxParametresNolt ? params->nombre : kNombreMaxParametresNolt;
    for (int i = 0; i < nombre; ++i) {
        const char* nom = params->parametres[i].nom;
        const char* valeur = params->parametres[i].valeur;
        // A slot with a null or empty name is skipped.
        if (Vide(nom)) continue;
        if (std::strcmp(nom, "log4c_config") == 0 && !Vide(valeur)) {
            // Set before the init call, so Defaire ends tracing even when the init fails.
            d.tracesDemarrees = true;
            const int init = log4c_trace_init(valeur, kTraceParDefaut);
            NoltEntree("[InitNolt]");
            NoltInfo("NOLT Version = %s", kVersionNolt);
            // -1 still traces to the default file; only 1 leaves tracing disabled.
            if (init == 1) {
                d.code = NOLT_ERR_TRACES;
                // Stops reading: the later slots are not seen, and the start fails.
                return;
            }
            try {
                g_nolt.repertoireTraces = std::string(valeur);
            } catch (...) {
                NoltErreur("Probleme d allocation memoire");
                if (d.code == NOLT_OK) d.code = NOLT_ERR_INTERNE;
            }
            NoltInfo("API = NOLT_Init start ...");
            NoltDebug("R\xE9pertoire du fichier de configuration log4crc.xml : %s", valeur);
            // The card access library traces from the same directory.
            ConfigTraceBrimsel(valeur);
            // A settings file refused after a trusted read: the card libraries go on with
            // the values last read and say so.
            platform::SetSettingsWarning([](const std::string& ligne) { NoltWarn("%s", ligne.c_str()); });
        }
        if (std::strcmp(nom, "tempo_exclu_OT") == 0 && !Vide(valeur)) {
            // Reading stops only when the parsed value is 0. A badly formed value records its
            // error and reading goes on.
            if (!NoltLireValeurExclu(valeur, &g_nolt.TempoExclu, kMessageTempo, NOLT_ERR_PARAM_TEMPO, &d.code)) return;
        }
        if (std::strcmp(nom, "repetiton_exclu_OT") == 0 && !Vide(valeur)) {
            if (!NoltLireValeurExclu(valeur, &g_nolt.RepetitionExclu, kMessageRepetition, NOLT_ERR_PARAM_REPETITION,
                                     &d.code))
                return;
        }
        // Callers pass an empty value: the name alone asks for it.
        if (std::strcmp(nom, "initialisation cryptolib") == 0) d.pkcs11Voulu = true;
    }
}

void ControlerBornes(Demarrage& d)
{
    NOLT_ERROR erreur = NOLT_OK;
    // When both values are over their bounds, the repetition error wins: delay 1500 with 150
    // repetitions gives 0xA122.
    if (g_nolt.TempoExclu > kTempoMax || g_nolt.RepetitionExclu > kRepetitionMax) {
        erreur = g_nolt.RepetitionExclu > kRepetitionMax ? NOLT_ERR_PARAM_REPETITION : NOLT_ERR_PARAM_TEMPO;
    } else if (g_nolt.TempoExclu == 0 && g_nolt.RepetitionExclu != 0) {
        NoltErreur("%s", kMessageRepetition);
        erreur = NOLT_ERR_PARAM_REPETITION;
    }
    // An error from reading the parameters takes precedence over a bounds error.
    if (d.code == NOLT_OK) d.code = erreur;
}

// The PKCS#11 module and the virtual card; false when the start must stop.
bool DemarrerModules(Demarrage& d)
{
    if (d.pkcs11Voulu) NoltDebug("Initialisation de la Cryptolib lors de l'initialisation de NOLT");
    // The library search always runs, and its absence is only a warning. A requested start then
    // fails in CRYPTO_initLib.
    if (CRYPTO_RechercheLib() != NOLT_OK) {
        NoltWarn("PKCS11 non trouve");
        d.avertissement = NOLT_WAR_PKCS11_ABSENT;
    }
    if (d.pkcs11Voulu) {
        const NOLT_ERROR code = CRYPTO_initLib();
        if (code != NOLT_OK) {
            d.code = code;
            return false;
        }
        // A slot failure is only traced; the start goes on.
        if (CRYPTO_MemorisationSlot() != NOLT_OK)
            NoltDebug("Probleme lors de la memorisation des slots, elle se refera ulterieurement");
    }
    if (initCarteVirtuelle() != NOLT_OK) {
        NoltWarn("Mode Carte virtuelle non active");
        d.avertissement = NOLT_WAR_CARTE_VIRTUELLE;
    }
    return true;
}

// The card access library and the reader table; the card access library's code.
unsigned DemarrerLecteurs(Demarrage& d)
{
    NoltConstruireNomApplication();
    NoltDebug("API = ConfigBRIMSEL start ... ");
    std::uint16_t detail = 0;
    // A non-zero code is returned unconverted; InitNolt converts it.
    const CodeRetourBrimsel config = ConfigBrimsel(&detail, nullptr);
    NoltDebug("API = ConfigBRIMSEL end ... code retour : 0x%hx", config);
    if (config != 0) return config;
    // Set only after success, so that Defaire ends the card access library only when it started.
    d.brimselDemarre = true;
    std::uint16_t nombre = 0;
    // A null list asks for the reader count only.
    const NOLT_ERROR liste = ListeLecteursNolt(nullptr, &nombre);
    // These two codes count as no reader, and the start continues.
    if (liste == 176 || liste == NOLT_ERR_PCSC_ABSENT) {
        nombre = 0;
    } else if (liste != NOLT_OK) {
        return liste;
    }
    // The reader table is grown only when readers exist, and its code becomes the start's result.
    if (nombre != 0) return agrandirTableLecteurs(nombre);
    return NOLT_OK;
}

// Undoes a failed start, so that the next one starts clean.
void Defaire(const Demarrage& d)
{
    // Undoes the reader table, the card access library, the PKCS#11 sessions and slots, the kept
    // names and the virtual card.
    NoltLibererTableLecteurs();
    if (d.brimselDemarre) FinBrimsel();
    CRYPTO_FermerSessions();
    CRYPTO_LibererSlots();
    g_nolt.nomLibPkcs11.reset();
    NoltOublierCarteVirtuelle();
    g_nolt.repertoireTraces.reset();
    // Forgets the directory the card access library restarts tracing from, and ends
    // the tracing this start began.
    if (d.tracesDemarrees) ConfigTraceBrimsel(nullptr);
}

} // namespace

bool NoltLireValeurExclu(const char* texte, std::uint16_t* valeur, const char* message, NOLT_ERROR erreur,
                         NOLT_ERROR* code)
{
    // Handled before FormeDecimale, which rejects a leading zero.
    if (std::strcmp(texte, "0") == 0) {
        *valeur = 0;
        return true;
    }
    // A bad form records the error but still falls through to the parse below.
    if (!FormeDecimale(texte)) {
        NoltErreur("%s", message);
        if (*code == NOLT_OK) *code = erreur;
    }
    // An earlier "0" stays: a later slot cannot set the value again.
    if (*valeur == 0) return true;
    *valeur = static_cast<std::uint16_t>(std::strtoul(texte, nullptr, 0) & 0xFFFF);
    // The parse keeps only the low 16 bits, so "65536" becomes 0 and stops the reading, while
    // "70000" becomes 4464 and is caught by the bounds check.
    if (*valeur == 0) {
        NoltErreur("%s", message);
        if (*code == NOLT_OK) *code = erreur;
        return false;
    }
    return true;
}

NOLT_ERROR InitNolt(const NoltParamInit* params)
{
    // The defaults are restored on each start, so values from an earlier start never carry over.
    g_nolt.TempoExclu = kTempoExcluDefaut;
    g_nolt.RepetitionExclu = kRepetitionExcluDefaut;
    Demarrage d;
    LireParametres(params, d);
    // Without a log4c_config slot, tracing is switched off for the card access library too.
    if (!d.tracesDemarrees) {
        NoltErreur("Desactivation Traces");
        ConfigTraceBrimsel(nullptr);
    }
    ControlerBornes(d);
    // The modules start only when every parameter was accepted.
    bool suite = d.code == NOLT_OK;
    if (suite) {
        NoltDebug("Temporisation exclusivit\xE9 OT = %i", g_nolt.TempoExclu);
        NoltDebug("R\xE9p\xE9tition exclusivit\xE9 OT = %i", g_nolt.RepetitionExclu);
        suite = DemarrerModules(d);
    }
    if (!suite) {
        NoltInfo("API = NOLT_Init end ... code retour : 0x%hx", d.code);
        // A failure before the card access library stage returns its own code unconverted, after
        // undoing.
        Defaire(d);
        return d.code;
    }
    const unsigned code = DemarrerLecteurs(d);
    NoltInfo("API = NOLT_Init end ... code retour : 0x%hx", static_cast<std::uint16_t>(code));
    if (code == NOLT_OK) {
        g_nolt.initialise = 1;
        // Success returns the module warning, or 0 when there is none.
        return d.avertissement;
    }
    NOLT_ERROR resultat = static_cast<NOLT_ERROR>(code);
    // Only codes that are not already layer codes are converted.
    if (!NoltEstCodeNolt(code)) {
        NoltDebug("le code erreur a convertir :0x%hx", static_cast<std::uint16_t>(code));
        resultat = usConvCRBRM_CRNOLT(static_cast<std::uint16_t>(code), 1, kConvCarteInconnue, 0);
    }
    Defaire(d);
    return resultat;
}

NOLT_ERROR FinNolt()
{
    NoltEntree("[FinNolt]");
    // The reader and PKCS#11 sessions are closed before the card access library ends. This also
    // runs when the layer was never started.
    NoltFermerSessionsLecteurs();
    CRYPTO_FermerSessions();
    NoltDebug("API = FinBRIMSEL start ... ");
    const CodeRetourBrimsel code = FinBrimsel();
    NoltDebug("API = FinBRIMSEL end ... code retour : 0x%hx", code);
    NoltLibererTableLecteurs();
    g_nolt.nomLibPkcs11.reset();
    NoltOublierCarteVirtuelle();
    g_nolt.repertoireTraces.reset();
    CRYPTO_LibererSlots();
    // The flag is cleared before the handles are freed, after every resource is released.
    g_nolt.initialise = 0;
    NoltLibererTousHandles();
    NoltInfo("API = NOLT_Terminer end ... code retour : 0x%hx", code);
    NoltSortie("[FinNolt]");
    // The card access library's end code is the only result; the other steps report nothing.
    return usConvCRBRM_CRNOLT(code, 1, kConvCarteInconnue, 0);
}
