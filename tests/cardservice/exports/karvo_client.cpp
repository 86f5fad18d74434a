/*
 * Runs the library's C interface for the tests and records how its call-backs are used.
 * LIBKARVO_Init gets three plain call-back functions, and they write every reader choice offered
 * and every trace line into one process-wide Client. The choice call-backs answer through optional
 * std::function hooks on that Client. Demarrer must come first in each test, because it wipes that
 * record and its hooks before opening a context. The other helpers check outputs: Valeur reads a
 * value from a decoded token, CmacHex computes an AES-128 CMAC through OpenSSL's EVP_MAC
 * interface, and Octets turns hex text into bytes.
 */
#include "tests/cardservice/exports/karvo_client.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstdio>
#include <memory>

namespace karvotest {

namespace {

// Copies the C array into owned strings, so the record does not depend on the library's pointers
// once the call returns.
std::vector<std::string> Candidats(const char* const* candidats, int nombre)
{
    std::vector<std::string> liste;
    for (int i = 0; i < nombre; ++i) liste.emplace_back(candidats[i]);
    return liste;
}

int ChoixCps(const char* const* candidats, int nombre)
{
    LeClient().choixCps.push_back(Candidats(candidats, nombre));
    // The hook is given the copy just stored. With no hook set, the answer is 0, which is the
    // first candidate.
    return LeClient().choisirCps ? LeClient().choisirCps(LeClient().choixCps.back()) : 0;
}

int ChoixOrvane(const char* const* candidats, int nombre)
{
    LeClient().choixOrvane.push_back(Candidats(candidats, nombre));
    return LeClient().choisirOrvane ? LeClient().choisirOrvane(LeClient().choixOrvane.back()) : 0;
}

// The second argument is ignored. Only the priority and the text are kept, in the order they
// arrive.
int Trace(int priorite, const char*, const char* ligne)
{
    LeClient().lignes.push_back({priorite, ligne});
    return 0;
}

} // namespace

Client& LeClient()
{
    // The call-backs are plain functions, so they and the tests reach the record through this one
    // instance.
    static Client client;
    return client;
}

LibKarvoErrorCode Demarrer(LibKarvoContext** contexte, int masque)
{
    // Reset before Init, so no lines, choices or hooks left by an earlier test leak into this one.
    LeClient() = Client{};
    return LIBKARVO_Init(contexte, masque, ChoixCps, ChoixOrvane, Trace, nullptr);
}

std::string Valeur(const token_decoder::Token& jeton, const char* bloc, const char* nom, std::size_t index)
{
    const token_decoder::Block* b = jeton.Find(bloc, index);
    if (b == nullptr) return "<no block>";
    const std::string* v = b->Value(nom);
    return v == nullptr ? "<absent>" : *v;
}

std::string CmacHex(const std::vector<std::uint8_t>& cle, const std::vector<std::uint8_t>& donnees,
                    std::size_t longueur)
{
    std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "CMAC", nullptr), EVP_MAC_free);
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(EVP_MAC_CTX_new(mac.get()), EVP_MAC_CTX_free);
    char chiffre[] = "AES-128-CBC";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, chiffre, 0),
                                 OSSL_PARAM_construct_end()};
    unsigned char sortie[16];
    std::size_t taille = 0;
    if (!ctx || EVP_MAC_init(ctx.get(), cle.data(), cle.size(), params) != 1 ||
        EVP_MAC_update(ctx.get(), donnees.data(), donnees.size()) != 1 ||
        EVP_MAC_final(ctx.get(), sortie, &taille, sizeof sortie) != 1)
        return "<cmac failed>";
    std::string hex;
    char deux[3];
    // Stops at the shorter of longueur and the MAC size. With longueur 4 the result is 8 hex
    // digits; asking for 20 still gives 32, since the MAC has 16 bytes.
    for (std::size_t i = 0; i < longueur && i < taille; ++i) {
        std::snprintf(deux, sizeof deux, "%02X", sortie[i]);
        hex += deux;
    }
    return hex;
}

std::vector<std::uint8_t> Octets(const std::string& hex)
{
    std::vector<std::uint8_t> octets;
    // Reads two digits at a time, and a lone final character is dropped: "0A1" gives the single
    // byte 0x0A.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        octets.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return octets;
}

} // namespace karvotest
