// The text helpers of the card-management layer over fixed-width card fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cardservice/nolt/helpers/textes_carte.h"

namespace {

// Each character is multiplied into the base even when its value exceeds the base: 'A' is 10, so
// "A5" in base 10 is 10*10+5 = 105. 'Z' is 35 and '?' is 15. A length of 0 gives 0, and only the
// first length characters are read.
TEST(TexteVersNombre, ReadsDigitsAndLettersInABase)
{
    EXPECT_EQ(texteVersNombre("0123", 4, 10), 123u);
    EXPECT_EQ(texteVersNombre("FF", 2, 16), 255u);
    EXPECT_EQ(texteVersNombre("Z", 1, 36), 35u);
    EXPECT_EQ(texteVersNombre("A5", 2, 10), 105u) << "a letter counts from 10 upwards";
    EXPECT_EQ(texteVersNombre("?", 1, 16), 15u) << "the card's unknown digit is 15";
    EXPECT_EQ(texteVersNombre("", 0, 10), 0u);
    EXPECT_EQ(texteVersNombre("12345", 2, 10), 12u) << "only the given length";
}

TEST(NombreVersTexte, WritesFixedWidthAndDropsHigherDigits)
{
    char texte[8];
    // The output is always exactly the width, zero-padded and terminated; the 8-byte buffer holds
    // 5 digits plus the NUL. 12345 in width 3 keeps the low "345", and hex letters come out
    // uppercase.
    nombreVersTexte(42, 5, 10, texte);
    EXPECT_STREQ(texte, "00042");
    nombreVersTexte(0xBEEF, 4, 16, texte);
    EXPECT_STREQ(texte, "BEEF");
    nombreVersTexte(12345, 3, 10, texte);
    EXPECT_STREQ(texte, "345");
}

TEST(DeuxChiffres, ReadsTheTwoCharactersAtAPosition)
{
    // Reads the two characters from the given index: "240115" at 2 is "01", giving 1.
    EXPECT_EQ(deuxChiffres("240115", 2), 1u);
    EXPECT_EQ(deuxChiffres("240115", 4), 15u);
}

TEST(CopieTexte, CopiesAndTerminatesButWritesNothingForZero)
{
    char cible[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    // Copies 3 bytes and puts the NUL at index 3, leaving index 4 as 'x'. A length of 0 leaves
    // even the first byte alone.
    copieTexte(cible, "ABCDEF", 3);
    EXPECT_STREQ(cible, "ABC");
    EXPECT_EQ(cible[4], 'x') << "nothing past the terminator";
    char intacte[2] = {'y', 'y'};
    copieTexte(intacte, "A", 0);
    EXPECT_EQ(intacte[0], 'y');
}

TEST(RemplacerOctets, ReplacesBothBytesInTheFirstN)
{
    char texte[] = "A_B[C_";
    // Both '_' and '[' become ' ' within the first 5 bytes; the '_' at index 5 lies outside them
    // and stays.
    remplacerOctets(texte, 5, '_', '[', ' ');
    EXPECT_STREQ(texte, "A B C_");
}

TEST(SupprimerBlancsFin, TrimsBlanksTabsAndTerminatorsFromTheLength)
{
    // Trims backward from the given length over blanks, tabs and NULs. In court, the NULs after
    // "AB  " are passed over before the blanks are trimmed, and an all-blank text ends empty.
    char texte[] = "AB C \t  ";
    supprimerBlancsFin(texte, 8);
    EXPECT_STREQ(texte, "AB C");
    EXPECT_EQ(texte[7], '\0');
    char court[8] = "AB  "; // terminators after the blanks
    supprimerBlancsFin(court, 8);
    EXPECT_STREQ(court, "AB");
    char vide[4] = "   ";
    supprimerBlancsFin(vide, 3);
    EXPECT_STREQ(vide, "");
}

TEST(EstMasque, AllQuestionMarksForDigitsAllUnderscoresOtherwise)
{
    // With kMasqueChiffres only all '?' counts as masked. Otherwise only all '_' does, and one
    // other character breaks the mask.
    EXPECT_TRUE(estMasque("???", 3, kMasqueChiffres));
    EXPECT_FALSE(estMasque("??1", 3, kMasqueChiffres));
    EXPECT_FALSE(estMasque("___", 3, kMasqueChiffres));
    EXPECT_TRUE(estMasque("___", 3, 0));
    EXPECT_FALSE(estMasque("???", 3, 0));
}

} // namespace
