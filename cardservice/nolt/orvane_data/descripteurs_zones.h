// The zones of the Orvane card's generation-1 layout that the card data record is cut
// from: number, decoder format, decoded length, and the two rules of the reading.
#pragma once

#include <stdint.h>

struct DescripteurZone {
    uint16_t zone;
    const char* nom;    // the name in the trace lines
    const char* format; // bit-field format of the decoder
    uint16_t longueur;  // decoded text length
    bool unique;        // a second valid occurrence makes the card invalid
    bool obligatoire;   // absence is an error (99)
};

namespace zones_orvane {
constexpr uint16_t kFamille = 0;
constexpr uint16_t kEtm = 1;
constexpr uint16_t kIdentite = 2;
constexpr uint16_t kMutuelle = 3;
constexpr uint16_t kNomPatronymique = 6;
constexpr uint16_t kNirc = 7;
constexpr uint16_t kAdresse = 8;
constexpr uint16_t kEtmComplementaire = 9;
constexpr uint16_t kMutuelleComplementaire = 10;
constexpr uint16_t kAmof = 11;
constexpr uint16_t kAmob = 12;
constexpr uint16_t kAt = 13;
constexpr uint16_t kAmc = 14;
constexpr uint16_t kRufFamille = 15;
constexpr uint16_t kRufAmo = 16;
constexpr uint16_t kRufAmc = 17;
constexpr uint16_t kRufAdminCarte = 18;
constexpr uint16_t kVerMap = 51;
constexpr uint16_t kSignOp = 52;
constexpr uint16_t kAdminCarte = 53;
} // namespace zones_orvane

// The descriptor of a zone number, or nullptr.
const DescripteurZone* DescripteurDeZone(uint16_t zone);
