// The values the token requests derive from the card information items.
#include <gtest/gtest.h>

#include <string>

#include "cardservice/library/requests/items_jeton.h"

namespace {

TEST(NumeroSerieLecture, LastEightCharactersOrTheWholeText)
{
    const struct {
        const char* numSerie;
        const char* attendu;
    } cas[] = {
        {"00012345678", "12345678"}, // 11 characters: the last 8
        {"1234", "1234"},            // shorter: whole
        {"12345678", "12345678"},    // exactly 8
        {"", ""},
        {"98765432109876543210", "76543210"},
    };
    for (const auto& c : cas) {
        char sortie[9] = "XXXXXXXX";
        NumeroSerieLecture(c.numSerie, sortie);
        EXPECT_STREQ(sortie, c.attendu) << c.numSerie;
    }
}

TEST(ChoisirCleMere, TheGenerationTwoKeyWhenItsNameCameBack)
{
    InfosOrvaneJeton infos{};
    std::string("SIG-AMO").copy(infos.cleSigAmo, 7);
    CleMere cle = ChoisirCleMere(infos);
    EXPECT_STREQ(cle.nom, "SIG-AMO");
    EXPECT_EQ(cle.generation2, 0);

    std::string("SIGAMO2").copy(infos.cleSigAmo2, 7);
    cle = ChoisirCleMere(infos);
    EXPECT_STREQ(cle.nom, "SIGAMO2");
    EXPECT_EQ(cle.generation2, 1);

    // Generation 1: neither name; the key is the empty text, flag 0.
    const InfosOrvaneJeton generation1{};
    cle = ChoisirCleMere(generation1);
    EXPECT_STREQ(cle.nom, "");
    EXPECT_EQ(cle.generation2, 0);
}

} // namespace
