// The slot table: PKCS#11 slots named by the reader resource names in their descriptions.
#include <cstring>

#include "cardservice/nolt/base/nolt_trace.h"
#include "cardservice/pkcs11/crypto_etat.h"

namespace {

// Slot descriptions contain this prefix, and the resource name is the text that follows it.
constexpr const char* kPrefixeSlot = "PSS Reader on ";
// A PKCS#11 slotDescription is a 64-byte field padded with blanks and has no terminator.
constexpr std::size_t kTailleDescription = 64;

// Asks for the count first, then fills the vector. CK_FALSE lists every slot, with or without a
// card. Zero slots after either call is an internal error, and a list that shrank between the
// calls is trimmed to the new count.
NOLT_ERROR ListeSlots(std::vector<CK_SLOT_ID>& ids)
{
    EtatCrypto& etat = Crypto();
    CK_ULONG nombre = 0;
    CK_RV rv = AppelPkcs11("C_GetSlotList", [&] { return etat.fonctions->C_GetSlotList(CK_FALSE, nullptr, &nombre); });
    if (rv != CKR_OK) return ErreurCrypto("C_GetSlotList", rv);
    if (nombre == 0) {
        NoltErreur("Erreur, aucun slot CPS d\xE9tect\xE9 par la cryptolib.");
        return NOLT_ERR_INTERNE;
    }
    NoltDebug("%u slot(s) trouve(s)", static_cast<unsigned>(nombre));
    ids.assign(nombre, 0);
    rv = AppelPkcs11("C_GetSlotList", [&] { return etat.fonctions->C_GetSlotList(CK_FALSE, ids.data(), &nombre); });
    if (rv != CKR_OK) return ErreurCrypto("C_GetSlotList", rv);
    if (nombre == 0) {
        NoltErreur("Erreur, aucun slot d\xE9tect\xE9 par la cryptolib.");
        return NOLT_ERR_INTERNE;
    }
    if (nombre < ids.size()) ids.resize(nombre);
    return NOLT_OK;
}

} // namespace

// Trims trailing blanks, cuts at the first NUL and drops everything up to the end of the first
// prefix found. "PSS Reader on Lecteur 1" followed by blanks gives "Lecteur 1". A description
// without the prefix is kept whole, and the result is truncated to kTailleNomRessource − 1
// characters.
void getNomRessource(const unsigned char* description, char* nomRessource)
{
    std::size_t longueur = kTailleDescription;
    while (longueur > 1 && description[longueur - 1] == ' ') --longueur;
    std::string texte(reinterpret_cast<const char*>(description), longueur);
    if (const std::size_t nul = texte.find('\0'); nul != std::string::npos) texte.resize(nul);
    NoltDebug("Nom de ressource du slot Info : %s", texte.c_str());
    if (const std::size_t prefixe = texte.find(kPrefixeSlot); prefixe != std::string::npos)
        texte = texte.substr(prefixe + std::strlen(kPrefixeSlot));
    std::snprintf(nomRessource, kTailleNomRessource, "%s", texte.c_str());
    NoltDebug("Nom de ressource : %s", nomRessource);
}

// Rebuilds the table from scratch, and any failure leaves it empty, never partial.
NOLT_ERROR CRYPTO_MemorisationSlot()
{
    NoltEntree("[CRYPTO_MemorisationSlot]");
    EtatCrypto& etat = Crypto();
    NOLT_ERROR code = NOLT_OK;
    if (!etat.initialise) {
        NoltErreur("Erreur interne, cryptolib non initialisee");
        code = NOLT_ERR_INTERNE;
    } else {
        etat.slots.clear();
        std::vector<CK_SLOT_ID> ids;
        code = ListeSlots(ids);
        for (std::size_t i = 0; code == NOLT_OK && i < ids.size(); ++i) {
            CK_SLOT_INFO infos{};
            const CK_RV rv =
                AppelPkcs11("C_GetSlotInfo", [&] { return etat.fonctions->C_GetSlotInfo(ids[i], &infos); });
            if (rv != CKR_OK) {
                code = ErreurCrypto("C_GetSlotInfo", rv);
                break;
            }
            SlotCrypto slot{};
            getNomRessource(infos.slotDescription, slot.nomRessource);
            slot.slot = ids[i];
            NoltDebug("Memorisation du slot %lu avec comme nom de ressource %s", ids[i], slot.nomRessource);
            etat.slots.push_back(slot);
        }
        if (code != NOLT_OK) etat.slots.clear();
    }
    NoltSortie("[CRYPTO_MemorisationSlot]");
    return code;
}

// Matches by exact string and rebuilds at most once per call. An empty table is rebuilt up front
// and not again; otherwise a miss triggers one rebuild and a second pass. Rebuild errors are
// ignored, and `*slot` is written only on a match.
NOLT_ERROR CRYPTO_RechercheSlot(const char* nomRessource, CK_SLOT_ID* slot)
{
    const CadreCrypto cadre("[CRYPTO_RechercheSlot]");
    EtatCrypto& etat = Crypto();
    if (!etat.initialise) return NOLT_ERR_INTERNE;
    bool reconstruite = false;
    if (etat.slots.empty()) {
        reconstruite = true;
        CRYPTO_MemorisationSlot();
    }
    NoltDebug("Recherche du slot correspondant au nom de ressource : %s", nomRessource);
    for (int essai = 0; essai < 2; ++essai) {
        for (const SlotCrypto& entree : etat.slots) {
            if (std::strcmp(entree.nomRessource, nomRessource) == 0) {
                NoltDebug("Le nom de ressource correspond au slot %lu", entree.slot);
                *slot = entree.slot;
                return NOLT_OK;
            }
        }
        if (reconstruite) break;
        NoltDebug("Nom de ressource inconnu, on remet la liste de slot a jour");
        CRYPTO_MemorisationSlot();
        reconstruite = true;
    }
    NoltErreur("Erreur, le nom de ressource CPS ne correspond a aucun des slots CPS detectes.");
    return NOLT_ERR_RESSOURCE_CPS;
}
