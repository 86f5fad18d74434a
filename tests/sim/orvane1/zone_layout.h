// What each Orvane zone holds: its bit-field format and where its named fields sit in
// the zone's text, so that card fixtures can say `nom = "D'ARTAGNAN"` instead of words.
//
// A zone's text is what the card's bit-field decoder gives back: one character per
// format item repetition ("30N61B2A" is 30 digits, 61 bits and 2 letters).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

struct ZoneField {
    std::string_view name;
    int start;  // first character in the zone's text
    int length; // characters
};

struct ZoneLayout {
    int zone;
    std::string_view label;
    std::string_view format;
    std::vector<ZoneField> fields;
};

// The layout of a zone number, or nullptr when the zone is not one we know.
const ZoneLayout* FindZoneLayout(int zone);

// The zone's text built from named field values over the default text (digits '?',
// bits '0', letters and characters blank). `text`, when given, replaces the default
// text first; fields then overwrite their positions. Throws std::runtime_error on an
// unknown field or a value longer than its field. The address zone (8) takes its
// lines as `ligne1`..`ligne5` and becomes "l1[l2[l3[l4[l5_".
std::string ComposeZoneText(const ZoneLayout& layout, const std::vector<std::pair<std::string, std::string>>& fields);

// The default text of a format: one character per item repetition.
std::string DefaultZoneText(std::string_view format);

} // namespace sim
