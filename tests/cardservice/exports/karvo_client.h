// A client of libKarvo.so for the end-to-end tests: its call-backs (trace lines kept,
// reader choices scripted and recorded), the settings of simulated cards, one context
// per test, and the tokens opened by the reference decoder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cardservice/exports/libkarvo.h"
#include "tests/tools/token_decoder/token_decoder.h"

namespace karvotest {

struct Ligne {
    int priorite;
    std::string texte;
};

// What the call-backs saw, and how they choose (by default the first candidate).
struct Client {
    std::vector<Ligne> lignes;
    std::vector<std::vector<std::string>> choixCps; // the candidates of each call
    std::vector<std::vector<std::string>> choixOrvane;
    std::function<int(const std::vector<std::string>&)> choisirCps;
    std::function<int(const std::vector<std::string>&)> choisirOrvane;
};

Client& LeClient(); // cleared by Demarrer
// LIBKARVO_Init with the client's call-backs and `masque`.
LibKarvoErrorCode Demarrer(LibKarvoContext** contexte, int masque = 0);

// The value of <nom value='...'/> in the `index`-th block `bloc`, or a marker.
std::string Valeur(const token_decoder::Token& jeton, const char* bloc, const char* nom, std::size_t index = 0);

// AES-128-CMAC of `donnees` under `cle`, cut to `longueur` bytes, as upper-case hex.
std::string CmacHex(const std::vector<std::uint8_t>& cle, const std::vector<std::uint8_t>& donnees,
                    std::size_t longueur);
// The bytes of a hexadecimal text.
std::vector<std::uint8_t> Octets(const std::string& hex);

} // namespace karvotest
