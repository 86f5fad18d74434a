/*
 * Virtual Orvane card state, held in g_carteVirtuelle and filled by three steps that must run in
 * order. initCarteVirtuelle keeps the configuration path, lireConfCarteVirtuelle builds the card
 * file's path from it, and lireFichierCarteVirtuelle parses that file through
 * AnalyserCarteVirtuelle into a nature and a serial. Each step first resets what it fills and
 * stops with the warning when the previous step left nothing, so a failure leaves later items
 * empty rather than stale. Allocation failures are caught and reported as the same warning.
 */
#include "cardservice/nolt/orvane/carte_virtuelle.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "cardservice/nolt/base/nolt_trace.h"
#include "util/system_info.h"
#include "util/system_utils.h"

// Shared by the functions below; only NoltOublierCarteVirtuelle resets all four items at once.
CarteVirtuelle g_carteVirtuelle;

namespace {

constexpr const char* kNomFichierCarteVirtuelle = "CarteVirtuelle.ini";
constexpr const char* kRepertoirePoste = "%ALLUSERSPROFILE%/cordalis/commun/";
constexpr const char* kRepertoireServeur = "%USERPROFILE%/cordalis/commun/";
// Expanded paths hold at most 260 characters and their terminator.
constexpr std::size_t kCapaciteChemin = kLongueurCheminVirtuelMax + 1;
// Each value of the configuration file is read into this many bytes.
constexpr std::size_t kCapaciteValeur = 1024;

constexpr std::uint16_t kGroupeCarte = 101;
constexpr std::uint8_t kTagTypeCarte = 0x01;
constexpr std::uint8_t kFinLigne = 0x0A;
// Bytes of length after a 0x80 + n length byte that are accepted.
constexpr std::size_t kOctetsLongueurMax = 4;

void AjouterSeparateur(std::string& chemin)
{
    // Adds a slash unless the path already ends with one, so an empty path becomes "/".
    if (chemin.empty() || chemin.back() != '/') chemin += '/';
}

// `valeur` (at most 260 characters) with its environment variables expanded.
std::string Expanse(const std::string& valeur)
{
    // Zero-filled, so the copy of at most 260 bytes is always terminated by the 261st byte.
    char tampon[kCapaciteChemin] = {};
    std::memcpy(tampon, valeur.data(),
                valeur.size() < kLongueurCheminVirtuelMax ? valeur.size() : kLongueurCheminVirtuelMax);
    ExpandEnvVars(tampon, sizeof tampon);
    return tampon;
}

// One value of the configuration file; false (with the WARN line) when it is missing
// or empty.
bool LireValeur(const std::string& fichier, const char* section, const char* cle, std::string* valeur)
{
    char tampon[kCapaciteValeur] = {};
    if (ReadIniString(fichier.c_str(), section, cle, "", sizeof tampon, tampon) != 0) {
        NoltWarn("Erreur lors de la r\xE9"
                 "cup\xE9ration de l'information contenu par la cl\xE9 %s dans la section %s",
                 cle, section);
        return false;
    }
    *valeur = tampon;
    return true;
}

NOLT_ERROR ErreurGroupe()
{
    NoltWarn("Erreur lors de la recuperation du groupe des donnees de la carte virtuelle");
    return NOLT_WAR_CARTE_VIRTUELLE;
}

NOLT_ERROR ErreurTypeCarte()
{
    NoltWarn("Erreur lors de la recuperation du type de carte de la carte virtuelle");
    return NOLT_WAR_CARTE_VIRTUELLE;
}

// One line (without its line feed): the group, its length, then the card fields.
// `serie` is set only when the line holds the fields; a line whose length does not
// reach past its own header is passed over.
NOLT_ERROR AnalyserLigne(const std::uint8_t* ligne, std::size_t n, bool finFichier, char* nature, std::string* serie)
{
    if (n < 2) return ErreurGroupe();
    // Big-endian: the bytes 00 65 give group 101.
    const unsigned groupe = static_cast<unsigned>(ligne[0] << 8 | ligne[1]);
    NoltDebug("Groupe %i identifie", static_cast<int>(groupe));
    if (groupe != kGroupeCarte) return ErreurGroupe();

    // Bytes 0 and 1 hold the group. The check that follows also refuses a 3-byte line with no line
    // feed after it, where the length byte would be the file's last byte.
    std::size_t lu = 2;
    // The length byte must be on the line; one that closes the file is an error too.
    if (lu >= n || (finFichier && lu + 1 == n)) return ErreurGroupe();
    std::uint32_t longueur = ligne[lu++];
    // BER long form: 0x82 followed by 01 00 gives 256. A lone 0x80, more than four length bytes,
    // or length bytes past the line's end are refused.
    if (longueur >= 0x80) {
        const std::size_t octets = longueur - 0x80;
        if (octets == 0 || octets > kOctetsLongueurMax || lu + octets > n) return ErreurGroupe();
        longueur = 0;
        for (std::size_t i = 0; i < octets; ++i) longueur = longueur << 8 | ligne[lu++];
    }
    NoltDebug("le groupe 101 est de taille %i", static_cast<int>(longueur));
    if (longueur == 0) return ErreurGroupe();
    // The length is compared with the bytes read so far, group and length bytes included. A
    // short-form length of 3 (lu = 3) passes the line over and leaves nature and serial unchanged.
    if (longueur <= lu) return 0;

    // Tag, nature, serial length and serial must all lie on the line.
    if (lu + 3 > n || ligne[lu] != kTagTypeCarte) return ErreurTypeCarte();
    const char natureLue = static_cast<char>(ligne[lu + 1]);
    const std::size_t longueurSerie = ligne[lu + 2];
    lu += 3;
    // The serial may end exactly at the line's end; one byte more and the line is refused.
    if (lu + longueurSerie > n) return ErreurTypeCarte();
    *nature = natureLue;
    serie->assign(reinterpret_cast<const char*>(ligne + lu), longueurSerie);
    return 0;
}

} // namespace

NOLT_ERROR AnalyserCarteVirtuelle(const std::uint8_t* octets, std::size_t taille, char* nature,
                                  std::string* numeroSerie)
{
    *nature = ' ';
    numeroSerie->clear();
    std::size_t debut = 0;
    // Stops at the first line after which both a non-blank nature and a serial are held. A line
    // that sets them replaces what an earlier line set.
    while (debut < taille && !(*nature != ' ' && !numeroSerie->empty())) {
        NoltDebug("Ouverture du fichier de carte virtuelle contenant %i caracteres", static_cast<int>(taille));
        // A line runs to the next 0x0A or to the buffer's end; debut then skips the line feed
        // itself.
        const void* fin = std::memchr(octets + debut, kFinLigne, taille - debut);
        const std::size_t finLigne =
            fin != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(fin) - octets) : taille;
        const NOLT_ERROR code = AnalyserLigne(octets + debut, finLigne - debut, fin == nullptr, nature, numeroSerie);
        // A malformed line clears both outputs, even ones an earlier line filled.
        if (code != 0) {
            *nature = ' ';
            numeroSerie->clear();
            return code;
        }
        debut = finLigne + 1;
    }
    return 0;
}

std::string NumeroSerieVirtuel20(const std::string& numeroSerie)
{
    // "12345" becomes fifteen '0' followed by "12345"; a 25-character text keeps its last 20.
    if (numeroSerie.size() >= kLongueurNumSerieVirtuel)
        return numeroSerie.substr(numeroSerie.size() - kLongueurNumSerieVirtuel);
    return std::string(kLongueurNumSerieVirtuel - numeroSerie.size(), '0') + numeroSerie;
}

NOLT_ERROR initCarteVirtuelle()
{
    // Reset first, so every return below that does not set it, the absent file included, leaves
    // the mode inactive.
    g_carteVirtuelle.fichierConfiguration.reset();
    try {
        std::string repertoire = IsServerSystem() ? kRepertoireServeur : kRepertoirePoste;
        AjouterSeparateur(repertoire);
        repertoire = Expanse(repertoire);
        char chemin[kCapaciteValeur] = {};
        // A nonzero result is taken as the file being absent, which is not an error: the mode just
        // stays off.
        if (GetFileBesideModule(repertoire.c_str(), kNomFichierCarteVirtuelle, nullptr, chemin, sizeof chemin) != 0)
            return NOLT_OK;

        char valeur[kCapaciteValeur] = {};
        // The length is checked on the raw value, before the environment variables are expanded.
        if (ReadIniString(chemin, "CONFIGURATION", "FichierDeConfiguration", "", sizeof valeur, valeur) != 0 ||
            std::strlen(valeur) > kLongueurCheminVirtuelMax) {
            NoltWarn("Le fichier de configuration CarteVirtuelle.ini est incorrect");
            return NOLT_WAR_CARTE_VIRTUELLE;
        }
        g_carteVirtuelle.fichierConfiguration = Expanse(valeur);
        return NOLT_OK;
    } catch (const std::bad_alloc&) {
        NoltErreur("Probleme d allocation memoire");
        g_carteVirtuelle.fichierConfiguration.reset();
        return NOLT_WAR_CARTE_VIRTUELLE;
    }
}

bool CarteVirtuelleActive()
{
    return g_carteVirtuelle.fichierConfiguration.has_value();
}

NOLT_ERROR lireConfCarteVirtuelle()
{
    g_carteVirtuelle.fichierCarte.reset();
    if (!g_carteVirtuelle.fichierConfiguration) return NOLT_WAR_CARTE_VIRTUELLE;
    try {
        const std::string& fichier = *g_carteVirtuelle.fichierConfiguration;
        NoltDebug("Tentative d'ouverture du fichier de conf pour la carte virtuelle %s", fichier.c_str());
        // The file is opened only to show that it exists and can be read. It is closed at once,
        // and its values are then read by key through ReadIniString.
        std::unique_ptr<FILE, int (*)(FILE*)> flux(std::fopen(fichier.c_str(), "rb"), &std::fclose);
        if (!flux) {
            NoltWarn("Impossible d ouvrir le fichier %s", fichier.c_str());
            return NOLT_WAR_CARTE_VIRTUELLE;
        }
        flux.reset();

        std::string numero, nom, repertoire;
        if (!LireValeur(fichier, "testplm", "numerofichierorvane", &numero)) return NOLT_WAR_CARTE_VIRTUELLE;
        // The number picks the key: numerofichierorvane = 2 makes the next read use
        // nomfichierorvane2.
        const std::string cleNom = "nomfichierorvane" + numero;
        if (!LireValeur(fichier, "testplm", cleNom.c_str(), &nom)) return NOLT_WAR_CARTE_VIRTUELLE;
        if (!LireValeur(fichier, "COMMUN", "RepertoireTravail", &repertoire)) return NOLT_WAR_CARTE_VIRTUELLE;
        // The folder is expanded into 261 bytes: a longer value would be cut.
        if (repertoire.size() > kLongueurCheminVirtuelMax) {
            NoltWarn("Erreur lors de la r\xE9"
                     "cup\xE9ration de l'information contenu par la cl\xE9 %s dans la section %s",
                     "RepertoireTravail", "COMMUN");
            return NOLT_WAR_CARTE_VIRTUELLE;
        }
        // Expanded before the separator is added, so a value ending in a variable still gets its
        // slash.
        repertoire = Expanse(repertoire);
        AjouterSeparateur(repertoire);
        NoltDebug("Repertoire du fichier de carte virtuelle : %s", repertoire.c_str());
        NoltDebug("Nom du fichier de carte virtuelle : %s", nom.c_str());
        g_carteVirtuelle.fichierCarte = repertoire + nom;
        return NOLT_OK;
    } catch (const std::bad_alloc&) {
        NoltWarn("Probleme d allocation memoire");
        g_carteVirtuelle.fichierCarte.reset();
        return NOLT_WAR_CARTE_VIRTUELLE;
    }
}

NOLT_ERROR lireFichierCarteVirtuelle()
{
    g_carteVirtuelle.nature = ' ';
    g_carteVirtuelle.numeroSerie.reset();
    if (!g_carteVirtuelle.fichierCarte) return NOLT_WAR_CARTE_VIRTUELLE;
    try {
        const std::string& fichier = *g_carteVirtuelle.fichierCarte;
        NoltDebug("Tentative d'ouverture du fichier de carte virtuelle %s", fichier.c_str());
        std::unique_ptr<FILE, int (*)(FILE*)> flux(std::fopen(fichier.c_str(), "rb"), &std::fclose);
        long taille = -1;
        // The size comes from seeking to the end; a failed open or seek leaves -1.
        if (flux && std::fseek(flux.get(), 0, SEEK_END) == 0) taille = std::ftell(flux.get());
        if (taille < 0) {
            NoltWarn("Impossible d'ouvrir le fichier de carte virtuelle");
            return NOLT_WAR_CARTE_VIRTUELLE;
        }
        NoltDebug("Tentative d'ouverture du fichier de carte virtuelle contenant %i caracteres",
                  static_cast<int>(taille < 0x7FFFFFFF ? taille : 0x7FFFFFFF));
        // Empty files and files over 64 KiB are refused before any allocation. The seek back to
        // the start is needed for the read.
        if (taille == 0 || static_cast<unsigned long>(taille) > kTailleFichierCarteVirtuelleMax ||
            std::fseek(flux.get(), 0, SEEK_SET) != 0) {
            NoltWarn("Impossible d'ouvrir le fichier de carte virtuelle ou fichier vide");
            return NOLT_WAR_CARTE_VIRTUELLE;
        }
        std::vector<std::uint8_t> octets(static_cast<std::size_t>(taille));
        const std::size_t lus = std::fread(octets.data(), 1, octets.size(), flux.get());
        flux.reset();
        // A short read is accepted; only the bytes actually read are parsed.
        if (lus == 0) {
            NoltWarn("Impossible d'ouvrir le fichier de carte virtuelle ou fichier vide");
            return NOLT_WAR_CARTE_VIRTUELLE;
        }
        char nature = ' ';
        std::string serie;
        const NOLT_ERROR code = AnalyserCarteVirtuelle(octets.data(), lus, &nature, &serie);
        if (code != 0) return code;
        g_carteVirtuelle.nature = nature;
        // An empty serial leaves numeroSerie unset, while the nature read is still kept.
        if (!serie.empty()) g_carteVirtuelle.numeroSerie = serie;
        return NOLT_OK;
    } catch (const std::bad_alloc&) {
        NoltWarn("Probleme d allocation memoire");
        g_carteVirtuelle.nature = ' ';
        g_carteVirtuelle.numeroSerie.reset();
        return NOLT_WAR_CARTE_VIRTUELLE;
    }
}

void NoltOublierCarteVirtuelle()
{
    g_carteVirtuelle = CarteVirtuelle{};
}
