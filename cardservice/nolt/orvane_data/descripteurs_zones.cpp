/*
 * Holds the fixed table of Orvane zone descriptors and finds one by zone number through a linear
 * search that returns the first match.
 */
#include "cardservice/nolt/orvane_data/descripteurs_zones.h"

namespace {

// Zone numbers are not contiguous (4, 5 and 19 to 50 are absent), so lookups go by the zone field
// rather than by index; a number missing from the table gives nullptr.
const DescripteurZone kZones[] = {
    {0, "Famille", "30N61B2A", 93, true, true},
    {1, "ETM", "2B21N", 24, true, false},
    {2, "Identite", "6B35N15A1A25A1A", 83, false, false},
    {3, "Mutuelle", "59B14N1A", 74, false, false},
    {6, "Nom Patronymique", "27A", 27, false, false},
    {7, "NIRc", "13X8N", 21, false, false},
    {8, "Adresse", "#33X#33X#33X#33X#33X", 165, false, false},
    {9, "Complementaire ETM", "36N", 36, false, false},
    {10, "Complementaire Mutuelle", "18N19X", 37, false, false},
    {11, "AMOF", "18N", 18, false, false},
    {12, "AMOB", "18N", 18, false, false},
    {13, "AT", "9N1A10N9N1A10N9N1A10N", 60, false, false},
    {14, "AMC", "37X18N2A42X", 99, false, false},
    {15, "RUFFamille", "55X", 55, false, false},
    {16, "RUF AMO", "30X", 30, false, false},
    {17, "RUF AMC", "115X", 115, false, false},
    {18, "RUFAdminCarte", "10X", 10, false, false},
    {51, "VerMap", "4N", 4, true, true},
    {52, "SignOP", "55B7N", 62, true, true},
    {53, "AdminCarte", "9N24X", 33, true, false},
};

} // namespace

const DescripteurZone* DescripteurDeZone(uint16_t zone)
{
    for (const DescripteurZone& d : kZones)
        if (d.zone == zone) return &d;
    return nullptr;
}
