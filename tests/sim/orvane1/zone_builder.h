// Orvane card zones written by named fields in a test, rendered as the `[zone N]` and
// `[beneficiary K]` sections of a card image (zone_encoder.h lists the keys every
// section takes, zone_layout.cpp the fields of every zone), and card images built from
// a fixture file with its zones replaced.
//
//   sim::OrvaneZones zones;
//   zones.Card(51, {{"versionMapping", "1000"}})
//        .Beneficiary(0, {{"prenom", "PIERRE"}, {"nom", "MARTIN"}, ...})
//        .Of(0, 8, {{"ligne1", "12 RUE DES LILAS"}, ...});
//   const std::string image = sim::OrvaneImage("orvane1.card", zones);
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sim {

using ZoneFields = std::vector<std::pair<std::string, std::string>>;

class OrvaneZones {
public:
    // A card-level zone (chaining FF; zones 6 and 8 default to chaining 00).
    OrvaneZones& Card(int zone, const ZoneFields& fields);
    // Beneficiary k's identity zone (zone 2, chaining k unless `fields` says `chaining`).
    OrvaneZones& Beneficiary(int k, const ZoneFields& fields);
    // A zone of beneficiary k: it takes that beneficiary's chaining value.
    OrvaneZones& Of(int k, int zone, const ZoneFields& fields);

    // The sections, in the order they were added (the order of the table of contents).
    std::string Text() const;

private:
    void Section(const std::string& header, const ZoneFields& fields, const ZoneFields& before = {});
    std::string text_;
};

// A value as a card image takes it: in double quotes, which keep blanks.
std::string Quoted(const std::string& value);

// The fixture `fixture` (a file name under tests/sim/cards) with its zone and
// beneficiary sections replaced by `zones`, and top-level keys replaced or added.
std::string OrvaneImage(const std::string& fixture, const OrvaneZones& zones,
                        const std::map<std::string, std::string>& keys = {});

} // namespace sim
