/*
 * Builds the full token and the reduced token. ProduireJeton first converts the challenge, then
 * reads the CPS nature and the Orvane items. It then reads the CPS record and the Orvane card
 * data, and has the Orvane card compute a cryptogram, each step through its own PoigneeNolt; after
 * that it checks that the two natures agree. The document is generated and traced, the three
 * handles are released, and only then is the document compressed into the context's buffer.
 * ProduireJetonReduit follows the same path with the reduced item list, no CPS, no cryptogram, and
 * a fixed text in place of the challenge.
 */
#include "cardservice/library/requests/requete_jeton.h"

#include <cstring>

#include "cardservice/library/context/libkarvo_code_tables.h"
#include "cardservice/library/requests/donnees_jeton_cartes.h"
#include "cardservice/library/requests/items_jeton.h"
#include "cardservice/nolt/cps_data/donnees_cps.h"
#include "cardservice/nolt/orvane_data/donnees_carte_orvane.h"
#include "cardservice/token/token_document.h"
#include "cardservice/token/token_envelope.h"
#include "cardservice/token/token_values.h"

namespace {

constexpr std::uint16_t kNumeroCleCryptogramme = 256;
constexpr std::uint8_t kFormeComplete = 0;
constexpr std::uint8_t kFormatEnregistrement = 0;
constexpr std::uint8_t kAuthentificationCache = 1;
// The reduced token reads the card with this text in place of a challenge (its first
// 8 bytes are taken).
constexpr char kAleaFactice[] = "FAKE_ALEA";

void TracerEncadre(const LibKarvoContext* contexte, int priorite, const char* debut, const char* texte, const char* fin)
{
    TracerLigne(contexte, priorite, debut);
    TracerLigne(contexte, priorite, texte);
    TracerLigne(contexte, priorite, fin);
}

// The Orvane card data read with the serial rule, into `donnees`.
LibKarvoErrorCode LireCarteOrvane(const LibKarvoContext* contexte, const NoltAppels& appels, PoigneeNolt& poignee,
                                  const std::uint8_t* alea, const char* numSerie, DonneesJeton& donnees)
{
    // Eight characters plus the terminator, as NumeroSerieLecture writes them.
    char serie[9];
    NumeroSerieLecture(numSerie, serie);
    void* carte = nullptr;
    int taille = 0;
    // Only the Orvane reader is named: the CPS resource and the holder code are null, and the
    // protected flag is 0.
    const int code = appels.LireOrvane(contexte->ressourceOrvane, nullptr, nullptr, kFormeComplete, 0,
                                       kAuthentificationCache, alea, serie, &carte, &taille, poignee.Adresse());
    if (EchecNolt(code)) return ConvertirErreurNolt(code);
    // A null record, or a size short of the card part, is a read error even when the call
    // succeeded.
    if (carte == nullptr || !RemplirCarteJeton(*static_cast<const DonneesCarteOrvane*>(carte), taille, donnees))
        return KARVO_ERR_LECTURE_ORVANE;
    return KARVO_OK;
}

LibKarvoErrorCode LireCps(const LibKarvoContext* contexte, const NoltAppels& appels, PoigneeNolt& poignee,
                          DonneesJeton& donnees)
{
    void* cps = nullptr;
    int taille = 0;
    // Reads with no holder code, record format 0 and couple control 0.
    const int code =
        appels.LireCPS(contexte->ressourceCps, nullptr, kFormatEnregistrement, 0, &cps, &taille, poignee.Adresse());
    if (EchecNolt(code)) return ConvertirErreurNolt(code);
    // The record must reach the full CPS record size before it is cast.
    if (cps == nullptr || taille < kTailleDonneesCPS) return KARVO_ERR_LECTURE_CPS;
    RemplirPsJeton(*static_cast<const DonneesCPS*>(cps), donnees);
    return KARVO_OK;
}

LibKarvoErrorCode CalculerCryptogramme(const LibKarvoContext* contexte, const NoltAppels& appels, PoigneeNolt& poignee,
                                       const std::uint8_t* octetsAlea, std::size_t longueurAlea, DonneesJeton& donnees)
{
    std::uint8_t* signature = nullptr;
    std::uint16_t longueur = 0;
    // The key name follows the flag that ChoisirCleMere set, so the cryptogram uses the same
    // mother key the token names.
    const char* nomCle = donnees.cleGeneration2 != 0 ? kCleSigAmo2 : kCleSigAmo;
    // The length handed over is half the challenge text's length; e.g. a 32-character challenge
    // gives 16.
    const int code = appels.CalculerCryptogrammeOrvane(contexte->ressourceOrvane, kNumeroCleCryptogramme, nomCle,
                                                       octetsAlea, static_cast<std::uint16_t>(longueurAlea / 2),
                                                       &signature, &longueur, poignee.Adresse());
    // Any failure, a missing signature, or one longer than the token's field gives the signature
    // error, and nothing is copied.
    if (EchecNolt(code) || signature == nullptr || longueur > sizeof donnees.cryptogramme)
        return KARVO_ERR_SIGNATURE_ORVANE;
    std::memcpy(donnees.cryptogramme, signature, longueur);
    donnees.longueurCryptogramme = longueur;
    return KARVO_OK;
}

bool NaturesCompatibles(char natureCps, char natureOrvane)
{
    // Both natures must be equal and must be R or T; e.g. R with R passes, while R with T, or two
    // Xs, fail.
    return (natureCps == 'R' || natureCps == 'T') && natureCps == natureOrvane;
}

} // namespace

LibKarvoErrorCode ProduireJeton(LibKarvoContext* contexte, const char* alea, const NoltAppels& appels)
{
    // A set MASK_SANS_CPS bit skips the CPS nature read, the CPS record read and the nature
    // comparison.
    const bool avecCps = (contexte->masque & MASK_SANS_CPS) == 0;
    std::uint8_t octetsAlea[256] = {};
    // A challenge that PreparerSignatureAlea refuses is reported as the signature error, not with
    // its own code.
    if (PreparerSignatureAlea(contexte, alea, octetsAlea) != KARVO_OK) return KARVO_ERR_SIGNATURE_ORVANE;

    char natureCps = '\0';
    if (avecCps) {
        // The nature is read before any Orvane call, so a CPS that is missing or unreadable stops
        // the request early, even though the comparison comes last.
        const LibKarvoErrorCode code = LireNatureCps(appels, contexte->ressourceCps, natureCps);
        if (code != KARVO_OK) return code;
    }
    InfosOrvaneJeton infos{};
    if (const LibKarvoErrorCode code =
            LireInfosOrvane(appels, contexte->ressourceOrvane, DemandeOrvane::Complete, infos);
        code != KARVO_OK)
        return code;

    DonneesJeton donnees{};
    donnees.masque = contexte->masque;
    RemplirItemsJeton(infos, donnees);

    // All three are declared here, so each is released by its destructor on any early return
    // below.
    PoigneeNolt poigneeCps(appels);
    PoigneeNolt poigneeOrvane(appels);
    PoigneeNolt poigneeCryptogramme(appels);
    if (avecCps) {
        if (const LibKarvoErrorCode code = LireCps(contexte, appels, poigneeCps, donnees); code != KARVO_OK)
            return code;
    }
    if (const LibKarvoErrorCode code =
            LireCarteOrvane(contexte, appels, poigneeOrvane, octetsAlea, infos.numSerie, donnees);
        code != KARVO_OK)
        return code;
    if (const LibKarvoErrorCode code =
            CalculerCryptogramme(contexte, appels, poigneeCryptogramme, octetsAlea, std::strlen(alea), donnees);
        code != KARVO_OK)
        return code;
    // Compared only after the cryptogram, so a mismatch is found only once every card call has
    // run.
    if (avecCps && !NaturesCompatibles(natureCps, infos.nature)) return KARVO_ERR_NATURES_DIFFERENTES;

    char document[kTailleJeton];
    if (const LibKarvoErrorCode code = GenererJeton(contexte, donnees, document); code != KARVO_OK) return code;
    // The plain document is traced at trace priority; the compressed one is traced later at debug
    // priority.
    TracerEncadre(contexte, kPrioriteTrace, kDebutJeton, document, kFinJeton);
    // Released before compressing, so the layer's resources are not held while the envelope is
    // built.
    poigneeCps.Liberer();
    poigneeOrvane.Liberer();
    poigneeCryptogramme.Liberer();

    // The context's buffer is written only here, after every card call has succeeded.
    if (const LibKarvoErrorCode code = CompresserJeton(contexte, document, contexte->jetonCompresse, kTailleJeton);
        code != KARVO_OK)
        return code;
    TracerEncadre(contexte, kPrioriteDebug, kDebutJetonCompresse, contexte->jetonCompresse, kFinJeton);
    return KARVO_OK;
}

LibKarvoErrorCode ProduireJetonReduit(LibKarvoContext* contexte, const NoltAppels& appels)
{
    InfosOrvaneJeton infos{};
    if (const LibKarvoErrorCode code =
            LireInfosOrvane(appels, contexte->ressourceOrvane, DemandeOrvane::Reduite, infos);
        code != KARVO_OK)
        return code;
    DonneesJeton donnees{};
    donnees.masque = contexte->masque;
    RemplirItemsJeton(infos, donnees);

    PoigneeNolt poigneeOrvane(appels);
    if (const LibKarvoErrorCode code =
            LireCarteOrvane(contexte, appels, poigneeOrvane, reinterpret_cast<const std::uint8_t*>(kAleaFactice),
                            infos.numSerie, donnees);
        code != KARVO_OK)
        return code;

    char document[kTailleJeton];
    if (const LibKarvoErrorCode code = GenererJetonReduit(contexte, donnees, document); code != KARVO_OK) return code;
    TracerEncadre(contexte, kPrioriteTrace, kDebutJetonReduit, document, kFinJetonReduit);
    poigneeOrvane.Liberer();

    if (const LibKarvoErrorCode code =
            CompresserJeton(contexte, document, contexte->jetonReduitCompresse, kTailleJeton);
        code != KARVO_OK)
        return code;
    TracerEncadre(contexte, kPrioriteDebug, kDebutJetonReduitCompresse, contexte->jetonReduitCompresse,
                  kFinJetonReduit);
    return KARVO_OK;
}
