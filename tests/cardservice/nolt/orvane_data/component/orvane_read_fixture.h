// An Orvane card in a reader of the fake PC/SC, opened by the card-management layer's
// reader road, its cache loaded (ORV_AccesCarte) and its zones read (ORV_LectPhy); and
// a readable dump of the card data record for whole-record comparisons.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cardservice/nolt/orvane_data/donnees_carte_orvane.h"
#include "cardservice/nolt/orvane_data/lecture_zones.h"
#include "tests/cardservice/nolt/orvane_data/support/cartes_orvane.h"
#include "tests/cardservice/nolt/orvane_data/support/record_dump.h"
#include "tests/cardservice/support/nolt_fixture.h"
#include "tests/sim/orvane1/zone_builder.h"

namespace cstest {

inline constexpr const char* kLecteurOrvane = "Lecteur Orvane";

class OrvaneReadTest : public NoltLibraryTest {
protected:
    void SetUp() override;

    // Inserts the card of `imageText` into the Orvane reader (replacing any card).
    void Insert(const std::string& imageText);
    // The reader road: resource, reader number, session and exclusivity.
    uint16_t Open();
    // Open, ORV_AccesCarte, then ORV_LectPhy with today's date; exclusivity ended.
    NOLT_ERROR Read(uint16_t nonProtegee = 0, uint16_t codeSortie = kSortieComplete,
                    DateOrvane aujourdhui = kAujourdhui);

    std::unique_ptr<DonneesCarteOrvane> donnees_;
    std::vector<uint8_t> message_;
    uint32_t position_ = 0;
    uint16_t num_ = 0;
    uint16_t type_ = 0;
    NOLT_ERROR acces_ = 0;
};

} // namespace cstest
