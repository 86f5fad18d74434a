#include "tests/cardaccess/card_fuzz/card_walk.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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
#include "platform/clock.h"
#include "tests/sim/card_simulator.h"
#include "tests/sim/pcsc/fake_pcsc.h"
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
constexpr uint8_t kPin[4] = {'1', '2', '3', '4'};
constexpr uint8_t kMauvaisPin[4] = {'0', '0', '0', '0'};
constexpr size_t kTailleEnregistrement = 5;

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

struct Scenario {
    Chemin chemin;
    const char* cps;    // card image in the CPS reader, or null
    const char* orvane; // card image in the Orvane reader, or null
};

constexpr Scenario kScenarios[] = {
    {Chemin::Fonctions, "cps-r.card", nullptr},
    {Chemin::Fonctions, "cps-t.card", nullptr},
    {Chemin::Fonctions, "cps-expired.card", nullptr},
    {Chemin::Fonctions, nullptr, "orvane1.card"},
    {Chemin::Fonctions, nullptr, "orvane1-invalidated.card"},
    {Chemin::Fonctions, nullptr, "orvane1-blank.card"},
    {Chemin::Fonctions, nullptr, "orvane2-r.card"},
    {Chemin::Fonctions, nullptr, "orvane2-t.card"},
    {Chemin::Fonctions, nullptr, "unknown.card"},
    {Chemin::Fonctions, nullptr, "mute.card"},
    {Chemin::Nolt, "cps-r.card", "orvane1.card"},
    {Chemin::Nolt, "cps-t.card", "orvane2-t.card"},
    {Chemin::Nolt, "cps-expired.card", "orvane2-r.card"},
    {Chemin::Jeton, "cps-r.card", "orvane2-r.card"},
    {Chemin::Jeton, "cps-r.card", "orvane1.card"},
    {Chemin::Jeton, "cps-t.card", "orvane2-t.card"},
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

    Environnement()
    {
        char modele[] = "/tmp/card_walk.XXXXXX";
        const char* dossier = mkdtemp(modele);
        WALK_REQUIRE(dossier != nullptr);
        racine = dossier;
        donnees = racine + "/data";
        // Every folder the libraries read or write is ours.
        for (const char* nom :
             {"HOME", "LOCALAPPDATA", "ALLUSERSPROFILE", "PUBLIC", "USERPROFILE", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            setenv(nom, donnees.c_str(), 1);
        const std::string reglages = racine + "/settings.ini";
        std::ofstream(reglages) << "[brimsel]\nroots_file=" << sim::PkiFile(sim::kRootsFile) << "\n";
        setenv("CORDALIS_SETTINGS", reglages.c_str(), 1);
        // The retry delays of the libraries are not waited for.
        platform::SetSleepForTests([](unsigned) {});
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
};

const Environnement& Env()
{
    static const Environnement environnement;
    return environnement;
}

void Inserer(const char* lecteur, const char* image, const Defauts* defauts)
{
    std::unique_ptr<sim::CardSimulator> carte = sim::LoadCard(std::string(CARDSIM_FIXTURE_DIR) + "/" + image);
    if (defauts != nullptr) carte = std::make_unique<CarteFaussee>(std::move(carte), *defauts);
    fakepcsc::InsertCard(lecteur, std::move(carte));
}

// ----- the card access functions -----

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
    if (code == BRIM_OK) WALK_REQUIRE(e.longueurSortie <= e.capaciteSortie);
}

void ParcoursZones(uint16_t num, const Options& options)
{
    uint8_t sortie[512];
    for (uint16_t mode = 0; mode <= 2; ++mode) {
        EnregistrementZoneV1 e = Enregistrement(sortie, sizeof sortie, options.decodage);
        CodeRetourBrimsel code = V1_Premiere(num, mode, &e);
        for (int n = 0; n < 48 && code == BRIM_OK; ++n) {
            EnregistrementZoneV1 lu = e;
            lu.longueurSortie = 0;
            VerifieEnregistrement(V1_Lecture(num, &lu), lu);
            code = V1_Suivante(num, mode, &e);
        }
    }
}

void FonctionsCps(uint16_t num, const Options& options)
{
    uint8_t acces = 0;
    CPS_ControleAccess(num, &acces);
    const uint8_t* pin = options.bonPin ? kPin : kMauvaisPin;
    CPS_Code(num, 1, 4, pin);
    CPS_ChargementCache(num, options.formeCourte ? 0 : 1, 4, pin);
    IdentPS ident{};
    CPS_Lecture_IdentPS(num, &ident);
    InfoCarte info{};
    CPS_Lecture_InfoCarte(num, &info);
    uint16_t nombre = 0;
    SitExe* exercices = nullptr;
    if (CPS_Lecture_SitExe(num, &nombre, &exercices) == BRIM_OK) WALK_REQUIRE((nombre == 0) == (exercices == nullptr));
    free(exercices);
    SitFact* factures = nullptr;
    nombre = 0;
    if (CPS_Lecture_SitFact(num, &nombre, &factures) == BRIM_OK) WALK_REQUIRE((nombre == 0) == (factures == nullptr));
    free(factures);
    uint8_t etat = 0;
    CPS_ControleCache(num, &etat);
}

void FonctionsOrvane1(uint16_t num, const Options& options)
{
    uint32_t appli = 0;
    uint8_t drapeaux[6];
    SCOT_NumAppli(num, &appli, drapeaux);
    uint16_t version = 0;
    SCOT_VersMasque(num, &version);
    uint8_t etat = 0;
    SCOT_Cache(num, options.formeCourte ? 1 : 2, &etat);
    SCOT_ControleCache(num, &etat);
    uint8_t octets[256];
    SCOT_Lecture(num, 0x0200, sizeof octets, octets);
    const uint8_t defi[6] = {1, 2, 3, 4, 5, 6};
    SCOT_Certificat(num, defi, 0x0102);
    uint8_t resultat[8];
    SCOT_Resultat(num, resultat);
    uint8_t donnees[16] = {};
    uint8_t signature[8], nombre = 0;
    if (V1_Signature(num, donnees, sizeof donnees, signature, &nombre) == BRIM_OK) WALK_REQUIRE(nombre <= 8);
}

void FonctionsOrvane2(uint16_t num, const Options& options)
{
    uint8_t serie[8];
    CV2_NumSerieLogique(num, serie);
    const uint8_t defi1[8] = {1, 2, 3, 4, 5, 6, 7, 8}, defi2[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    if (options.authentification != 0) V2_AuthentificationOffline(num, defi1, defi2);
    uint16_t etat = 0;
    V2_ControleCacheEFOrvane1(num, &etat);
    V2_MemFichierEFOrvane1(num);
    uint32_t appli = 0;
    V2_NumAppliEFOrvane1(num, &appli);
    uint8_t cle[256];
    uint16_t longueur = sizeof cle;
    if (V2_LectureCleMere(num, "SIG-AMO", cle, &longueur) == BRIM_OK) WALK_REQUIRE(longueur <= sizeof cle);
    uint8_t cryptogramme[256];
    longueur = sizeof cryptogramme;
    if (V2_CalculerCryptogramme(num, 256, "SIG-AMO", defi1, sizeof defi1, cryptogramme, &longueur) == BRIM_OK)
        WALK_REQUIRE(longueur <= sizeof cryptogramme);
}

void Fonctions(const char* lecteur, const Options& options)
{
    uint16_t num = 0;
    if (L_Init(lecteur, 0, 0, 0, &num) != BRIM_OK) return;
    uint8_t atr[32];
    uint16_t longueurAtr = sizeof atr;
    L_On(num, atr, &longueurAtr);
    uint8_t etat[4];
    C_Mst(num, etat, nullptr);
    M_Mst(num, nullptr);
    char serie[64];
    // Format 0: a 21-byte text; format 1: 4 bytes; nothing written past them.
    for (const size_t taille : {size_t{21}, size_t{4}}) {
        std::memset(serie, 0x5A, sizeof serie);
        const CodeRetourBrimsel code = C_NumSerie(num, reinterpret_cast<uint8_t*>(serie), taille == 21 ? 0 : 1);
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

    FonctionsCps(num, options);
    FonctionsOrvane1(num, options);
    FonctionsOrvane2(num, options);
    ParcoursZones(num, options);
    // The start again, over what the first one kept.
    C_Mst(num, etat, nullptr);
    M_Off(num);
}

// ----- the card-management reads and the token -----

const NoltDemandeItem kItems[] = {{"TYPE_CARTE", nullptr},     {"NATURE_CARTE", nullptr}, {"ATR", nullptr},
                                  {"NUM_ENCAR", nullptr},      {"NUM_SERIE", nullptr},    {"NUM_APPLI", nullptr},
                                  {"NOM_CLE_MERE", "SIG-AMO"}, {nullptr, nullptr}};

// The card's serial as the items give it, for the authenticated read (1 to 8 characters).
std::string Items(const char* lecteur, uint16_t type)
{
    NoltResultatItem* resultats = nullptr;
    int handle = 0;
    std::string serie = "1";
    if (NOLT_InfosCarte(lecteur, type, kItems, &resultats, &handle) == 0 && resultats != nullptr) {
        const NoltResultatItem& item = resultats[4];
        if (item.code == 0 && item.donnees != nullptr && item.longueur > 1) {
            const size_t longueur = std::min<size_t>(item.longueur - 1, 8);
            serie.assign(static_cast<const char*>(item.donnees), longueur);
        }
    }
    if (handle != 0) NOLT_LibererRessource(handle);
    return serie;
}

void Nolt(const Options& options)
{
    if ((NOLT_Init(nullptr) & 0xFF00) == 0xA000) return;
    char numero[32] = {};
    uint8_t etat = 0;
    NOLT_ControlePresenceCarteCPS(kLecteurCps, numero, &etat);
    Items(kLecteurCps, 2);
    void* donnees = nullptr;
    int taille = 0, handle = 0;
    const char* pin = options.bonPin ? "1234" : "0000";
    for (uint8_t format : {0, 1}) {
        handle = 0;
        if (NOLT_LireCPS(kLecteurCps, pin, format, options.formeCourte ? 0 : 1, &donnees, &taille, &handle) == 0)
            WALK_REQUIRE(donnees != nullptr && taille > 0);
        if (handle != 0) NOLT_LibererRessource(handle);
    }

    std::memset(numero, 0, sizeof numero);
    NOLT_ControlePresenceCarteOrvane(kLecteurOrvane, numero, &etat);
    const std::string serie = Items(kLecteurOrvane, 1);
    const uint8_t alea[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (uint8_t protege : {0, 1}) {
        handle = 0;
        donnees = nullptr;
        taille = 0;
        NOLT_LireOrvane(kLecteurOrvane, protege ? kLecteurCps : nullptr, protege ? pin : nullptr,
                        options.formeCourte ? 1 : 0, protege, options.authentification, alea, serie.c_str(), &donnees,
                        &taille, &handle);
        if (handle != 0) NOLT_LibererRessource(handle);
    }
    uint8_t* signature = nullptr;
    uint16_t longueur = 0;
    handle = 0;
    if (NOLT_CalculerCryptogrammeOrvane(kLecteurOrvane, 256, "SIG-AMO", alea, sizeof alea, &signature, &longueur,
                                        &handle) == 0)
        WALK_REQUIRE(signature != nullptr);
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

void Jeton(const Options& options)
{
    LibKarvoContext* contexte = nullptr;
    if (LIBKARVO_Init(&contexte, 0, Premier, Premier, Silence, nullptr) != 0) return;
    if (options.formeCourte) LIBKARVO_SetMaskProperty(contexte, 1);
    if (LIBKARVO_SelectCpsEtOrvane(contexte) == 0) {
        const char* jeton = nullptr;
        if (LIBKARVO_Jeton(contexte, "0102030405060708090A0B0C0D0E0F10", &jeton) == 0)
            WALK_REQUIRE(jeton != nullptr && std::strlen(jeton) < 8000);
        jeton = nullptr;
        if (LIBKARVO_JetonReduit(contexte, &jeton) == 0) WALK_REQUIRE(jeton != nullptr && std::strlen(jeton) < 8000);
    }
    LIBKARVO_Terminer(&contexte);
    WALK_REQUIRE(NoltNombreHandles() == 0);
}

} // namespace

int Play(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    static const ScopedPcscApi installe(fakepcsc::Api());
    const Environnement& env = Env();
    env.Vide();
    fakepcsc::Reset();
    fakepcsc::SetStrict(false);
    FinBrimsel();

    const Scenario& scenario = kScenarios[data[0] % std::size(kScenarios)];
    const Options options = LitOptions(data[1]);
    const Defauts defauts(data + 2, size - 2);
    const bool deuxCartes = scenario.cps != nullptr && scenario.orvane != nullptr;
    if (scenario.cps != nullptr) {
        fakepcsc::AddReader(kLecteurCps);
        Inserer(kLecteurCps, scenario.cps, !deuxCartes || options.defautsSurCps ? &defauts : nullptr);
    }
    if (scenario.orvane != nullptr) {
        fakepcsc::AddReader(kLecteurOrvane);
        Inserer(kLecteurOrvane, scenario.orvane, !deuxCartes || !options.defautsSurCps ? &defauts : nullptr);
    }

    switch (scenario.chemin) {
    case Chemin::Fonctions: Fonctions(scenario.cps != nullptr ? kLecteurCps : kLecteurOrvane, options); break;
    case Chemin::Nolt: Nolt(options); break;
    case Chemin::Jeton: Jeton(options); break;
    }

    // Whatever the cards answered, the end leaves no card handle or context behind.
    FinBrimsel();
    WALK_REQUIRE(fakepcsc::OpenHandles() == 0);
    WALK_REQUIRE(fakepcsc::OpenContexts() == 0);
    fakepcsc::Reset();
    return 0;
}

} // namespace card_walk
