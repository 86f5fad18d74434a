// A readable dump of the Orvane card data record for whole-record comparisons, and the
// elements of a physical-read message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cardservice/nolt/orvane_data/donnees_carte_orvane.h"

namespace cstest {

// "field=value" lines of every field the zones fill (dates as D/M/Y), card part first,
// then each beneficiary read ("b0.nom=MARTIN").
std::vector<std::string> DumpRecord(const DonneesCarteOrvane& d);

// One element of the physical-read message: zone number and characters.
struct ElementMessage {
    int zone;
    std::string texte;
    bool operator==(const ElementMessage&) const = default;
};
// The elements of a message from `debut` to `fin`; a malformed message fails the test.
std::vector<ElementMessage> ElementsMessage(const uint8_t* message, uint32_t debut, uint32_t fin);

} // namespace cstest
