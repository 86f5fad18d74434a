#include "tests/cardaccess/card_fuzz/card_walk.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cardaccess/api/brimsel.h"
#include "cardaccess/api/cartes.h"
#include "cardaccess/api/cartes_orvane.h"
#include "cardaccess/api/lecteurs.h"
#include "cardaccess/pcsc/pcsc_api.h"
#include "cardservice/exports/libkarvo.h"
#include "cardservice/nolt/api/nolt_api.h"
#include "cardservice/nolt/cps_data/donnees_cps.h"
#include "platform/clock.h"
#include "tests/cardservice/nolt/orvane_data/support/cartes_orvane.h"
#include "tests/sim/card_image.h"
#include "tests/sim/card_simulator.h"
#include "tests/sim/orvane1/zone_builder.h"
#include "tests/sim/pcsc/fake_pcsc.h"
#include "tests/sim/pkcs11/pkcs11_configuration.h"
#include "tests/sim/pkcs11/pkcs11_fake.h"
#include "tests/sim/pki/test_pki.h"

// Aborts with the failed property, so that a replay failure names it.
#define WALK_REQUIRE(condition)                                                                                        \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: card walk property failed: %s\n", __FILE__, __LINE__, #condition);            \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

namespace card_walk {
namespace {

using sim::Bytes;

constexpr char kLecteurCps[] = "Lecteur CPS 0";
constexpr char kLecteurOrvane[] = "Lecteur Orvane 1";
constexpr char kMauvaisPin[] = "0000";
constexpr size_t kTailleEnregistrement = 5;

// ----- what the calls hand out, and the road to the successful end -----

volatile uint8_t g_puits;

// Reads every byte of a block a call handed out, over the length the call announced:
// a count or a length larger than its block is a read out of bounds, which
// AddressSanitizer reports.
void Lit(const void* bloc, size_t longueur)
{
    if (bloc == nullptr) return;
    const auto* octets = static_cast<const uint8_t*>(bloc);
    uint8_t somme = 0;
    for (size_t i = 0; i < longueur; ++i) somme = static_cast<uint8_t>(somme + octets[i]);
    g_puits = somme;
}

void LitTexte(const char* texte)
{
    if (texte != nullptr) Lit(texte, std::strlen(texte) + 1);
}

// The first call of this execution's road to its successful end that failed, with its
// code; empty while every one of them succeeded.
std::string g_manque;

void Attendu(bool reussi, const char* appel, unsigned code)
{
    if (reussi || !g_manque.empty()) return;
    char texte[128];
    std::snprintf(texte, sizeof texte, "%s answered 0x%X", appel, code);
    g_manque = texte;
}
// A card access call succeeds with 0, warning bits aside.
void AttenduCarte(const char* appel, CodeRetourBrimsel code)
{
    Attendu((code & 0xFF) == 0, appel, code);
}
// A card-management or library call succeeds with 0 only.
void AttenduZero(const char* appel, int code)
{
    Attendu(code == 0, appel, static_cast<unsigned>(code));
}

// ----- the faults read from the input -----

struct Defaut {
    uint16_t commande;
    uint8_t genre;
    uint8_t a;
    uint8_t b;
};

enum Genre : uint8_t { kXor, kOctet, kCoupe, kAjout, kMotEtat, kArrachage, kNombreGenres };

class Defauts {
public:
    Defauts(const uint8_t* data, size_t size)
    {
        for (size_t i = 0; i + kTailleEnregistrement <= size; i += kTailleEnregistrement) {
            const Defaut d{static_cast<uint16_t>(data[i] << 8 | data[i + 1]),
                           static_cast<uint8_t>(data[i + 2] % kNombreGenres), data[i + 3], data[i + 4]};
            if (d.genre == kArrachage) {
                if (!arrachage_) arrachage_ = d.commande;
            } else {
                defauts_.push_back(d);
            }
        }
    }
    std::optional<size_t> Arrachage() const { return arrachage_; }

    // The answer to command number `numero` as the faults change it.
    void Applique(size_t numero, Bytes& reponse) const
    {
        for (const Defaut& d : defauts_) {
            if (d.commande != numero) continue;
            switch (d.genre) {
            case kXor:
                if (!reponse.empty()) reponse[d.a % reponse.size()] ^= d.b;
                break;
            case kOctet:
                if (!reponse.empty()) reponse[d.a % reponse.size()] = d.b;
                break;
            case kCoupe:
                if (reponse.size() > d.a) reponse.resize(d.a);
                break;
            case kAjout: reponse.insert(reponse.size() >= 2 ? reponse.end() - 2 : reponse.end(), d.a % 64u, d.b); break;
            case kMotEtat:
                if (reponse.size() < 2) reponse.resize(2);
                reponse[reponse.size() - 2] = d.a;
                reponse[reponse.size() - 1] = d.b;
                break;
            default: break;
            }
        }
    }

private:
    std::vector<Defaut> defauts_;
    std::optional<size_t> arrachage_;
};

// A card image's simulator whose answers the faults change; the power events reach it.
class CarteFaussee : public sim::CardSimulator {
public:
    CarteFaussee(std::unique_ptr<sim::CardSimulator> carte, const Defauts& defauts)
        : sim::CardSimulator(carte->Atr()), carte_(std::move(carte)), defauts_(defauts)
    {
        if (defauts_.Arrachage()) TearAfterCommands(*defauts_.Arrachage());
    }

protected:
    Bytes Process(const Bytes& commande) override
    {
        const std::optional<Bytes> reponse = carte_->Transmit(commande);
        Bytes changee = reponse ? *reponse : StatusWord(0x6F00);
        defauts_.Applique(numero_++, changee);
        return changee;
    }
    void ResetVolatileState() override
    {
        if (IsPowered())
            carte_->PowerOn();
        else
            carte_->PowerOff();
    }

private:
    std::unique_ptr<sim::CardSimulator> carte_;
    const Defauts& defauts_;
    size_t numero_ = 0;
};

// ----- the scenarios -----

enum class Chemin { Fonctions, Nolt, Jeton };
enum class Famille { Cps, Orvane1, Orvane2, Aucune };

struct Scenario {
    Chemin chemin;
    const char* cps;    // card image in the CPS reader, or null
    const char* orvane; // card image in the Orvane reader (a fixture or one the walk builds), or null
    Famille famille;    // the family whose functions the road takes (the card access path)
    bool complet;       // its cards as their images hold them reach the successful end
};

// Card images the walk builds (into its own folder): every zone of the card data record,
// the insured and two beneficiaries, on a card of each generation; cps-r.card with a
// national identifier of type '0', whose invoicing situations pair with the exercise
// ones into couples (type '8' refuses them); it keeps the PKCS#11 token of cps-r.card.
constexpr char kOrvane1Complete[] = "orvane1-complete.card";
constexpr char kOrvane2Complete[] = "orvane2-complete.card";
constexpr char kCpsCouples[] = "cps-r-couples.card";

constexpr Scenario kScenarios[] = {
    {Chemin::Fonctions, "cps-r.card", nullptr, Famille::Cps, true},
    {Chemin::Fonctions, "cps-t.card", nullptr, Famille::Cps, true},
    {Chemin::Fonctions, "cps-expired.card", nullptr, Famille::Cps, true},
    {Chemin::Fonctions, nullptr, "orvane1.card", Famille::Orvane1, true},
    {Chemin::Fonctions, nullptr, "orvane1-invalidated.card", Famille::Orvane1, false},
    {Chemin::Fonctions, nullptr, "orvane1-blank.card", Famille::Orvane1, false},
    {Chemin::Fonctions, nullptr, "orvane2-r.card", Famille::Orvane2, true},
    {Chemin::Fonctions, nullptr, "orvane2-t.card", Famille::Orvane2, true},
    {Chemin::Fonctions, nullptr, "unknown.card", Famille::Aucune, false},
    {Chemin::Fonctions, nullptr, "mute.card", Famille::Aucune, false},
    {Chemin::Nolt, "cps-r.card", "orvane1.card", Famille::Orvane1, false},
    {Chemin::Nolt, "cps-t.card", "orvane2-t.card", Famille::Orvane2, false},
    {Chemin::Nolt, "cps-expired.card", "orvane2-r.card", Famille::Orvane2, false},
    {Chemin::Jeton, "cps-r.card", "orvane2-r.card", Famille::Orvane2, true},
    {Chemin::Jeton, "cps-r.card", "orvane1.card", Famille::Orvane1, true},
    {Chemin::Jeton, "cps-t.card", "orvane2-t.card", Famille::Orvane2, true},
    // The CPS in PIN mode and the protected Orvane read through the PKCS#11 module.
    {Chemin::Nolt, kCpsCouples, "orvane2-r.card", Famille::Orvane2, true},
    // Every zone of the card data record, its checks and extraction.
    {Chemin::Fonctions, nullptr, kOrvane1Complete, Famille::Orvane1, true},
    {Chemin::Nolt, kCpsCouples, kOrvane1Complete, Famille::Orvane1, true},
    {Chemin::Nolt, kCpsCouples, kOrvane2Complete, Famille::Orvane2, true},
    {Chemin::Jeton, kCpsCouples, kOrvane2Complete, Famille::Orvane2, true},
};

struct Options {
    bool defautsSurCps;       // with two cards: the faults go to the CPS, else to the Orvane card
    bool bonPin;              // the PIN given is the card's
    uint8_t authentification; // 0 to 2
    bool formeCourte;         // short forms of the reads
    uint8_t decodage;         // the zone records' decoding mode
};

Options LitOptions(uint8_t octet)
{
    return {(octet & 1) != 0, (octet & 2) == 0, static_cast<uint8_t>((octet >> 2) % 3), (octet & 0x10) != 0,
            static_cast<uint8_t>((octet & 0x20) ? 2 : 0)};
}

// ----- the process's fixed surroundings -----

struct Environnement {
    std::string racine;
    std::string donnees;
    std::string cartes; // the card images the walk builds

    Environnement()
    {
        char modele[] = "/tmp/card_walk.XXXXXX";
        const char* dossier = mkdtemp(modele);
        WALK_REQUIRE(dossier != nullptr);
        racine = dossier;
        donnees = racine + "/data";
        cartes = racine + "/cards";
        // Every folder the libraries read or write is ours.
        for (const char* nom :
             {"HOME", "LOCALAPPDATA", "ALLUSERSPROFILE", "PUBLIC", "USERPROFILE", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            setenv(nom, donnees.c_str(), 1);
        const std::string reglages = racine + "/settings.ini";
        std::ofstream(reglages) << "[brimsel]\nroots_file=" << sim::PkiFile(sim::kRootsFile)
                                << "\n[nolt]\npkcs11_module=" << PKCS11_DOUBLE_MODULE << "\n";
        setenv("CORDALIS_SETTINGS", reglages.c_str(), 1);
        // The walk sets the test PKCS#11 module up itself at each execution.
        unsetenv(sim::pkcs11::kConfigurationVariable);
        // The retry delays of the libraries are not waited for.
        platform::SetSleepForTests([](unsigned) {});

        std::filesystem::create_directories(cartes);
        const sim::OrvaneZones zones = cstest::CarteComplete();
        std::ofstream(cartes + "/" + kOrvane1Complete) << sim::OrvaneImage("orvane1.card", zones);
        std::ofstream(cartes + "/" + kOrvane2Complete) << sim::OrvaneImage("orvane2-r.card", zones);
        std::ifstream cps(std::string(CARDSIM_FIXTURE_DIR) + "/cps-r.card", std::ios::binary);
        std::string image{std::istreambuf_iterator<char>(cps), std::istreambuf_iterator<char>()};
        const size_t type = image.find("81 0C 38 31"); // tag 81, 12 bytes, "81...": type '8'
        WALK_REQUIRE(type != std::string::npos);
        image.replace(type, 11, "81 0C 30 31");
        std::ofstream(cartes + "/" + kCpsCouples) << image;
    }
    ~Environnement()
    {
        std::error_code ignore;
        std::filesystem::remove_all(racine, ignore);
    }

    // An empty data folder: the cache files of one execution are not seen by the next.
    void Vide() const
    {
        std::error_code ignore;
        std::filesystem::remove_all(donnees, ignore);
        std::filesystem::create_directories(donnees, ignore);
    }

    std::string Image(const char* image) const
    {
        const std::string construite = cartes + "/" + image;
        return std::filesystem::exists(construite) ? construite : std::string(CARDSIM_FIXTURE_DIR) + "/" + image;
    }
};

const Environnement& Env()
{
    static const Environnement environnement;
    return environnement;
}

// The test PKCS#11 module's configuration for the CPS `image`, in its file's format: the
// token the build wrote from the card image (its PIN, tries and certificates) and the
// slot of the CPS reader. Loaded at every execution (the module's state is reset).
struct ConfigurationPkcs11 {
    std::string texte; // the configuration file's text, read once
    std::string pin;   // the card's PIN
};

const ConfigurationPkcs11& Pkcs11Pour(const char* image)
{
    static std::map<std::string, ConfigurationPkcs11> configurations;
    if (const auto trouvee = configurations.find(image); trouvee != configurations.end()) return trouvee->second;
    std::string carte = std::strcmp(image, kCpsCouples) == 0 ? "cps-r.card" : image;
    carte.resize(carte.size() - std::strlen(".card"));
    std::ifstream jeton(std::string(CPS_PKCS11_TOKEN_DIR) + "/" + carte + ".conf", std::ios::binary);
    WALK_REQUIRE(jeton.good());
    ConfigurationPkcs11 configuration;
    configuration.texte.assign(std::istreambuf_iterator<char>(jeton), std::istreambuf_iterator<char>());
    configuration.texte += std::string("slot = 1|PSS Reader on ") + kLecteurCps + "\n";
    configuration.pin = sim::LoadCardImage(Env().Image(image)).top.Get("pin");
    return configurations.emplace(image, configuration).first->second;
}

void Inserer(const char* lecteur, const char* image, const Defauts* defauts)
{
    std::unique_ptr<sim::CardSimulator> carte = sim::LoadCard(Env().Image(image));
    if (defauts != nullptr) carte = std::make_unique<CarteFaussee>(std::move(carte), *defauts);
    fakepcsc::InsertCard(lecteur, std::move(carte));
}

// ----- the card access functions -----

// What every path of one execution is given: the options, the PIN it presents and the
// family whose calls are on the road to the successful end.
struct Partie {
    Options options;
    std::string pin; // the CPS's PIN, or a wrong one as the options say
    Famille famille;

    // A call of `famille` is on the road only with the scenario's card of that family.
    bool Route(Famille f) const { return f == famille; }
};

// A zone record over `sortie`; the walk checks that nothing is written past it.
EnregistrementZoneV1 Enregistrement(uint8_t* sortie, uint16_t capacite, uint16_t mode)
{
    EnregistrementZoneV1 e{};
    e.modeDecodage = mode;
    e.sortie = sortie;
    e.capaciteSortie = capacite;
    return e;
}

void VerifieEnregistrement(CodeRetourBrimsel code, const EnregistrementZoneV1& e)
{
    if (code != BRIM_OK) return;
    WALK_REQUIRE(e.longueurSortie <= e.capaciteSortie);
    Lit(e.sortie, e.longueurSortie);
}

void ParcoursZones(uint16_t num, const Partie& partie)
{
    uint8_t sortie[512];
    for (uint16_t mode = 0; mode <= 2; ++mode) {
        EnregistrementZoneV1 e = Enregistrement(sortie, sizeof sortie, partie.options.decodage);
        CodeRetourBrimsel code = V1_Premiere(num, mode, &e);
        if (mode == 0 && partie.Route(Famille::Orvane1)) AttenduCarte("V1_Premiere", code);
        for (int n = 0; n < 48 && code == BRIM_OK; ++n) {
            EnregistrementZoneV1 lu = e;
            lu.longueurSortie = 0;
            VerifieEnregistrement(V1_Lecture(num, &lu), lu);
            code = V1_Suivante(num, mode, &e);
        }
    }
}

void FonctionsCps(uint16_t num, const Partie& partie)
{
    const bool route = partie.Route(Famille::Cps);
    uint8_t acces = 0;
    CPS_ControleAccess(num, &acces);
    const auto* pin = reinterpret_cast<const uint8_t*>(partie.pin.data());
    const auto longueurPin = static_cast<uint8_t>(partie.pin.size());
    CodeRetourBrimsel code = CPS_Code(num, 1, longueurPin, pin);
    if (route && partie.options.bonPin) AttenduCarte("CPS_Code", code);
    CPS_ChargementCache(num, partie.options.formeCourte ? 0 : 1, longueurPin, pin);
    IdentPS ident{};
    code = CPS_Lecture_IdentPS(num, &ident);
    if (route) AttenduCarte("CPS_Lecture_IdentPS", code);
    InfoCarte info{};
    code = CPS_Lecture_InfoCarte(num, &info);
    if (route) AttenduCarte("CPS_Lecture_InfoCarte", code);
    uint16_t nombre = 0;
    SitExe* exercices = nullptr;
    code = CPS_Lecture_SitExe(num, &nombre, &exercices);
    if (route && partie.options.bonPin) AttenduCarte("CPS_Lecture_SitExe", code);
    if (code == BRIM_OK) {
        WALK_REQUIRE((nombre == 0) == (exercices == nullptr));
        Lit(exercices, nombre * sizeof(SitExe));
    }
    free(exercices);
    SitFact* factures = nullptr;
    nombre = 0;
    code = CPS_Lecture_SitFact(num, &nombre, &factures);
    if (route && partie.options.bonPin) AttenduCarte("CPS_Lecture_SitFact", code);
    if (code == BRIM_OK) {
        WALK_REQUIRE((nombre == 0) == (factures == nullptr));
        Lit(factures, nombre * sizeof(SitFact));
    }
    free(factures);
    uint8_t etat = 0;
    CPS_ControleCache(num, &etat);
}

void FonctionsOrvane1(uint16_t num, const Partie& partie)
{
    const bool route = partie.Route(Famille::Orvane1);
    uint32_t appli = 0;
    uint8_t drapeaux[6];
    CodeRetourBrimsel code = SCOT_NumAppli(num, &appli, drapeaux);
    if (route) AttenduCarte("SCOT_NumAppli", code);
    uint16_t version = 0;
    SCOT_VersMasque(num, &version);
    uint8_t etat = 0;
    SCOT_Cache(num, partie.options.formeCourte ? 1 : 2, &etat);
    SCOT_ControleCache(num, &etat);
    uint8_t octets[256];
    code = SCOT_Lecture(num, 0x0200, sizeof octets, octets);
    if (route) AttenduCarte("SCOT_Lecture", code);
    const uint8_t defi[6] = {1, 2, 3, 4, 5, 6};
    SCOT_Certificat(num, defi, 0x0102);
    uint8_t resultat[8];
    SCOT_Resultat(num, resultat);
    uint8_t donnees[16] = {};
    uint8_t signature[8], nombre = 0;
    if (V1_Signature(num, donnees, sizeof donnees, signature, &nombre) == BRIM_OK) WALK_REQUIRE(nombre <= 8);
}

void FonctionsOrvane2(uint16_t num, const Partie& partie)
{
    const bool route = partie.Route(Famille::Orvane2);
    uint8_t serie[8];
    CodeRetourBrimsel code = CV2_NumSerieLogique(num, serie);
    if (route) AttenduCarte("CV2_NumSerieLogique", code);
    const uint8_t defi1[8] = {1, 2, 3, 4, 5, 6, 7, 8}, defi2[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    if (partie.options.authentification != 0) V2_AuthentificationOffline(num, defi1, defi2);
    uint16_t etat = 0;
    V2_ControleCacheEFOrvane1(num, &etat);
    V2_MemFichierEFOrvane1(num);
    uint32_t appli = 0;
    V2_NumAppliEFOrvane1(num, &appli);
    uint8_t cle[256];
    uint16_t longueur = sizeof cle;
    code = V2_LectureCleMere(num, "SIG-AMO", cle, &longueur);
    if (route) AttenduCarte("V2_LectureCleMere", code);
    if (code == BRIM_OK) WALK_REQUIRE(longueur <= sizeof cle);
    uint8_t cryptogramme[256];
    longueur = sizeof cryptogramme;
    code = V2_CalculerCryptogramme(num, 256, "SIG-AMO", defi1, sizeof defi1, cryptogramme, &longueur);
    if (route) AttenduCarte("V2_CalculerCryptogramme", code);
    if (code == BRIM_OK) WALK_REQUIRE(longueur <= sizeof cryptogramme);
}

void Fonctions(const char* lecteur, const Partie& partie)
{
    uint16_t num = 0;
    const bool route = partie.famille != Famille::Aucune;
    CodeRetourBrimsel code = L_Init(lecteur, 0, 0, 0, &num);
    if (route) AttenduCarte("L_Init", code);
    if (code != BRIM_OK) return;
    uint8_t atr[32];
    uint16_t longueurAtr = sizeof atr;
    L_On(num, atr, &longueurAtr);
    uint8_t etat[4];
    code = C_Mst(num, etat, nullptr);
    if (route) AttenduCarte("C_Mst", code);
    M_Mst(num, nullptr);
    char serie[64];
    // Format 0: a 21-byte text; format 1: 4 bytes; nothing written past them.
    for (const size_t taille : {size_t{21}, size_t{4}}) {
        std::memset(serie, 0x5A, sizeof serie);
        code = C_NumSerie(num, reinterpret_cast<uint8_t*>(serie), taille == 21 ? 0 : 1);
        if (route) AttenduCarte("C_NumSerie", code);
        if (code == BRIM_OK && taille == 21) WALK_REQUIRE(std::memchr(serie, 0, taille) != nullptr);
        for (size_t i = taille; i < sizeof serie; ++i) WALK_REQUIRE(serie[i] == 0x5A);
    }
    uint16_t mot = 0;
    C_Me1Me2(num, &mot);
    C_NumEncar(num, &mot);
    M_TypeCarte(num, &mot);
    InfoGen info{};
    M_InfoGen(num, &info);
    longueurAtr = sizeof atr;
    if (C_Atr(num, atr, &longueurAtr) == BRIM_OK) WALK_REQUIRE(longueurAtr <= sizeof atr);

    FonctionsCps(num, partie);
    FonctionsOrvane1(num, partie);
    FonctionsOrvane2(num, partie);
    ParcoursZones(num, partie);
    // The start again, over what the first one kept.
    C_Mst(num, etat, nullptr);
    M_Off(num);
}

// ----- the card-management reads and the token -----

const NoltDemandeItem kItems[] = {{"TYPE_CARTE", nullptr},     {"NATURE_CARTE", nullptr}, {"ATR", nullptr},
                                  {"NUM_ENCAR", nullptr},      {"NUM_SERIE", nullptr},    {"NUM_APPLI", nullptr},
                                  {"NOM_CLE_MERE", "SIG-AMO"}, {nullptr, nullptr}};
constexpr size_t kNombreItems = std::size(kItems) - 1;

// The card's serial as the items give it, for the authenticated read (1 to 8 characters).
std::string Items(const char* lecteur, uint16_t type)
{
    NoltResultatItem* resultats = nullptr;
    int handle = 0;
    std::string serie = "1";
    const int code = NOLT_InfosCarte(lecteur, type, kItems, &resultats, &handle);
    AttenduZero("NOLT_InfosCarte", code);
    if (code == 0 && resultats != nullptr) {
        Lit(resultats, kNombreItems * sizeof *resultats);
        for (size_t i = 0; i < kNombreItems; ++i) {
            WALK_REQUIRE(resultats[i].restant == kNombreItems - i);
            Lit(resultats[i].donnees, resultats[i].longueur);
        }
        const NoltResultatItem& item = resultats[4];
        if (item.code == 0 && item.donnees != nullptr && item.longueur > 1) {
            const size_t longueur = std::min<size_t>(item.longueur - 1, 8);
            serie.assign(static_cast<const char*>(item.donnees), longueur);
        }
    }
    if (handle != 0) NOLT_LibererRessource(handle);
    return serie;
}

// A CPS read's data over its size; the record's situation and couple blocks over their counts.
void LitCps(uint8_t format, const void* donnees, int taille)
{
    WALK_REQUIRE(donnees != nullptr && taille > 0);
    Lit(donnees, static_cast<size_t>(taille));
    if (format != 0) return;
    WALK_REQUIRE(taille == kTailleDonneesCPS);
    const auto* d = static_cast<const DonneesCPS*>(donnees);
    Lit(d->sitExe, d->nbSitExe * sizeof *d->sitExe);
    Lit(d->sitFact, d->nbSitFact * sizeof *d->sitFact);
    Lit(d->couples, d->nbCouples * sizeof *d->couples);
}

void Nolt(const Partie& partie)
{
    const Options& options = partie.options;
    const int demarrage = NOLT_Init(nullptr);
    AttenduZero("NOLT_Init", demarrage);
    if ((demarrage & 0xFF00) == 0xA000) return;
    char numero[32] = {};
    uint8_t etat = 0;
    NOLT_ControlePresenceCarteCPS(kLecteurCps, numero, &etat);
    Items(kLecteurCps, 2);
    void* donnees = nullptr;
    int taille = 0, handle = 0;
    const char* pin = partie.pin.c_str();
    // With the situation couples, the PIN is presented through the PKCS#11 module first.
    const uint16_t couples = options.formeCourte ? 0 : 1;
    for (uint8_t format : {0, 1}) {
        handle = 0;
        const int code = NOLT_LireCPS(kLecteurCps, pin, format, couples, &donnees, &taille, &handle);
        if (options.bonPin) AttenduZero("NOLT_LireCPS", code);
        if (code == 0) LitCps(format, donnees, taille);
        if (handle != 0) NOLT_LibererRessource(handle);
    }
    uint16_t longueur = 0;
    uint8_t* certificat = nullptr;
    handle = 0;
    const int lu = NOLT_LireCertificatCPS(kLecteurCps, options.formeCourte ? 1 : 2, &longueur, &certificat, &handle);
    AttenduZero("NOLT_LireCertificatCPS", lu);
    if (lu == 0) Lit(certificat, longueur);
    if (handle != 0) NOLT_LibererRessource(handle);

    std::memset(numero, 0, sizeof numero);
    NOLT_ControlePresenceCarteOrvane(kLecteurOrvane, numero, &etat);
    const std::string serie = Items(kLecteurOrvane, 1);
    const uint8_t alea[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (uint8_t protege : {0, 1}) {
        handle = 0;
        donnees = nullptr;
        taille = 0;
        const int code = NOLT_LireOrvane(kLecteurOrvane, protege ? kLecteurCps : nullptr, protege ? pin : nullptr,
                                         options.formeCourte ? 1 : 0, protege, options.authentification, alea,
                                         serie.c_str(), &donnees, &taille, &handle);
        if (options.bonPin) AttenduZero("NOLT_LireOrvane", code);
        if (donnees != nullptr) Lit(donnees, static_cast<size_t>(taille));
        if (handle != 0) NOLT_LibererRessource(handle);
    }
    uint8_t* signature = nullptr;
    longueur = 0;
    handle = 0;
    const int code = NOLT_CalculerCryptogrammeOrvane(kLecteurOrvane, 256, "SIG-AMO", alea, sizeof alea, &signature,
                                                     &longueur, &handle);
    if (partie.Route(Famille::Orvane2)) AttenduZero("NOLT_CalculerCryptogrammeOrvane", code);
    if (code == 0) {
        WALK_REQUIRE(signature != nullptr);
        Lit(signature, longueur);
    }
    if (handle != 0) NOLT_LibererRessource(handle);
    NOLT_Terminer();
    WALK_REQUIRE(NoltNombreHandles() == 0);
}

int Premier(const char* const*, int)
{
    return 0;
}
int Silence(int, const char*, const char*)
{
    return 0;
}

void Jeton(const Partie& partie)
{
    LibKarvoContext* contexte = nullptr;
    const int demarrage = LIBKARVO_Init(&contexte, 0, Premier, Premier, Silence, nullptr);
    AttenduZero("LIBKARVO_Init", demarrage);
    if (demarrage != 0) return;
    if (partie.options.formeCourte) LIBKARVO_SetMaskProperty(contexte, 1);
    const int selection = LIBKARVO_SelectCpsEtOrvane(contexte);
    AttenduZero("LIBKARVO_SelectCpsEtOrvane", selection);
    if (selection == 0) {
        const char* texte = nullptr;
        if (LIBKARVO_GetSelectedCpsIdentity(contexte, &texte) == 0) LitTexte(texte);
        texte = nullptr;
        if (LIBKARVO_GetSelectedOrvaneNir(contexte, &texte) == 0) LitTexte(texte);
        const uint8_t* certificat = nullptr;
        uint16_t longueur = 0;
        if (LIBKARVO_CertificatCps(contexte, &certificat, &longueur) == 0) Lit(certificat, longueur);
        const char* jeton = nullptr;
        int code = LIBKARVO_Jeton(contexte, "0102030405060708090A0B0C0D0E0F10", &jeton);
        AttenduZero("LIBKARVO_Jeton", code);
        if (code == 0) {
            WALK_REQUIRE(jeton != nullptr && std::strlen(jeton) < 8000);
            LitTexte(jeton);
        }
        jeton = nullptr;
        code = LIBKARVO_JetonReduit(contexte, &jeton);
        AttenduZero("LIBKARVO_JetonReduit", code);
        if (code == 0) {
            WALK_REQUIRE(jeton != nullptr && std::strlen(jeton) < 8000);
            LitTexte(jeton);
        }
    }
    LIBKARVO_Terminer(&contexte);
    WALK_REQUIRE(NoltNombreHandles() == 0);
}

} // namespace

int Play(const uint8_t* data, size_t size)
{
    g_manque.clear();
    if (size < 2) return 0;
    static const ScopedPcscApi installe(fakepcsc::Api());
    const Environnement& env = Env();
    env.Vide();
    fakepcsc::Reset();
    fakepcsc::SetStrict(false);
    FinBrimsel();

    const Scenario& scenario = kScenarios[data[0] % std::size(kScenarios)];
    Partie partie{LitOptions(data[1]), kMauvaisPin, scenario.famille};
    // The PKCS#11 module as the CPS's configuration sets it up; no slot without a CPS.
    if (scenario.cps != nullptr) {
        const ConfigurationPkcs11& pkcs11 = Pkcs11Pour(scenario.cps);
        std::string raison;
        WALK_REQUIRE(sim::pkcs11::LoadConfiguration(pkcs11.texte, raison));
        if (partie.options.bonPin) partie.pin = pkcs11.pin;
    } else {
        sim::pkcs11::Reset();
    }
    const Defauts defauts(data + 2, size - 2);
    const bool deuxCartes = scenario.cps != nullptr && scenario.orvane != nullptr;
    if (scenario.cps != nullptr) {
        fakepcsc::AddReader(kLecteurCps);
        Inserer(kLecteurCps, scenario.cps, !deuxCartes || partie.options.defautsSurCps ? &defauts : nullptr);
    }
    if (scenario.orvane != nullptr) {
        fakepcsc::AddReader(kLecteurOrvane);
        Inserer(kLecteurOrvane, scenario.orvane, !deuxCartes || !partie.options.defautsSurCps ? &defauts : nullptr);
    }

    switch (scenario.chemin) {
    case Chemin::Fonctions: Fonctions(scenario.cps != nullptr ? kLecteurCps : kLecteurOrvane, partie); break;
    case Chemin::Nolt: Nolt(partie); break;
    case Chemin::Jeton: Jeton(partie); break;
    }

    // Whatever the cards answered, the end leaves no card handle or context behind, and
    // the PKCS#11 module was used as its interface asks.
    FinBrimsel();
    WALK_REQUIRE(fakepcsc::OpenHandles() == 0);
    WALK_REQUIRE(fakepcsc::OpenContexts() == 0);
    WALK_REQUIRE(sim::pkcs11::Problems().empty());
    WALK_REQUIRE(!sim::pkcs11::Initialised());
    fakepcsc::Reset();
    return 0;
}

std::size_t NombreScenarios()
{
    return std::size(kScenarios);
}

bool FinAttendue(std::uint8_t scenario)
{
    return scenario < std::size(kScenarios) && kScenarios[scenario].complet;
}

const std::string& Manque()
{
    return g_manque;
}

} // namespace card_walk
