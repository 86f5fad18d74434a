// Token inputs of the tests: the card of the worked example (generation 2, two
// beneficiaries, a CPS) and plain setters for the texts.
#pragma once

#include <cstring>
#include <string>

#include "cardservice/token/token_input.h"

// Zeroes the whole field, then copies at most N-1 bytes, so the text always ends with a NUL. For
// example, "ABCDE" in a char[4] gives "ABC", and "" leaves the field all zeros.
template <std::size_t N>
void SetText(char (&field)[N], const std::string& text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), text.size() < N - 1 ? text.size() : N - 1);
}

inline BeneficiaireJeton Beneficiaire(const std::string& prenom, const std::string& nom, const std::string& nirCertifie,
                                      DateJeton naissance, char rang, char qualite)
{
    // b{} zero-initialises every field not set below.
    BeneficiaireJeton b{};
    SetText(b.prenom, prenom);
    SetText(b.nom, nom);
    SetText(b.nirCertifie, nirCertifie);
    b.dateNaissance = naissance;
    b.rang = rang;
    b.qualite = qualite;
    return b;
}

// Generation 2 with its SIGAMO2 key, a CPS, the insured and one child.
inline DonneesJeton ExampleGeneration2()
{
    // d{} zero-initialises the fields the example leaves unset.
    DonneesJeton d{};
    d.masque = 0;
    d.typeIdentificationPs = '8';
    SetText(d.identifiantPs, "81234567890");
    SetText(d.nir, "1850512345678");
    SetText(d.codeRegime, "01");
    SetText(d.caisseGestionnaire, "123");
    SetText(d.centreGestionnaire, "4567");
    SetText(d.noSerie, "00001234567890ABCDEF");
    SetText(d.nomPatronymique, "DUPONT");
    // The serial is copied as raw bytes, with no terminator.
    const std::uint8_t serial[4] = {0x9A, 0xBC, 0x12, 0x34};
    std::memcpy(d.noSerieInterne, serial, 4);
    // The count matches the two beneficiary entries filled below.
    d.nbBeneficiaires = 2;
    d.beneficiaires[0] = Beneficiaire("JEAN", "DUPONT", "1850512345678", {12, 5, 1985}, '1', '0');
    d.beneficiaires[1] = Beneficiaire("LEA", "DUPONT", "", {3, 2, 2015}, '1', '6');
    d.typeCarte = 3;
    d.natureCarte = 'R';
    d.numEncarteur = 7;
    d.numApplication = 0x3F95;
    SetText(d.nomCleMere, "MOTHERKEY");
    d.cleGeneration2 = 1;
    const std::uint8_t cryptogram[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                         0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    std::memcpy(d.cryptogramme, cryptogram, sizeof cryptogram);
    // The length comes from sizeof, so it always matches the 16 bytes copied; with key flag 1, 16
    // is the shortest length accepted.
    d.longueurCryptogramme = sizeof cryptogram;
    return d;
}
