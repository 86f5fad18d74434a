// FMESS_LPHY appends one zone to the physical-read message, within its buffer.
#include <gtest/gtest.h>

#include <vector>

#include "cardservice/nolt/helpers/message_physique.h"
#include "tests/cardservice/support/nolt_trace_capture.h"

namespace {

// Type 51 at position 5 with "1000" fills bytes 5 to 9: the type byte, then the four characters.
// Position moves to 5+1+4 = 10. Byte 10 keeps 0xEE, so no terminator is written, and the trace
// counts only the 4 characters.
TEST(FmessLphy, WritesTypeThenCharactersAndMovesThePosition)
{
    cstest::NoltTraceCapture traces;
    std::vector<uint8_t> tampon(16, 0xEE);
    uint32_t position = 5;
    EXPECT_EQ(FMESS_LPHY(51, 4, "1000", tampon.data(), 16, &position), NOLT_OK);
    EXPECT_EQ(position, 10u);
    EXPECT_EQ(std::vector<uint8_t>(tampon.begin() + 5, tampon.begin() + 11),
              (std::vector<uint8_t>{51, '1', '0', '0', '0', 0xEE}));
    EXPECT_EQ(traces.Messages(), (std::vector<std::string>{"[FMESS_LPHY]", "[FMESS_LPHY] Reponse=4 octets"}));
}

// Zone 8 puts a length byte between the type and the text: 1+1+3 = 5 bytes.
TEST(FmessLphy, TheAddressZoneCarriesALengthByte)
{
    std::vector<uint8_t> tampon(16, 0);
    uint32_t position = 0;
    EXPECT_EQ(FMESS_LPHY(8, 3, "AB_", tampon.data(), 16, &position), NOLT_OK);
    EXPECT_EQ(position, 5u);
    EXPECT_EQ(std::vector<uint8_t>(tampon.begin(), tampon.begin() + 5), (std::vector<uint8_t>{8, 3, 'A', 'B', '_'}));
}

// A zone that would not fit the buffer is refused whole and the position stays.
TEST(FmessLphy, RefusesAnElementPastTheBuffer)
{
    std::vector<uint8_t> tampon(8, 0xEE);
    uint32_t position = 4;
    // From position 4 in an 8-byte buffer, 1+4 = 5 bytes would end at 9, so nothing is written.
    // The 1+3 = 4 bytes on the next call end exactly at 8 and are accepted.
    EXPECT_EQ(FMESS_LPHY(51, 4, "1000", tampon.data(), 8, &position), NOLT_ERR_PARAM_LONGUEUR);
    EXPECT_EQ(position, 4u);
    EXPECT_EQ(tampon, std::vector<uint8_t>(8, 0xEE));
    EXPECT_EQ(FMESS_LPHY(51, 3, "100", tampon.data(), 8, &position), NOLT_OK) << "exactly the room left";
    EXPECT_EQ(position, 8u);
    // Position 9 is already past the 8-byte buffer, so even an empty zone is refused.
    position = 9;
    EXPECT_EQ(FMESS_LPHY(1, 0, "", tampon.data(), 8, &position), NOLT_ERR_PARAM_LONGUEUR) << "position past the end";
}

TEST(FmessLphy, RefusesAnAddressLengthThatDoesNotFitItsByte)
{
    std::vector<uint8_t> tampon(400, 0);
    std::string texte(256, 'A');
    uint32_t position = 0;
    // A length of 256 cannot be held by the one length byte, whose maximum is 255. It is refused
    // although the 400-byte buffer has room for all 258 bytes.
    EXPECT_EQ(FMESS_LPHY(8, 256, texte.c_str(), tampon.data(), 400, &position), NOLT_ERR_PARAM_LONGUEUR);
    EXPECT_EQ(position, 0u);
}

} // namespace
