// What the token documents are built from: plain copies of the few values of the card
// data, the CPS identity and the card information items that the documents show. The
// token request fills it from the card-management records; the builders read nothing
// else, and read every text only within its field.
#pragma once

#include <cstdint>

inline constexpr int kMaxBeneficiairesJeton = 19;
inline constexpr int kTailleCryptogrammeJeton = 256;

// A date of the card: day, month, year; 63/63/0 when never read.
struct DateJeton {
    std::uint8_t jour;
    std::uint8_t mois;
    std::uint16_t annee;
};

struct BeneficiaireJeton {
    DateJeton dateNaissance;
    char rang;    // one character; a zero byte gives an empty value
    char qualite; // one character; a zero byte gives an empty value
    char prenom[16];
    char nom[26];
    char nirCertifie[14]; // empty when the card holds no certified NIR
};

struct DonneesJeton {
    std::int32_t masque; // MASK_SANS_CPS set: no professional blocks

    // The CPS identity (unused when MASK_SANS_CPS is set).
    char typeIdentificationPs; // type of national identification, one character
    char identifiantPs[31];    // national identifier

    // The Orvane card data.
    char nir[14];
    char codeRegime[3];
    char caisseGestionnaire[4];
    char centreGestionnaire[5];
    char noSerie[21];
    char nomPatronymique[28];
    std::uint8_t noSerieInterne[4];
    std::uint16_t nbBeneficiaires; // the insured first; at most 19 are written
    BeneficiaireJeton beneficiaires[kMaxBeneficiairesJeton];

    // The card information items.
    std::uint16_t typeCarte;      // TYPE_CARTE: 1 and 2 generation 1, 3 generation 2
    std::uint16_t natureCarte;    // NATURE_CARTE: the character in the low byte
    std::uint16_t numEncarteur;   // NUM_ENCAR
    std::uint32_t numApplication; // NUM_APPLI
    char nomCleMere[100];         // the mother-key name of the cryptogram's key
    std::uint8_t cleGeneration2;  // 1 when that key is the generation-2 one (SIGAMO2)

    // The cryptogram the card computed over the challenge.
    std::uint8_t cryptogramme[kTailleCryptogrammeJeton];
    std::uint16_t longueurCryptogramme;
};
