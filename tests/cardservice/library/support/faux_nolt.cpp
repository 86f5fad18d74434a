/*
 * Replaces the card-management call table with scripted fakes for tests. Installer resets the
 * shared Script and the handle map and installs kAppels, while Desinstaller removes the table
 * again. Tests fill fields of S() before calling the code under test, and each fake entry point
 * records its arguments into the same Script and answers from the scripted fields. Every data
 * block handed out is owned by the handles map under a fresh handle number until LibererRessource
 * erases it, and handlesOuverts counts the handles still outstanding so a test can require that
 * all were released.
 */
#include "tests/cardservice/library/support/faux_nolt.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "cardservice/nolt/api/nolt_api.h"
#include "cardservice/nolt/cps_data/donnees_cps.h"
#include "cardservice/nolt/orvane/infos_carte.h"
#include "cardservice/nolt/orvane_data/donnees_carte_orvane.h"

namespace libtest {

namespace {

// Single state shared by every fake entry point and by the tests through S(); Installer replaces
// it wholesale.
Script script;
// Owners of the data handed out, keyed by handle number; a shared_ptr<void> still runs the deleter
// of the type it was made from, so arrays and pairs are freed correctly on erase.
std::map<int, std::shared_ptr<void>> handles;
// Installer does not reset this counter, so handle numbers keep growing across tests and a stale
// handle from an earlier test is never reused.
int prochainHandle = 1;

// Zero-fills the fixed field first, then copies at most N-1 bytes, so the field always ends with a
// NUL and a text too long for it is cut instead of overflowing.
template <std::size_t N>
void Copier(char (&champ)[N], const std::string& texte)
{
    std::memset(champ, 0, N);
    std::memcpy(champ, texte.data(), std::min(texte.size(), N - 1));
}

// Each block kept here counts as one open handle until LibererRessource erases that number.
int Garder(std::shared_ptr<void> donnees)
{
    const int numero = prochainHandle++;
    handles[numero] = std::move(donnees);
    ++script.handlesOuverts;
    return numero;
}

// Parameters are recorded before any check, so even a refused call shows up in parametresInit. A
// second Init while started returns 0xA00E without consuming the queue. Otherwise the next
// scripted code is taken front first (0 when the queue is empty), and 0 or any code from 0xA200 to
// 0xA2FF marks the layer as started.
int Init(const NoltParamInit* params)
{
    std::vector<std::pair<std::string, std::string>> recus;
    for (int i = 0; params != nullptr && i < params->nombre; ++i)
        recus.emplace_back(params->parametres[i].nom, params->parametres[i].valeur);
    script.parametresInit.push_back(recus);
    if (script.demarre) return 0xA00E;
    int code = 0;
    if (!script.init.empty()) {
        code = script.init.front();
        script.init.pop_front();
    }
    if (code == 0 || (code >= 0xA200 && code <= 0xA2FF)) script.demarre = true;
    return code;
}

int Terminer()
{
    ++script.terminer;
    script.demarre = false;
    return 0;
}

// Serves a two-call protocol: a null list only reports the reader count, and a second call copies
// at most the capacity passed in *nombre, then reports the full current count. A scripted failure
// sets the count to nombreSiEchec and returns codeListe before either path.
int ListeLecteurs(InfosLecteur* liste, std::uint16_t* nombre)
{
    ++script.appelsListe;
    if (script.codeListe != 0) {
        *nombre = static_cast<std::uint16_t>(script.nombreSiEchec);
        return script.codeListe;
    }
    if (liste == nullptr) {
        *nombre = static_cast<std::uint16_t>(script.lecteurs.size());
        return 0;
    }
    script.capaciteRecue = *nombre;
    const std::size_t n = std::min<std::size_t>(*nombre, script.lecteurs.size());
    for (std::size_t i = 0; i < n; ++i) liste[i] = script.lecteurs[i];
    *nombre = static_cast<std::uint16_t>(script.lecteurs.size()); // as many as there are now
    return 0;
}

// A reader with no scripted CPS entry answers 0xA011; otherwise the scripted presence code is
// returned unchanged.
int PresenceCps(const char* ressource, char*, std::uint8_t* etat)
{
    const auto it = script.cps.find(ressource);
    *etat = 0;
    return it == script.cps.end() ? 0xA011 : it->second.presence;
}

int PresenceOrvane(const char* ressource, char*, std::uint8_t* etat)
{
    const auto it = script.orvane.find(ressource);
    *etat = 0;
    return it == script.orvane.end() ? 0xA011 : it->second.presence;
}

// Accepts only a request of exactly one item named NUM_SERIE followed by a null-named entry, else
// 0xA131. With sansReponse the call code returns with no result block and handle 0. Otherwise one
// item carries the serial text with its NUL, so a serial "1234" gives longueur 5, and carries
// codeItem as its own code, while infos is the call's code.
int InfosCarte(const char* ressource, std::uint16_t, const NoltDemandeItem* demandes, NoltResultatItem** resultats,
               int* handle)
{
    const OrvaneScriptee& carte = script.orvane.at(ressource);
    if (std::strcmp(demandes[0].nom, "NUM_SERIE") != 0 || demandes[1].nom != nullptr) return 0xA131;
    *resultats = nullptr;
    *handle = 0;
    if (carte.sansReponse) return carte.infos;
    auto bloc = std::shared_ptr<NoltResultatItem>(new NoltResultatItem[1](), [](NoltResultatItem* p) { delete[] p; });
    auto texte = std::make_shared<std::string>(carte.numSerie);
    bloc.get()[0].restant = 1;
    bloc.get()[0].code = static_cast<std::uint16_t>(carte.codeItem);
    bloc.get()[0].donnees = texte->data();
    bloc.get()[0].longueur = static_cast<std::uint32_t>(texte->size() + 1);
    *resultats = bloc.get();
    *handle = Garder(std::shared_ptr<void>(new std::pair(bloc, texte)));
    return carte.infos;
}

// at() throws for a reader that has no scripted CPS entry. When EchecNolt holds for the scripted
// read code, a handle is still given out, so the caller must free it even on failure.
int LireCPS(const char* ressource, const char*, std::uint8_t, std::uint16_t, void** donnees, int* taille, int* handle)
{
    const CpsScriptee& carte = script.cps.at(ressource);
    *donnees = nullptr;
    *handle = 0;
    if (EchecNolt(carte.lecture)) {
        *handle = Garder(std::make_shared<int>(0)); // a failed read still hands a handle to free
        return carte.lecture;
    }
    auto cps = std::make_shared<DonneesCPS>();
    Copier(cps->infoCarte.finValidite, carte.finValidite);
    Copier(cps->infoCarte.secondeMiseAJour, carte.secondeMiseAJour);
    Copier(cps->identPS.idNational, carte.idNational);
    Copier(cps->identPS.donneeE685, carte.nom);
    Copier(cps->identPS.prenoms[0], carte.prenom);
    *donnees = cps.get();
    *taille = kTailleDonneesCPS;
    *handle = Garder(cps);
    return carte.lecture;
}

// Every call records its reader before any check. Only certificate type 2 is served; the error
// paths return with handle 0, so nothing needs freeing.
int LireCertificatCPS(const char* ressource, std::uint8_t type, std::uint16_t* taille, std::uint8_t** certificat,
                      int* handle)
{
    script.certificatsLus.push_back(ressource);
    *handle = 0;
    if (type != 2) return 0xA114;
    if (script.codeCertificat != 0) return script.codeCertificat;
    auto copie = std::make_shared<std::vector<std::uint8_t>>(script.certificat);
    *certificat = copie->data();
    *taille = static_cast<std::uint16_t>(copie->size());
    *handle = Garder(copie);
    return 0;
}

// The item's code comes from codesConfig (0 when absent). A name missing from config leaves
// donnees null and longueur 0 in the value-initialized block, and configSansResultat returns 0
// with no block at all.
int LireConfig(const char* const* items, NoltResultatItem** resultats, int* handle)
{
    ++script.appelsConfig;
    *resultats = nullptr;
    *handle = 0;
    if (script.codeConfig != 0) return script.codeConfig;
    if (script.configSansResultat) return 0;
    auto bloc = std::shared_ptr<NoltResultatItem>(new NoltResultatItem[1](), [](NoltResultatItem* p) { delete[] p; });
    const auto valeur = script.config.find(items[0]);
    auto texte = std::make_shared<std::string>(valeur != script.config.end() ? valeur->second : "");
    bloc.get()[0].restant = 1;
    const auto code = script.codesConfig.find(items[0]);
    bloc.get()[0].code = code != script.codesConfig.end() ? code->second : 0;
    if (valeur != script.config.end()) {
        bloc.get()[0].donnees = texte->data();
        bloc.get()[0].longueur = static_cast<std::uint32_t>(texte->size() + 1);
    }
    *resultats = bloc.get();
    *handle = Garder(std::shared_ptr<void>(new std::pair(bloc, texte)));
    return 0;
}

// Each read is recorded as reader|serial|the 8 bytes of alea taken as text. A failing read code
// returns with no data and handle 0.
int LireOrvane(const char* ressourceOrvane, const char*, const char*, std::uint8_t, std::uint8_t, std::uint8_t,
               const std::uint8_t* alea, const char* numSerie, void** donnees, int* taille, int* handle)
{
    const OrvaneScriptee& carte = script.orvane.at(ressourceOrvane);
    script.lecturesOrvane.push_back(std::string(ressourceOrvane) + "|" + numSerie + "|" +
                                    std::string(reinterpret_cast<const char*>(alea), 8));
    *donnees = nullptr;
    *handle = 0;
    if (EchecNolt(carte.lecture)) return carte.lecture;
    auto lue = std::make_shared<DonneesCarteOrvane>();
    Copier(lue->nir, carte.nir);
    lue->nbBeneficiaires = 1;
    Copier(lue->beneficiaires[0].nom, carte.nom);
    Copier(lue->beneficiaires[0].prenom, carte.prenom);
    *donnees = lue.get();
    *taille = static_cast<int>(kTaillePartieCarteOrvane + kTailleBeneficiaire);
    *handle = Garder(lue);
    return carte.lecture;
}

// The input bytes are recorded as upper-case hex, two digits per byte (0x0A becomes "0A"),
// together with the reader, key number and key name (empty when null).
int CalculerCryptogramme(const char* ressource, std::uint16_t numeroCle, const char* nomCle,
                         const std::uint8_t* donnees, std::uint16_t longueur, std::uint8_t** signature,
                         std::uint16_t* longueurSignature, int* handle)
{
    std::string hex;
    static const char kChiffres[] = "0123456789ABCDEF";
    for (std::uint16_t i = 0; i < longueur; ++i) {
        hex += kChiffres[donnees[i] >> 4];
        hex += kChiffres[donnees[i] & 0x0F];
    }
    script.signatures.push_back(std::string(ressource) + "|" + std::to_string(numeroCle) + "|" +
                                (nomCle != nullptr ? nomCle : "") + "|" + hex);
    *handle = 0;
    if (script.codeSignature != 0) return script.codeSignature;
    auto copie = std::make_shared<std::vector<std::uint8_t>>(script.signature);
    *signature = copie->data();
    *longueurSignature = static_cast<std::uint16_t>(copie->size());
    *handle = Garder(copie);
    return 0;
}

// Freeing an unknown or already freed handle answers 0xA025 and leaves the open-handle count
// unchanged.
int LibererRessource(int handle)
{
    if (handles.erase(handle) == 0) return 0xA025;
    --script.handlesOuverts;
    return 0;
}

// Positional initialization: the entries must stay in the field order of NoltAppels.
const NoltAppels kAppels{
    Init,    Terminer,          ListeLecteurs, PresenceCps, PresenceOrvane,       InfosCarte,
    LireCPS, LireCertificatCPS, LireConfig,    LireOrvane,  CalculerCryptogramme, LibererRessource};

} // namespace

Script& S()
{
    return script;
}

void Installer()
{
    // A fresh Script also clears every recording and counter left by the previous test.
    script = Script{};
    handles.clear();
    InstallerNoltPourTests(&kAppels);
}

void Desinstaller()
{
    // The table is removed before the blocks are dropped, so no fake call can hand out a pointer
    // into freed data afterwards.
    InstallerNoltPourTests(nullptr);
    handles.clear();
}

// The name goes through Copier, so one longer than the field is cut and stays NUL-terminated.
InfosLecteur Lecteur(const std::string& nom, std::uint16_t typeCarte)
{
    InfosLecteur lecteur{};
    Copier(lecteur.nom, nom);
    lecteur.type_carte = typeCarte;
    return lecteur;
}

} // namespace libtest
