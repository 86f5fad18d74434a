// The document step: XML as the server reads it, and the values it recomputes.
#include <tinyxml.h>

#include <algorithm>
#include <cstring>

#include "tests/tools/token_decoder/token_decoder.h"

namespace token_decoder {
namespace {

// The only element names ReadBlock accepts directly under the jeton root. Any other name makes the
// whole document fail with "unknown element".
constexpr const char* kBlocks[] = {"infos_ps", "infos_activite", "infos_assure", "infos_beneficiaire",
                                   "infos_carte_orvane"};

// True only when the text has exactly `length` characters and each one is 0-9 or uppercase A-F.
// For example, "01BC1234" passes for 8, while "01bc1234" and "1BC1234" fail.
bool IsHex(const std::string& text, std::size_t length)
{
    return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
           });
}

// An empty view gives false, so a required number can't be blank. NirKey relies on this before
// calling stoull, so stoull never sees a sign, a space or a letter.
bool IsDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Copies the element's name, its attributes in document order, and each child's name/value pair
// into `block`. It stops at the first element name outside kBlocks, and at the first child of the
// wrong shape. Duplicate child names are all kept, but Block::Value later returns only the first.
bool ReadBlock(const TiXmlElement& element, Block& block, std::string& why)
{
    block.name = element.Value();
    if (std::find_if(std::begin(kBlocks), std::end(kBlocks), [&](const char* name) { return block.name == name; }) ==
        std::end(kBlocks)) {
        why = "unknown element " + block.name;
        return false;
    }
    for (const TiXmlAttribute* attribute = element.FirstAttribute(); attribute; attribute = attribute->Next())
        block.attributes.emplace_back(attribute->Name(), attribute->Value());
    for (const TiXmlNode* child = element.FirstChild(); child; child = child->NextSibling()) {
        const TiXmlElement* value = child->ToElement();
        // A child must be an element with no content and exactly one attribute, named "value". `<x
        // value='a'/>` passes. `<x value='a'>t</x>`, `<x v='a'/>`, `<x value='a' b='c'/>` and a
        // bare text or comment node (ToElement gives null) are refused.
        if (value == nullptr || value->FirstChild() != nullptr || value->FirstAttribute() == nullptr ||
            value->FirstAttribute()->Next() != nullptr || std::strcmp(value->FirstAttribute()->Name(), "value") != 0) {
            why = "in " + block.name + ": a child that is not <name value='...'/>";
            return false;
        }
        block.values.emplace_back(value->Value(), value->FirstAttribute()->Value());
    }
    return true;
}

// Checks presence only, since an empty value still counts. On failure it writes the reason into
// `why`, so callers can chain it with || and return false at once.
bool Need(const Block& block, std::string_view key, std::string& why)
{
    if (block.Value(key) != nullptr) return true;
    why = block.name + " has no " + std::string(key);
    return false;
}

// A NIR and its key: both empty, or the key recomputed; `absent` is how the block
// writes an empty value.
bool CheckKey(const std::string& nir, const std::string& key, const std::string& absent, std::string& why)
{
    // The marker for "no NIR" depends on the caller. CheckFull passes "" for the insured block and
    // "null" for a beneficiary's nirCertifie. When the NIR is the marker, the key must be the same
    // marker.
    if (nir == absent) {
        if (key == absent) return true;
        why = "a key without a NIR";
        return false;
    }
    // NirKey returns an empty string for anything that is not a 13-character NIR. That case fails
    // with "expected a NIR" instead of comparing against an empty key. Example: NIR 1850512345678
    // recomputes to "33", so a key of "34" fails.
    const std::string expected = NirKey(nir);
    if (!expected.empty() && key == expected) return true;
    why = "NIR " + nir + ": key " + key + ", expected " + (expected.empty() ? "a NIR" : expected);
    return false;
}

// In reduced mode only numEncarteur and noSerieInterne are checked. The full mode also requires
// six more values, a 16- or 32-digit uppercase hex certificat, and nomCleMere exactly when
// typeCarteOrvane is "2".
bool CheckCard(const Block& card, bool reduced, std::string& why)
{
    if (!Need(card, "numEncarteur", why) || !Need(card, "noSerieInterne", why)) return false;
    // The digit test runs before the length test. "0007" passes, while "007" and "00A7" fail with
    // the same message.
    if (!IsDigits(*card.Value("numEncarteur")) || card.Value("numEncarteur")->size() < 4) {
        why = "numEncarteur is not four digits or more";
        return false;
    }
    if (!IsHex(*card.Value("noSerieInterne"), 8)) {
        why = "noSerieInterne is not 8 hexadecimal digits";
        return false;
    }
    if (reduced) return true;
    for (const char* key : {"typeMasque", "nature", "typeCarteOrvane", "numApplication", "certificat", "modeUseSecure"})
        if (!Need(card, key, why)) return false;
    const std::string& certificate = *card.Value("certificat");
    if (!IsHex(certificate, 16) && !IsHex(certificate, 32)) {
        why = "certificat is neither 16 nor 32 hexadecimal digits";
        return false;
    }
    // Comparing the two booleans requires them to agree. Generation "2" without nomCleMere fails,
    // and any other generation with nomCleMere fails.
    if ((*card.Value("typeCarteOrvane") == "2") != (card.Value("nomCleMere") != nullptr)) {
        why = "nomCleMere goes with generation 2 only";
        return false;
    }
    return true;
}

// Checks block counts before anything is dereferenced. Because exactly one infos_assure and one
// infos_carte_orvane are confirmed first, the later Find calls for them return non-null. infos_ps
// and infos_activite must both be absent or both appear once.
bool CheckFull(const Token& token, std::string& why)
{
    if (token.Count("infos_assure") != 1 || token.Count("infos_carte_orvane") != 1) {
        why = "a full token has one infos_assure and one infos_carte_orvane";
        return false;
    }
    if (token.Count("infos_ps") != token.Count("infos_activite") || token.Count("infos_ps") > 1) {
        why = "infos_ps and infos_activite go together";
        return false;
    }
    const Block& insured = *token.Find("infos_assure");
    if (!Need(insured, "nir", why) || !Need(insured, "cleNIR", why)) return false;
    if (!CheckKey(*insured.Value("nir"), *insured.Value("cleNIR"), "", why)) return false;
    // The beneficiary NIR is read from the nirCertifie attribute, not from a child value. Its key
    // uses "null" as the empty marker, whereas the insured block uses "".
    for (std::size_t i = 0; i < token.Count("infos_beneficiaire"); ++i) {
        const Block& beneficiary = *token.Find("infos_beneficiaire", i);
        const std::string* nir = beneficiary.Attribute("nirCertifie");
        if (nir == nullptr) {
            why = "infos_beneficiaire has no nirCertifie";
            return false;
        }
        if (!Need(beneficiary, "cleNirCertifie", why)) return false;
        if (!CheckKey(*nir, *beneficiary.Value("cleNirCertifie"), "null", why)) return false;
    }
    // The card is checked last, so a bad NIR key is reported before any card error.
    return CheckCard(*token.Find("infos_carte_orvane"), false, why);
}

} // namespace

// Linear scan that returns a pointer to the first match. The pointer stays valid only while the
// block's attributes vector is not modified.
const std::string* Block::Attribute(std::string_view key) const
{
    for (const auto& [name, value] : attributes)
        if (name == key) return &value;
    return nullptr;
}

// Same first-match rule as Attribute, over the <name value='...'/> children.
const std::string* Block::Value(std::string_view key) const
{
    for (const auto& [name, value] : values)
        if (name == key) return &value;
    return nullptr;
}

// `index` counts down only on blocks with the requested name. With index 1, the first
// infos_beneficiaire decrements it and the second one is returned. If there are not enough
// matches, the result is null.
const Block* Token::Find(std::string_view name, std::size_t index) const
{
    for (const Block& block : blocks)
        if (block.name == name && index-- == 0) return &block;
    return nullptr;
}

std::size_t Token::Count(std::string_view name) const
{
    return static_cast<std::size_t>(
        std::count_if(blocks.begin(), blocks.end(), [&](const Block& b) { return b.name == name; }));
}

// Takes the 13-character NIR as a number n and returns 97 - n % 97 as two digits. The key
// therefore ranges from 1 to 97: n % 97 == 0 gives "97", and a key of 5 is written "05".
std::string NirKey(std::string_view nir)
{
    if (nir.size() != 13) return {};
    std::string digits(nir);
    // Positions 5 and 6 are overwritten together, so the length stays 13. For example,
    // "185052A123456" becomes "1850519123456" and "285052B123456" becomes "2850518123456". Any
    // other character at position 6 is left for IsDigits to refuse.
    if (digits[6] == 'A' || digits[6] == 'B') digits.replace(5, 2, digits[6] == 'A' ? "19" : "18");
    if (!IsDigits(digits)) return {};
    // Thirteen digits are at most 9,999,999,999,999, which fits in unsigned long long, so the
    // remainder is exact.
    const unsigned long long number = std::stoull(digits);
    const unsigned key = static_cast<unsigned>(97 - number % 97);
    return {static_cast<char>('0' + key / 10), static_cast<char>('0' + key % 10)};
}

bool ParseDocument(std::string_view xml, Token& token, std::string& why)
{
    token = Token{};
    token.xml = std::string(xml);
    // This check runs before parsing because the parser reads the NUL-terminated c_str() and would
    // silently stop at an embedded NUL.
    if (xml.find('\0') != std::string_view::npos) {
        why = "a NUL byte in the document";
        return false;
    }
    // Only this exact declaration is accepted, with single quotes and ISO-8859-1. A UTF-8
    // declaration or double quotes are refused.
    if (!xml.starts_with("<?xml version='1.0' encoding='ISO-8859-1'?>")) {
        why = "not an ISO-8859-1 XML declaration";
        return false;
    }
    TiXmlDocument document;
    // Legacy encoding keeps bytes as Latin-1. An entity such as &#xC9; becomes the single byte
    // 0xC9 in the values, while token.xml keeps the entity text.
    document.Parse(token.xml.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    if (document.Error()) {
        why = std::string("not well-formed: ") + document.ErrorDesc();
        return false;
    }
    const TiXmlElement* root = document.RootElement();
    // The root must be named jeton and must have no sibling element after it.
    if (root == nullptr || std::strcmp(root->Value(), "jeton") != 0 || root->NextSiblingElement() != nullptr) {
        why = "the root is not one jeton element";
        return false;
    }
    for (const TiXmlNode* child = root->FirstChild(); child; child = child->NextSibling()) {
        const TiXmlElement* element = child->ToElement();
        // Any node under jeton that is not an element, such as text or a comment, fails the
        // document.
        if (element == nullptr) {
            why = "text under jeton";
            return false;
        }
        Block block;
        if (!ReadBlock(*element, block, why)) return false;
        token.blocks.push_back(std::move(block));
    }
    // A token is reduced only when it has exactly one block, which is infos_carte_orvane, with
    // exactly two values. A card-only document with a third value takes the full path instead and
    // fails there for lacking infos_assure.
    token.reduced =
        token.blocks.size() == 1 && token.blocks[0].name == "infos_carte_orvane" && token.blocks[0].values.size() == 2;
    if (token.reduced) return CheckCard(token.blocks[0], true, why);
    return CheckFull(token, why);
}

} // namespace token_decoder
