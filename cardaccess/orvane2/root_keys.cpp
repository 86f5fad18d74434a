/*
 * Loads the five root RSA public keys from a text file whose path comes from the settings.
 * ChargeClesRacines resolves the path with platform::ResolveTrustedPath, runs the test hook, then
 * reads the resolved file within a 64 KiB limit and parses it. LitFichierClesRacines parses a file
 * opened directly. Both skip blank and '#' lines and need exactly three hex fields of fixed sizes
 * on every other line. Any error fails the whole load with a reason string.
 */
#include "cardaccess/orvane2/root_keys.h"

#include <string.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "cardaccess/core/library_trace.h"
#include "platform/settings.h"
#include "platform/trusted_file.h"
#include "trace/category.h"

namespace {

// Far above five key lines and their comments: the file is outside input, read whole.
constexpr size_t kTailleMaxFichierRacines = 64 * 1024;

// Test hook and its data, set by SetRootKeysReadHookForTests; a null hook means no call.
void (*g_hook)(void*) = nullptr;
void* g_hookData = nullptr;

int ValeurHex(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Hexadecimal text into bytes: an even number of digits and nothing else.
bool DepuisHex(const std::string& texte, std::vector<uint8_t>& octets)
{
    // Empty or odd-length text is refused. octets is cleared only after that check, and it may
    // hold a partial result when a digit is bad.
    if (texte.empty() || texte.size() % 2 != 0) return false;
    octets.clear();
    for (size_t i = 0; i < texte.size(); i += 2) {
        const int haut = ValeurHex(texte[i]);
        const int bas = ValeurHex(texte[i + 1]);
        if (haut < 0 || bas < 0) return false;
        octets.push_back(static_cast<uint8_t>(haut << 4 | bas));
    }
    return true;
}

bool LitLigneCle(const std::string& ligne, CleRacine& cle)
{
    std::istringstream champs(ligne);
    std::string reference, module, exposant, enTrop;
    // Exactly three fields are needed: fewer fails the first extraction, and a fourth field
    // extracts into enTrop and so fails the line.
    if (!(champs >> reference >> module >> exposant) || (champs >> enTrop)) return false;
    std::vector<uint8_t> octetsReference, octetsModule, octetsExposant;
    // The reference must be 8 bytes and the modulus 256. The exponent may be 1 to 4 bytes, since
    // DepuisHex already refuses empty text.
    if (!DepuisHex(reference, octetsReference) || octetsReference.size() != sizeof(cle.reference)) return false;
    if (!DepuisHex(module, octetsModule) || octetsModule.size() != kTailleModuleRacine) return false;
    if (!DepuisHex(exposant, octetsExposant) || octetsExposant.size() > sizeof(cle.exposant)) return false;
    memcpy(cle.reference, octetsReference.data(), sizeof(cle.reference));
    memcpy(cle.module, octetsModule.data(), kTailleModuleRacine);
    // The exponent is kept left-aligned with zero padding, and tailleExposant gives the bytes that
    // count: 010001 gives 01 00 01 00 with a size of 3.
    memset(cle.exposant, 0, sizeof(cle.exposant));
    memcpy(cle.exposant, octetsExposant.data(), octetsExposant.size());
    cle.tailleExposant = octetsExposant.size();
    return true;
}

bool EstIgnoree(const std::string& ligne)
{
    // '\r' is skipped so that blank lines of files with CRLF endings are still ignored.
    const size_t premier = ligne.find_first_not_of(" \t\r");
    return premier == std::string::npos || ligne[premier] == '#';
}

bool LitClesRacines(std::istream& texte, ClesRacines& cles, std::string& raison)
{
    size_t nombre = 0;
    std::string ligne;
    while (std::getline(texte, ligne)) {
        if (EstIgnoree(ligne)) continue;
        // A sixth key line is refused before it is parsed. On any failure, cles may already hold
        // the keys read earlier.
        if (nombre == kNombreClesRacines) {
            raison = "plus de cinq cles";
            return false;
        }
        if (!LitLigneCle(ligne, cles[nombre])) {
            raison = "cle " + std::to_string(nombre + 1) + " mal formee";
            return false;
        }
        ++nombre;
    }
    if (nombre != kNombreClesRacines) {
        raison = "moins de cinq cles";
        return false;
    }
    return true;
}

} // namespace

bool LitFichierClesRacines(const std::string& chemin, ClesRacines& cles, std::string& raison)
{
    // Binary mode keeps the '\r' of CRLF lines, and the stream extraction of the fields skips it
    // as blank space.
    std::ifstream fichier(chemin, std::ios::binary);
    if (!fichier) {
        raison = "fichier illisible";
        return false;
    }
    return LitClesRacines(fichier, cles, raison);
}

bool ChargeClesRacines(uint16_t num_lect, ClesRacines& cles)
{
    const std::string chemin = platform::GetSetting(kSectionReglages, kReglageFichierRacines, "");
    // Default reason, kept when the setting is missing or empty.
    std::string raison = "reglage absent";
    if (!chemin.empty()) {
        // The keys decide which cards are genuine: a file another user could have written
        // or swapped counts as no keys, and the file read is the one checked. A path that
        // does not resolve is not read at all: its name could lead elsewhere by the read.
        std::string reel;
        std::string refus;
        std::string texte;
        // Read without following a link: the resolved path has none left.
        const platform::FileTrust confiance = platform::ResolveTrustedPath(chemin, reel, refus);
        // The hook runs between the path check and the read, whatever the check decided.
        if (g_hook) g_hook(g_hookData);
        platform::TrustedRead lecture = platform::TrustedRead::Missing;
        // A refused path counts as a refused read; any other outcome that is not Trusted stays
        // Missing and nothing is read.
        if (confiance == platform::FileTrust::Refused)
            lecture = platform::TrustedRead::Refused;
        else if (confiance == platform::FileTrust::Trusted)
            lecture = platform::ReadTrustedFile(reel, true, kTailleMaxFichierRacines, texte, refus);
        // Refusals come from the path check or from ReadTrustedFile; only they are traced at WARN,
        // with their detail.
        if (lecture == platform::TrustedRead::Refused) {
            TraceBrimsel(num_lect, LOG4C_PRIORITY_WARN, "Fichier des cles racines refuse : %s", refus.c_str());
            raison = "fichier non sur";
        } else if (lecture != platform::TrustedRead::Text) {
            raison = "fichier illisible";
        } else {
            std::istringstream flux(texte);
            // A parsing failure falls through to the ERROR trace with the parser's reason.
            if (LitClesRacines(flux, cles, raison)) return true;
        }
    }
    TraceBrimsel(num_lect, LOG4C_PRIORITY_ERROR, "Cles racines inutilisables (%s) : %s", chemin.c_str(),
                 raison.c_str());
    return false;
}

void SetRootKeysReadHookForTests(void (*hook)(void* data), void* data)
{
    // A null hook stops the calls; data is handed to the hook as given.
    g_hook = hook;
    g_hookData = data;
}
