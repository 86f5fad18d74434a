/*
 * Asks the card-management layer for a fixed list of information items about the Orvane card or
 * the CPS, and copies each answer into InfosOrvaneJeton or a nature character. Each table row ties
 * an item request to the field it fills and to the rule that decides whether its own error ends
 * the request. LireInfosOrvane copies every error-free value before judging errors, because the
 * counting rules depend on the card type, which is one of those values. A PoigneeNolt holds the
 * layer's handle, so the handle is released on each return.
 */
#include "cardservice/library/requests/items_jeton.h"

#include <cstring>
#include <iterator>

#include "cardservice/library/context/libkarvo_code_tables.h"
#include "cardservice/nolt/orvane/infos_carte.h"

namespace {

// Card-type codes passed to InfosCarte: 1 for the Orvane card, 2 for the CPS.
constexpr std::uint16_t kCarteOrvane = 1;
constexpr std::uint16_t kCarteCps = 2;

// When an item's own error ends the request.
enum class Compte {
    Toujours,
    SiType2, // only for a generation-1 card of the second mask
    SiType3, // only for a generation-2 card
    Jamais,
};

enum class Champ { Type, Nature, NumSerie, NumEncarteur, NumApplication, CleSigAmo, CleSigAmo2 };

struct Item {
    NoltDemandeItem demande;
    Compte compte;
    Champ champ;
};

// The last two rows ask for the same item under different key names. An error on the first one
// counts only on a type-3 card; an error on the second never ends the request.
constexpr Item kItemsComplets[] = {
    {{"TYPE_CARTE", nullptr}, Compte::Toujours, Champ::Type},
    {{"NATURE_CARTE", nullptr}, Compte::Toujours, Champ::Nature},
    {{"NUM_SERIE", nullptr}, Compte::Toujours, Champ::NumSerie},
    {{"NUM_ENCAR", nullptr}, Compte::SiType2, Champ::NumEncarteur},
    {{"NUM_APPLI", nullptr}, Compte::Toujours, Champ::NumApplication},
    {{"NOM_CLE_MERE", kCleSigAmo}, Compte::SiType3, Champ::CleSigAmo},
    {{"NOM_CLE_MERE", kCleSigAmo2}, Compte::Jamais, Champ::CleSigAmo2},
};

constexpr Item kItemsReduits[] = {
    {{"TYPE_CARTE", nullptr}, Compte::Toujours, Champ::Type},
    {{"NUM_SERIE", nullptr}, Compte::Toujours, Champ::NumSerie},
    {{"NUM_ENCAR", nullptr}, Compte::SiType2, Champ::NumEncarteur},
    {{"NUM_APPLI", nullptr}, Compte::Toujours, Champ::NumApplication},
};

// A number item: exactly as many bytes as the value holds are expected; fewer refuse
// the answer, more are not read.
template <typename Nombre>
bool CopierNombre(const NoltResultatItem& item, Nombre& valeur)
{
    // A null value, or one shorter than the target, refuses the answer; e.g. a 1-byte answer for
    // the 2-byte card type returns false.
    if (item.donnees == nullptr || item.longueur < sizeof valeur) return false;
    std::memcpy(&valeur, item.donnees, sizeof valeur);
    return true;
}

// A text item: its length as the answer states it, refused when it does not fit.
bool CopierTexte(const NoltResultatItem& item, char (&texte)[kTailleTexteItem])
{
    // A missing value leaves the cleared text empty and is accepted.
    if (item.donnees == nullptr) return true;
    const std::size_t longueur = strnlen(static_cast<const char*>(item.donnees), item.longueur);
    // The length stops at the first zero or at the stated length; 100 characters or more leave no
    // room for the terminator.
    if (longueur >= sizeof texte) return false;
    std::memcpy(texte, item.donnees, longueur);
    texte[longueur] = '\0';
    return true;
}

bool CopierValeur(const NoltResultatItem& item, Champ champ, InfosOrvaneJeton& infos)
{
    switch (champ) {
    case Champ::Type: return CopierNombre(item, infos.typeCarte);
    case Champ::Nature:
        if (item.donnees == nullptr || item.longueur < 1) return false;
        infos.nature = *static_cast<const char*>(item.donnees);
        return true;
    case Champ::NumSerie: return CopierTexte(item, infos.numSerie);
    case Champ::NumEncarteur: return CopierNombre(item, infos.numEncarteur);
    case Champ::NumApplication: return CopierNombre(item, infos.numApplication);
    case Champ::CleSigAmo: return CopierTexte(item, infos.cleSigAmo);
    case Champ::CleSigAmo2: return CopierTexte(item, infos.cleSigAmo2);
    }
    // Reached only for a value outside the enum.
    return false;
}

bool Compte_(Compte compte, std::uint16_t typeCarte)
{
    switch (compte) {
    case Compte::Toujours: return true;
    case Compte::SiType2: return typeCarte == 2;
    case Compte::SiType3: return typeCarte == 3;
    case Compte::Jamais: return false;
    }
    return true;
}

// The records of a successful answer, when it holds one per request.
bool AssezDeRecords(const NoltResultatItem* resultats, std::size_t attendus)
{
    // A null answer fails, as does a first record whose restant field is below the number of items
    // asked; e.g. the full list needs restant of at least 7.
    return resultats != nullptr && resultats[0].restant >= attendus;
}

} // namespace

LibKarvoErrorCode LireInfosOrvane(const NoltAppels& appels, const char* ressource, DemandeOrvane demande,
                                  InfosOrvaneJeton& infos)
{
    const bool complete = demande == DemandeOrvane::Complete;
    const Item* items = complete ? kItemsComplets : kItemsReduits;
    const std::size_t nombre = complete ? std::size(kItemsComplets) : std::size(kItemsReduits);

    // Sized for the longer list plus one. The zero-initialised entry after the last item ends the
    // list handed to the layer; the reduced list simply leaves more zero entries.
    NoltDemandeItem demandes[std::size(kItemsComplets) + 1] = {};
    for (std::size_t i = 0; i < nombre; ++i) demandes[i] = items[i].demande;

    // Cleared, so that fields whose items come back with an error or without a value stay zero or
    // empty.
    infos = InfosOrvaneJeton{};
    NoltResultatItem* resultats = nullptr;
    // Declared before the call, so the handle the call writes is released on every return below.
    PoigneeNolt poignee(appels);
    const int code = appels.InfosCarte(ressource, kCarteOrvane, demandes, &resultats, poignee.Adresse());
    if (EchecNolt(code)) return ConvertirErreurNolt(code);
    // If the call returned a warning, too few records becomes the Orvane read error; if it
    // returned a plain 0, the result is the unknown error.
    if (!AssezDeRecords(resultats, nombre)) return code != 0 ? KARVO_ERR_LECTURE_ORVANE : KARVO_ERR_INCONNUE;

    // The card type decides which errors count: take the values first.
    for (std::size_t i = 0; i < nombre; ++i) {
        // Items with their own error are skipped here and judged in the next loop.
        if (resultats[i].code != 0) continue;
        if (!CopierValeur(resultats[i], items[i].champ, infos)) return KARVO_ERR_LECTURE_ORVANE;
    }
    int erreur = 0;
    for (std::size_t i = 0; i < nombre; ++i) {
        // A later counted error overwrites an earlier one, so the last counted error is returned.
        // For example, a NUM_ENCAR error counts on a type-2 card but not on a type-3 card.
        if (resultats[i].code != 0 && Compte_(items[i].compte, infos.typeCarte)) erreur = resultats[i].code;
    }
    return erreur == 0 ? KARVO_OK : ConvertirErreurNolt(erreur);
}

LibKarvoErrorCode LireNatureCps(const NoltAppels& appels, const char* ressource, char& nature)
{
    nature = '\0';
    // The null entry ends the list.
    const NoltDemandeItem demandes[] = {{"NATURE_CARTE", nullptr}, {nullptr, nullptr}};
    NoltResultatItem* resultats = nullptr;
    PoigneeNolt poignee(appels);
    const int code = appels.InfosCarte(ressource, kCarteCps, demandes, &resultats, poignee.Adresse());
    if (EchecNolt(code)) return ConvertirErreurNolt(code);
    if (!AssezDeRecords(resultats, 1)) return code != 0 ? KARVO_ERR_LECTURE_CPS : KARVO_ERR_INCONNUE;
    if (resultats[0].code != 0) return ConvertirErreurNolt(resultats[0].code);
    if (resultats[0].donnees == nullptr || resultats[0].longueur < 1) return KARVO_ERR_LECTURE_CPS;
    nature = *static_cast<const char*>(resultats[0].donnees);
    return KARVO_OK;
}

void NumeroSerieLecture(const char* numSerie, char sortie[9])
{
    const std::size_t longueur = strnlen(numSerie, kTailleTexteItem - 1);
    // Keeps the last 8 characters: a 12-character serial starts at offset 4, while shorter texts
    // start at 0; the text is read up to 99 characters.
    const std::size_t debut = longueur > 8 ? longueur - 8 : 0;
    std::memcpy(sortie, numSerie + debut, longueur - debut);
    sortie[longueur - debut] = '\0';
}

CleMere ChoisirCleMere(const InfosOrvaneJeton& infos)
{
    // A non-empty second-key name wins. The returned pointer points into infos, so infos must
    // outlive the result.
    if (infos.cleSigAmo2[0] != '\0') return {infos.cleSigAmo2, 1};
    return {infos.cleSigAmo, 0};
}
