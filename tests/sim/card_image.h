// Card image fixtures: small readable text files that describe one card.
//
//   # a comment
//   family = cps                 # cps | orvane1 | orvane2 | unknown | mute
//   atr    = 3B AC 00 40 2A 00 12 25 00 64 80 00 01 10 00 90 00
//
//   [file 2F00]                  # a section: a kind and an optional name
//   parent = 3F00
//   data   = 79 0A 4F 08 80 25 00 00 01 01 00 01
//
//   [beneficiary 1]
//   nom    = "D'ARTAGNAN"        # quotes keep blanks; text is taken byte for byte
//
// Keys are free per family; each simulator documents the ones it reads. The
// entries before the first section form the top-level section (kind "").
// Values are texts; Hex() reads hexadecimal bytes with optional blanks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/sim/card_simulator.h"

namespace sim {

struct ImageSection {
    std::string kind;                                         // "file" in "[file 2F00]"; empty for the top level
    std::string name;                                         // "2F00" in "[file 2F00]"; may be empty
    std::vector<std::pair<std::string, std::string>> entries; // in file order

    // The first value of `key` (case-sensitive), or nullopt.
    std::optional<std::string> Find(std::string_view key) const;
    // The first value of `key`; throws std::runtime_error naming the section when absent.
    std::string Get(std::string_view key) const;
    std::string GetOr(std::string_view key, std::string fallback) const;
    // Hexadecimal bytes of `key`; throws when absent or not hexadecimal.
    Bytes GetHex(std::string_view key) const;
    std::optional<Bytes> FindHex(std::string_view key) const;
};

struct CardImage {
    std::string sourcePath;
    ImageSection top;
    std::vector<ImageSection> sections;

    std::string Family() const { return top.Get("family"); }
    // Every section of the given kind, in file order.
    std::vector<const ImageSection*> SectionsOf(std::string_view kind) const;
    // The section of the given kind and name, or nullptr.
    const ImageSection* Section(std::string_view kind, std::string_view name = {}) const;
};

// Parses fixture text; throws std::runtime_error with the line number on a syntax error.
CardImage ParseCardImage(std::string_view text, const std::string& sourcePath = "<text>");
// Reads and parses a fixture file.
CardImage LoadCardImage(const std::string& path);

// Reads hexadecimal bytes ("3B AC 00", "3BAC00"); throws std::runtime_error when malformed.
Bytes Hex(std::string_view text);
// Upper-case hexadecimal with a blank between bytes, for messages and logs.
std::string ToHex(const Bytes& bytes);

} // namespace sim
