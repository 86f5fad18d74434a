/*
 * Produces card-image text for tests. OrvaneZones appends one section per call, with quoted field
 * values. OrvaneImage copies a fixture's top-level lines, substitutes or adds keys, drops the
 * fixture's zone and beneficiary sections, and appends the built ones.
 */
#include "tests/sim/orvane1/zone_builder.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace sim {

std::string Quoted(const std::string& value)
{
    // The find check runs first, so an empty value never reaches front() or back(); a quote
    // inside, as in a"b, is accepted.
    if (value.find('"') != std::string::npos && (value.front() == '"' || value.back() == '"'))
        throw std::runtime_error("a card image value cannot start or end with a double quote: " + value);
    return "\"" + value + "\"";
}

void OrvaneZones::Section(const std::string& header, const ZoneFields& fields, const ZoneFields& before)
{
    text_ += "\n[" + header + "]\n";
    // Entries in before go in unquoted ahead of the fields, which lets Of write beneficiary = k as
    // a plain number.
    for (const auto& [key, value] : before) text_ += key + " = " + value + "\n";
    for (const auto& [key, value] : fields) text_ += key + " = " + Quoted(value) + "\n";
}

OrvaneZones& OrvaneZones::Card(int zone, const ZoneFields& fields)
{
    Section("zone " + std::to_string(zone), fields);
    return *this;
}

OrvaneZones& OrvaneZones::Beneficiary(int k, const ZoneFields& fields)
{
    Section("beneficiary " + std::to_string(k), fields);
    return *this;
}

OrvaneZones& OrvaneZones::Of(int k, int zone, const ZoneFields& fields)
{
    Section("zone " + std::to_string(zone), fields, {{"beneficiary", std::to_string(k)}});
    return *this;
}

std::string OrvaneZones::Text() const
{
    return text_;
}

std::string OrvaneImage(const std::string& fixture, const OrvaneZones& zones,
                        const std::map<std::string, std::string>& keys)
{
    const std::string path = std::string(CARDSIM_FIXTURE_DIR) + "/" + fixture;
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read the card fixture " + path);
    std::istringstream lines(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    std::map<std::string, std::string> pending = keys;
    std::string out;
    bool inZone = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] == '[') {
            // Each header turns skipping on for zone and beneficiary sections and off for any
            // other section.
            inZone = line.rfind("[zone ", 0) == 0 || line.rfind("[beneficiary ", 0) == 0;
            // At the first header, keys not yet seen go to the very top so they stay top-level;
            // pending is empty for every later header.
            for (const auto& [key, value] : pending) out.insert(0, key + " = " + value + "\n");
            pending.clear();
        }
        if (inZone) continue;
        const std::string name = line.substr(0, line.find_first_of(" ="));
        const auto change = pending.find(name);
        // Replaces a top-level line whose name matches a pending key; a name starting with # is
        // never replaced.
        if (change != pending.end() && !name.empty() && name[0] != '#') {
            out += name + " = " + change->second + "\n";
            pending.erase(change);
            continue;
        }
        out += line + "\n";
    }
    // A fixture with no sections gets its unseen keys at the end.
    for (const auto& [key, value] : pending) out += key + " = " + value + "\n";
    return out + zones.Text();
}

} // namespace sim
