// The card information items of the token requests: the lists asked of the layer, the
// walk of its answer (which item errors count), and the values derived from them.
#pragma once

#include <cstdint>

#include "cardservice/library/context/libkarvo_codes.h"
#include "cardservice/library/requests/poignee_nolt.h"

// Texts of the items hold at most 99 characters.
inline constexpr int kTailleTexteItem = 100;

// The Orvane card's items, each cleared before the request.
struct InfosOrvaneJeton {
    std::uint16_t typeCarte;
    char nature;
    char numSerie[kTailleTexteItem];
    std::uint16_t numEncarteur;
    std::uint32_t numApplication; // four raw bytes, host order
    char cleSigAmo[kTailleTexteItem];
    char cleSigAmo2[kTailleTexteItem];
};

enum class DemandeOrvane {
    Complete, // the full token: all seven items
    Reduite,  // the reduced token: type, serial, issuer, application
};

// The Orvane card's items in `ressource`. The answer's handle is released before
// returning. Returns 0; the call's failure or the last counted item error, converted;
// 262 when a text does not fit its field or a number comes back shorter than itself;
// 1 when a successful call gives fewer records than asked.
LibKarvoErrorCode LireInfosOrvane(const NoltAppels& appels, const char* ressource, DemandeOrvane demande,
                                  InfosOrvaneJeton& infos);

// The CPS's nature character in `ressource`. Returns 0; the call's failure or the
// item's error, converted; 1 when a successful call gives no record.
LibKarvoErrorCode LireNatureCps(const NoltAppels& appels, const char* ressource, char& nature);

// The serial handed to the Orvane card read: the last 8 characters of `numSerie`, or
// the whole text when it is shorter.
void NumeroSerieLecture(const char* numSerie, char sortie[9]);

// The mother key the cryptogram is computed with: the "SIGAMO2" key when its name came
// back non-empty (flag 1), else the "SIG-AMO" name (empty on generation 1, flag 0).
struct CleMere {
    const char* nom; // points into the items
    std::uint8_t generation2;
};
CleMere ChoisirCleMere(const InfosOrvaneJeton& infos);

// The key names the card is asked for, and the one the cryptogram is computed with.
inline constexpr const char* kCleSigAmo = "SIG-AMO";
inline constexpr const char* kCleSigAmo2 = "SIGAMO2";
