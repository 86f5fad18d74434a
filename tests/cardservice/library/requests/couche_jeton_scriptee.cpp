/*
 * Implements the scripted card-management layer behind the table AppelsScriptes returns. Each call
 * records its arguments in the current CoucheScriptee and answers with the code scripted for its
 * step. On success it opens a numbered handle whose data blocks live in file-level maps until
 * Liberer erases them. NouvelleCouche must run before any call, because Couche() dereferences the
 * pointer it sets, and it also empties the data maps. Texte, Mot, MotLong and Erreur build the
 * item answers that CartesParDefaut and the tests place in the item maps.
 */
#include "tests/cardservice/library/requests/couche_jeton_scriptee.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "cardservice/nolt/orvane/infos_carte.h"

namespace jetontest {

namespace {

// Owned here and replaced by NouvelleCouche; Couche() dereferences it without a check.
std::unique_ptr<CoucheScriptee> g_couche;

// Data blocks of the open handles (freed on release, as the layer does).
std::map<int, std::vector<std::uint8_t>> g_blocs;
// Result item arrays by handle number. InfosCarte hands out their data() pointer, which stays
// valid while the handle is open because a std::map never moves its values on insertion.
std::map<int, std::vector<NoltResultatItem>> g_items;

// Numbers rise from 1 and are never reused within a layer, so a stale release cannot free a newer
// handle. The step is kept so later calls can see which handles are still open.
int Ouvrir(Etape etape)
{
    const int numero = Couche().prochain++;
    Couche().ouverts[numero] = etape;
    return numero;
}

// Records the call before looking up its code, so failing calls appear in appels too; a step with
// no scripted code answers 0.
int Code(Etape etape)
{
    Couche().appels.push_back(etape);
    const auto trouve = Couche().codes.find(etape);
    return trouve == Couche().codes.end() ? 0 : trouve->second;
}

// The code a call that gives its data answers with it.
int CodeAvecDonnees(Etape etape)
{
    // Looked up only after the data and handle are set, so this code reaches the caller together
    // with them; no call is recorded here.
    const auto trouve = Couche().codesAvecDonnees.find(etape);
    return trouve == Couche().codesAvecDonnees.end() ? 0 : trouve->second;
}

// Kind 2 is treated as the CPS and any other kind as the Orvane card. The request list ends at the
// first entry whose nom is null.
int InfosCarte(const char*, std::uint16_t type, const NoltDemandeItem* demandes, NoltResultatItem** resultats,
               int* handle)
{
    const Etape etape = type == 2 ? Etape::InfosCps : Etape::InfosOrvane;
    Couche().typesDemandes.push_back(type);
    std::vector<ItemScripte> scriptes;
    const auto& script = type == 2 ? Couche().itemsCps : Couche().itemsOrvane;
    for (const NoltDemandeItem* d = demandes; d->nom != nullptr; ++d) {
        // The key gains ":param" when a parameter is given, e.g. NOM_CLE_MERE with SIG-AMO gives
        // "NOM_CLE_MERE:SIG-AMO".
        const std::string cle = d->parametre ? std::string(d->nom) + ":" + d->parametre : d->nom;
        Couche().itemsDemandes.push_back(cle);
        const auto trouve = script.find(cle);
        // An item with no script answers 0xA124 with no value.
        scriptes.push_back(trouve == script.end() ? Erreur(0xA124) : trouve->second);
    }
    // Drops recordsEnMoins of that kind from the end of the answer, clamped to its size; e.g. 1
    // against the seven Orvane items of the full request leaves six.
    scriptes.resize(scriptes.size() - std::min(scriptes.size(), Couche().recordsEnMoins[type == 2 ? 2 : 1]));
    *resultats = nullptr;
    *handle = 0;
    // A scripted code fails the call with no handle opened and both outputs zeroed, so the caller
    // has nothing to release.
    if (const int code = Code(etape); code != 0) return code;
    const int numero = Ouvrir(etape);
    auto& items = g_items[numero];
    auto& blocs = g_blocs[numero];
    std::size_t total = 0;
    for (const auto& s : scriptes) total += s.valeur ? s.valeur->size() : 0;
    // One block holds all values back to back; the extra byte keeps it non-empty when no item has
    // a value.
    blocs.resize(total + 1);
    std::size_t position = 0;
    for (std::size_t i = 0; i < scriptes.size(); ++i) {
        // The first field counts down, so the last item carries 1; an item without a value keeps a
        // null pointer and length 0.
        NoltResultatItem item{static_cast<std::uint16_t>(scriptes.size() - i), nullptr, scriptes[i].code, 0};
        if (scriptes[i].valeur) {
            std::memcpy(blocs.data() + position, scriptes[i].valeur->data(), scriptes[i].valeur->size());
            item.donnees = blocs.data() + position;
            item.longueur = static_cast<std::uint32_t>(scriptes[i].valeur->size());
            position += scriptes[i].valeur->size();
        }
        items.push_back(item);
    }
    *resultats = items.empty() ? nullptr : items.data();
    *handle = numero;
    return CodeAvecDonnees(etape);
}

// Copies the scripted CPS structure into the handle's block but reports kTailleDonneesCPS as the
// size.
int LireCPS(const char*, const char*, std::uint8_t, std::uint16_t, void** donnees, int* taille, int* handle)
{
    *donnees = nullptr;
    *handle = 0;
    if (const int code = Code(Etape::LireCps); code != 0) return code;
    const int numero = Ouvrir(Etape::LireCps);
    auto& bloc = g_blocs[numero];
    bloc.resize(sizeof(DonneesCPS));
    std::memcpy(bloc.data(), &Couche().cps, sizeof(DonneesCPS));
    *donnees = bloc.data();
    *taille = kTailleDonneesCPS;
    *handle = numero;
    return CodeAvecDonnees(Etape::LireCps);
}

int LireOrvane(const char*, const char*, const char*, std::uint8_t, std::uint8_t, std::uint8_t,
               const std::uint8_t* alea, const char* numSerie, void** donnees, int* taille, int* handle)
{
    *donnees = nullptr;
    *handle = 0;
    // The arguments are recorded before the open-handle check, so even a refused read shows what
    // it received; aleaLu takes exactly 8 bytes.
    Couche().serieLue = numSerie;
    Couche().aleaLu.assign(alea, alea + 8);
    // Refuses while any earlier Orvane read handle is unreleased, and this refusal is not recorded
    // in appels.
    for (const auto& [numero, etape] : Couche().ouverts)
        if (etape == Etape::LireOrvane) return 0xA025; // the reader's read handle is still open
    if (const int code = Code(Etape::LireOrvane); code != 0) return code;
    const int numero = Ouvrir(Etape::LireOrvane);
    auto& bloc = g_blocs[numero];
    bloc.resize(sizeof(DonneesCarteOrvane));
    // The reported size is tailleCarte when set; otherwise it is the card part plus one block per
    // beneficiary, e.g. kTaillePartieCarteOrvane + 2 × kTailleBeneficiaire for the default card.
    std::memcpy(bloc.data(), &Couche().carte, sizeof(DonneesCarteOrvane));
    *donnees = bloc.data();
    *taille = Couche().tailleCarte != 0
                  ? Couche().tailleCarte
                  : static_cast<int>(kTaillePartieCarteOrvane + Couche().carte.nbBeneficiaires * kTailleBeneficiaire);
    *handle = numero;
    return CodeAvecDonnees(Etape::LireOrvane);
}

int Cryptogramme(const char*, std::uint16_t numeroCle, const char* nomCle, const std::uint8_t* donnees,
                 std::uint16_t longueur, std::uint8_t** signature, std::uint16_t* longueurSignature, int* handle)
{
    // The key number, name, data length and bytes are recorded before any scripted failure can end
    // the call.
    Couche().numeroCle = numeroCle;
    Couche().nomCle = nomCle;
    Couche().longueurDonneesCle = longueur;
    Couche().donneesCle.assign(donnees, donnees + longueur);
    *signature = nullptr;
    *handle = 0;
    if (const int code = Code(Etape::Cryptogramme); code != 0) return code;
    const int numero = Ouvrir(Etape::Cryptogramme);
    // The handle's block is a copy of the scripted cryptogram, so the signature pointer stays
    // valid until Liberer even if the test changes the script.
    g_blocs[numero] = Couche().cryptogramme;
    *signature = g_blocs[numero].data();
    *longueurSignature = static_cast<std::uint16_t>(Couche().cryptogramme.size());
    *handle = numero;
    return CodeAvecDonnees(Etape::Cryptogramme);
}

// Releasing a number that is not open counts in liberationsInconnues and answers 0xA025. Releasing
// a known one frees its blocks and items, so pointers handed out for it are no longer valid.
int Liberer(int numero)
{
    if (Couche().ouverts.erase(numero) == 0) {
        ++Couche().liberationsInconnues;
        return 0xA025;
    }
    g_blocs.erase(numero);
    g_items.erase(numero);
    return 0;
}

// Zero-fills the whole field, then copies at most taille-1 characters, so the text is always
// terminated and is cut if too long.
void Copier(char* cible, std::size_t taille, const std::string& texte)
{
    std::memset(cible, 0, taille);
    std::memcpy(cible, texte.data(), std::min(texte.size(), taille - 1));
}

} // namespace

// The terminator is part of the value, so Texte("") is a single zero byte.
ItemScripte Texte(const std::string& texte)
{
    std::vector<std::uint8_t> octets(texte.begin(), texte.end());
    octets.push_back(0);
    return {0, octets};
}

// Copied in host byte order.
ItemScripte Mot(std::uint16_t valeur)
{
    std::vector<std::uint8_t> octets(2);
    std::memcpy(octets.data(), &valeur, 2);
    return {0, octets};
}

// Copied in host byte order, 4 bytes.
ItemScripte MotLong(std::uint32_t valeur)
{
    std::vector<std::uint8_t> octets(4);
    std::memcpy(octets.data(), &valeur, 4);
    return {0, octets};
}

// A code with no value: the item carries no data.
ItemScripte Erreur(std::uint16_t code)
{
    return {code, std::nullopt};
}

// The defaults answer every item the full request asks for, with TYPE_CARTE 3 and each mother-key
// name echoing its own parameter.
void CoucheScriptee::CartesParDefaut()
{
    itemsCps = {{"NATURE_CARTE", Texte("R")}};
    itemsOrvane = {{"TYPE_CARTE", Mot(3)},
                   {"NATURE_CARTE", Texte("R")},
                   {"NUM_SERIE", Texte("00012345678")},
                   {"NUM_ENCAR", Mot(7)},
                   {"NUM_APPLI", MotLong(0x12)},
                   {"NOM_CLE_MERE:SIG-AMO", Texte("SIG-AMO")},
                   {"NOM_CLE_MERE:SIGAMO2", Texte("SIGAMO2")}};

    // Two beneficiaries, matching the two entries filled below; LireOrvane's default size counts
    // them.
    carte.nbBeneficiaires = 2;
    Copier(carte.nir, sizeof carte.nir, "1850512345678");
    Copier(carte.codeRegime, sizeof carte.codeRegime, "01");
    Copier(carte.caisseGestionnaire, sizeof carte.caisseGestionnaire, "751");
    Copier(carte.centreGestionnaire, sizeof carte.centreGestionnaire, "0001");
    Copier(carte.noSerie, sizeof carte.noSerie, "00012345678");
    Copier(carte.nomPatronymique, sizeof carte.nomPatronymique, "D'ARTAGNAN");
    const std::uint8_t interne[4] = {0x9A, 0xBC, 0x12, 0x34};
    std::memcpy(carte.noSerieInterne, interne, 4);
    carte.natureCarte = 'R';
    const char* prenoms[] = {"CHARLES", "ANNE"};
    for (int i = 0; i < 2; ++i) {
        DonneesBeneficiaire& b = carte.beneficiaires[i];
        // The second beneficiary is born a year after the first; rang is '1' then '2', qualite '0'
        // then '6'.
        b.dateNaissance = {12, 5, static_cast<std::uint16_t>(1985 + i)};
        b.rang[0] = static_cast<char>('1' + i);
        b.qualite[0] = i == 0 ? '0' : '6';
        Copier(b.prenom, sizeof b.prenom, prenoms[i]);
        Copier(b.nom, sizeof b.nom, "D'ARTAGNAN");
        // Only the first beneficiary's nirCertifie is filled.
        if (i == 0) Copier(b.nirCertifie, sizeof b.nirCertifie, "1850512345678");
    }

    cps.infoCarte = {};
    cps.identPS.typeIdNational[0] = '8';
    Copier(cps.identPS.idNational, sizeof cps.identPS.idNational, "99700593686");
    // 16 bytes, 0xA0 up to 0xAF, which the token shows as the certificate text.
    cryptogramme.assign(16, 0);
    for (std::size_t i = 0; i < cryptogramme.size(); ++i) cryptogramme[i] = static_cast<std::uint8_t>(0xA0 + i);
}

// Valid only after NouvelleCouche has run.
CoucheScriptee& Couche()
{
    return *g_couche;
}

// Clears the data maps before replacing the layer, so no block from an earlier test survives; the
// open handles and counters start empty with the new layer.
void NouvelleCouche()
{
    g_blocs.clear();
    g_items.clear();
    g_couche = std::make_unique<CoucheScriptee>();
    g_couche->CartesParDefaut();
}

// Built once; the same table serves every test, and its functions read whichever layer Couche()
// returns at call time.
const NoltAppels& AppelsScriptes()
{
    static const NoltAppels appels = [] {
        NoltAppels table{}; // the calls a token request never makes stay null
        table.InfosCarte = InfosCarte;
        table.LireCPS = LireCPS;
        table.LireOrvane = LireOrvane;
        table.CalculerCryptogrammeOrvane = Cryptogramme;
        table.LibererRessource = Liberer;
        return table;
    }();
    return appels;
}

} // namespace jetontest
