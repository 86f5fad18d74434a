/*
 * Drives the generation-2 Orvane card simulator only through raw APDUs sent with Transmit, loading
 * the card images orvane2-r.card and orvane2-t.card with PoweredCard. The tests check T=0
 * chaining: a 61xx status announces data, GET RESPONSE fetches it once, and 6Cxx gives the exact
 * length when Le is wrong. They also cover selection by identifier, name and path, GET DATA, and
 * the layouts of EF-INFOTECH and "ORVANE 1". The last test checks AES-CMAC cryptograms under keys
 * chosen through MANAGE SECURITY ENVIRONMENT. Two helpers select the Orvane DF and one of its EFs,
 * and read an EF chunk by chunk.
 */
#include "tests/sim/orvane2/orvane2_card.h"

#include <gtest/gtest.h>

#include "tests/sim/card_models.h"
#include "tests/sim/orvane1/test_zone_decoder.h"
#include "tests/sim/pki/crypto.h"
#include "tests/sim/sim_test_support.h"

using sim::Bytes;
using simtest::Cat;
using simtest::Ok;
using simtest::PoweredCard;

namespace {

// The 11 bytes match the Lc 0B used whenever the Orvane DF is selected by name.
const Bytes kOrvaneName{0xD2, 0x50, 0x00, 0x00, 0x02, 'O', 'R', 'V', 'A', 'N', 'E'};

// Reads a whole EF of the current DF in chunks of 248, as the reading side does.
Bytes ReadFile(sim::CardSimulator& card, std::size_t size)
{
    Bytes content;
    while (content.size() < size) {
        // For 3956 bytes this makes 15 reads of 248 and a last one of 236, and the offset goes
        // into P1-P2 as two bytes; for example, 3720 is sent as 0E 88.
        const std::size_t chunk = std::min<std::size_t>(248, size - content.size());
        const auto answer =
            card.Transmit({0x00, 0xB0, static_cast<std::uint8_t>(content.size() >> 8),
                           static_cast<std::uint8_t>(content.size()), static_cast<std::uint8_t>(chunk)});
        // The answer must be exactly the chunk plus the two status bytes, so a 6Cxx or 6Bxx answer
        // ends the read early with a failure recorded.
        if (!answer || answer->size() != chunk + 2) {
            ADD_FAILURE() << "READ BINARY at " << content.size();
            return content;
        }
        content.insert(content.end(), answer->begin(), answer->end() - 2);
    }
    return content;
}

// P2 0C asks for no response data, so both SELECTs answer only a status word; the EF is looked up
// under the DF just selected, and no answer gives an empty result.
Bytes SelectOrvaneFile(sim::CardSimulator& card, std::uint8_t hi, std::uint8_t lo)
{
    EXPECT_EQ(card.Transmit(Cat({0x00, 0xA4, 0x04, 0x0C, 0x0B}, kOrvaneName)), (Bytes{0x90, 0x00}));
    return card.Transmit({0x00, 0xA4, 0x02, 0x0C, 0x02, hi, lo}).value_or(Bytes{});
}

} // namespace

// Recognition of the generation-2 chip: EF-DIR through 61xx and GET RESPONSE, then
// READ BINARY of exactly its size; the CPS class is refused.
TEST(Orvane2Card, RecognitionAnswersAndT0Chaining)
{
    auto card = PoweredCard("orvane2-r.card");
    EXPECT_EQ(card->Atr(), (Bytes{0x3B, 0xE5, 0x00, 0x00, 0x00, 0x80, 0x09, 0xEA, 0x90, 0x00}));
    // Any class other than 00 is refused with 6E00, whatever the instruction.
    EXPECT_EQ(card->Transmit({0xA0, 0xA4, 0x00, 0x00, 0x02, 0x2F, 0x00}), (Bytes{0x6E, 0x00}));
    EXPECT_EQ(card->Transmit({0xBC, 0xC0, 0x00, 0x00, 0x08}), (Bytes{0x6E, 0x00}));

    // P2 04 asks for the FCP, which is held back and announced as 61 0D, that is 13 bytes.
    EXPECT_EQ(card->Transmit({0x00, 0xA4, 0x02, 0x04, 0x02, 0x2F, 0x00}), (Bytes{0x61, 0x0D}));
    // Le 0E is larger than the 13 pending bytes, so the card gives the exact length and keeps the
    // data.
    EXPECT_EQ(card->Transmit({0x00, 0xC0, 0x00, 0x00, 0x0E}), (Bytes{0x6C, 0x0D})) << "a wrong Le";
    const Bytes fcp{0x62, 0x0B, 0x80, 0x02, 0x00, 0x0F, 0x82, 0x01, 0x01, 0x83, 0x02, 0x2F, 0x00};
    // The FCP gives size 00 0F (15 bytes), which is why READ BINARY of 0F succeeds, 10 gets 6C0F
    // and offset 0F gets 6B00.
    EXPECT_EQ(card->Transmit({0x00, 0xC0, 0x00, 0x00, 0x0D}), Ok(fcp)) << "the data survive a 6Cxx";
    EXPECT_EQ(card->Transmit({0x00, 0xC0, 0x00, 0x00, 0x0D}), (Bytes{0x69, 0x85})) << "fetched once";
    // The 15 bytes are the EF-DIR record: 61 0D, then 4F 0B and the 11-byte DF name.
    EXPECT_EQ(card->Transmit({0x00, 0xB0, 0x00, 0x00, 0x0F}), Ok(Cat({0x61, 0x0D, 0x4F, 0x0B}, kOrvaneName)));
    EXPECT_EQ(card->Transmit({0x00, 0xB0, 0x00, 0x00, 0x10}), (Bytes{0x6C, 0x0F}));
    EXPECT_EQ(card->Transmit({0x00, 0xB0, 0x00, 0x0F, 0x01}), (Bytes{0x6B, 0x00}));

    // Another command drops the pending answer; a reset too.
    EXPECT_EQ(card->Transmit({0x00, 0xA4, 0x02, 0x04, 0x02, 0x2F, 0x00}), (Bytes{0x61, 0x0D}));
    // Any command other than GET RESPONSE discards the pending FCP, so the next fetch fails with
    // 6985.
    EXPECT_EQ(card->Transmit({0x00, 0xCA, 0xDF, 0x48, 0x01}), Ok({0xF0}));
    EXPECT_EQ(card->Transmit({0x00, 0xC0, 0x00, 0x00, 0x0D}), (Bytes{0x69, 0x85}));
    EXPECT_EQ(card->Transmit({0x00, 0xA4, 0x02, 0x04, 0x02, 0x2F, 0x00}), (Bytes{0x61, 0x0D}));
    card->Reset();
    EXPECT_EQ(card->Transmit({0x00, 0xC0, 0x00, 0x00, 0x0D}), (Bytes{0x69, 0x85}));
    // A shorter Le leaves the rest announced.
    EXPECT_EQ(card->Transmit({0x00, 0xA4, 0x02, 0x04, 0x02, 0x2F, 0x00}), (Bytes{0x61, 0x0D}));
    // Le 04 returns the first four FCP bytes, and 61 09 announces the 9 bytes still pending.
    EXPECT_EQ(card->Transmit({0x00, 0xC0, 0x00, 0x00, 0x04}), (Bytes{0x62, 0x0B, 0x80, 0x02, 0x61, 0x09}));
}

TEST(Orvane2Card, SelectionsAndStatusWords)
{
    auto card = PoweredCard("orvane2-t.card");
    // The second case fails because EF-INFOTECH (2001) lives under the Orvane DF and not under the
    // MF. Also in this table: the serial is 8 bytes, so Le 00 gets 6C08; MSE fails at the MF; and
    // a cryptogram without a chosen key gets 6985.
    const std::vector<std::pair<Bytes, Bytes>> cases = {
        {{0x00, 0xA4, 0x00, 0x0C, 0x02, 0x3F, 0x00}, {0x90, 0x00}},
        {{0x00, 0xA4, 0x02, 0x0C, 0x02, 0x20, 0x01}, {0x6A, 0x82}}, // EF-INFOTECH is not under the MF
        {{0x00, 0xA4, 0x04, 0x0C, 0x07, 'T', 'E', 'S', 'T', '-', 'M', 'F'}, {0x90, 0x00}},
        {Cat({0x00, 0xA4, 0x04, 0x00, 0x0C, 0xA0, 0x00, 0x00, 0x02, 0x43}, {'O', 'R', 'V', 'A', 'N', 'E', '2'}),
         {0x6A, 0x82}},
        {{0x00, 0xB0, 0x00, 0x00, 0x04}, {0x69, 0x86}}, // no current EF
        {{0x00, 0xCA, 0x02, 0x5A, 0x08}, Ok({0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x34, 0x56})},
        {{0x00, 0xCA, 0x02, 0x5A, 0x00}, {0x6C, 0x08}},
        {{0x00, 0xCA, 0xDF, 0x48, 0x01}, Ok({0xD2})},
        {{0x00, 0xCA, 0x01, 0x01, 0x01}, {0x6A, 0x88}},
        {{0x00, 0x22, 0xF3, 0x01, 0x00}, {0x6A, 0x88}}, // keys live in the Orvane DF
        {{0x00, 0x2A, 0x8E, 0x80, 0x01, 0x00}, {0x69, 0x85}},
        {{0x00, 0xEE, 0x00, 0x00, 0x00}, {0x6D, 0x00}},
    };
    for (const auto& [command, answer] : cases) EXPECT_EQ(card->Transmit(command), answer) << sim::ToHex(command);

    // A path from the MF reaches "ORVANE 1", whose first word is zone 51.
    EXPECT_EQ(card->Transmit({0x00, 0xA4, 0x00, 0x0C, 0x02, 0x3F, 0x00}), (Bytes{0x90, 0x00}));
    // P1 09 selects by a path from the current DF, here 5000 then 2002, from the MF.
    EXPECT_EQ(card->Transmit({0x00, 0xA4, 0x09, 0x0C, 0x04, 0x50, 0x00, 0x20, 0x02}), (Bytes{0x90, 0x00}));
    const auto word = card->Transmit({0x00, 0xB0, 0x00, 0x00, 0x04});
    ASSERT_TRUE(word && word->size() == 6);
    EXPECT_EQ(simtest::DecodeZone(Bytes(word->begin(), word->begin() + 4), "4N")->text, "1000");
    // Le 2D asks for 45 bytes and the 2 status bytes make 47; bytes 25-26 hold the issuer digits
    // of this image.
    const auto chip = card->Transmit({0x00, 0xCA, 0x9F, 0x7F, 0x2D});
    ASSERT_TRUE(chip && chip->size() == 47);
    EXPECT_EQ((Bytes{(*chip)[25], (*chip)[26]}), (Bytes{0x09, 0x99}));
}

// EF-INFOTECH names every object; its items 80 and 81 fit in the first 20 bytes, and
// "ORVANE 1" keeps its table of contents from size - 48 downwards.
TEST(Orvane2Card, InfotechAndOrvane1File)
{
    auto card = PoweredCard("orvane2-r.card");
    EXPECT_EQ(SelectOrvaneFile(*card, 0x20, 0x01), (Bytes{0x90, 0x00}));
    const auto head = card->Transmit({0x00, 0xB0, 0x00, 0x00, 0x14});
    ASSERT_TRUE(head && head->size() == 22);
    // E0 82 carries a two-byte length, so the whole file is 4 + that length bytes.
    EXPECT_EQ(Bytes(head->begin(), head->begin() + 2), (Bytes{0xE0, 0x82}));
    // After the A0 header come item 80 (cache key 01 01) and item 81 (date 20 24 01 15), both
    // within the first 20 bytes; the A0 length byte is read back, not checked.
    EXPECT_EQ(Bytes(head->begin() + 4, head->begin() + 20), (Bytes{0xA0, (*head)[5], 0x80, 0x02, 0x01, 0x01, 0x81, 0x04,
                                                                   0x20, 0x24, 0x01, 0x15, 0x82, 0x0B, 'M', 0x00}));
    const std::size_t size = 4u + static_cast<std::size_t>((*head)[2] << 8 | (*head)[3]);
    const Bytes infotech = ReadFile(*card, size);
    const auto entry = [&](const std::string& name) -> Bytes {
        // Entries start after the A0 template, at 6 + its length byte, and each one spans 2 + its
        // length byte. Only the 16 bytes are compared: tag, length 0E, an 8-character name, 'V',
        // 00, a 2-byte identifier and 2 more bytes.
        for (std::size_t at = 6u + infotech[5]; at + 16 <= infotech.size(); at += 2u + infotech[at + 1])
            if (std::string(infotech.begin() + static_cast<long>(at) + 2,
                            infotech.begin() + static_cast<long>(at) + 10) == name)
                return Bytes(infotech.begin() + static_cast<long>(at), infotech.begin() + static_cast<long>(at) + 16);
        return {};
    };
    // Files carry tag 80 with their fid (2002, 2003, 2004); keys carry tag 81 with their object id
    // and environment, such as 02 10 and 03 for AUTASYM2.
    EXPECT_EQ(entry("ORVANE 1"),
              Cat({0x80, 0x0E, 'O', 'R', 'V', 'A', 'N', 'E', ' ', '1'}, {'V', 0x00, 0x20, 0x02, 0xFF, 0xFF}));
    EXPECT_EQ(entry("SIG-AMO "),
              Cat({0x81, 0x0E, 'S', 'I', 'G', '-', 'A', 'M', 'O', ' '}, {'V', 0x00, 0x02, 0x01, 0x01, 0x00}));
    EXPECT_EQ(entry("AUTASYM2"),
              Cat({0x81, 0x0E, 'A', 'U', 'T', 'A', 'S', 'Y', 'M', '2'}, {'V', 0x00, 0x02, 0x10, 0x03, 0x00}));
    EXPECT_EQ(entry("CVC-CA-2"),
              Cat({0x80, 0x0E, 'C', 'V', 'C', '-', 'C', 'A', '-', '2'}, {'V', 0x00, 0x20, 0x03, 0x01, 0x60}));
    EXPECT_EQ(entry("CVCCARD2"),
              Cat({0x80, 0x0E, 'C', 'V', 'C', 'C', 'A', 'R', 'D', '2'}, {'V', 0x00, 0x20, 0x04, 0x01, 0x62}));

    EXPECT_EQ(card->Transmit({0x00, 0xA4, 0x02, 0x0C, 0x02, 0x20, 0x02}), (Bytes{0x90, 0x00}));
    const Bytes file = ReadFile(*card, 3956);
    std::vector<simtest::TocEntry> toc;
    // The table of contents is read backwards in 4-byte words from offset 3908 until an end word
    // appears; the first word, read first, is zone 51.
    for (std::size_t at = 3956 - 48; toc.empty() || !simtest::IsEndWord(toc.back()); at -= 4)
        toc.push_back(simtest::DecodeTocWord(&file[at]));
    EXPECT_EQ(toc.front().zone, 51);
    EXPECT_EQ(toc.front().chaining, 0xFF);
    EXPECT_EQ(simtest::DecodeZone(Bytes(file.begin(), file.begin() + 4), "4N")->text, "1000");
    int zone52 = 0;
    std::vector<int> identities;
    for (const auto& e : toc) {
        zone52 += e.zone == 52;
        if (e.zone == 2) identities.push_back(e.chaining);
    }
    EXPECT_EQ(zone52, 1);
    EXPECT_EQ(identities, (std::vector<int>{0, 1}));
    // The 44 bytes after offset 3912 are all FF, so the table's first word ends right where this
    // padding starts.
    EXPECT_EQ(Bytes(file.end() - 44, file.end()), Bytes(44, 0xFF));
}

// The cryptogram of the checksum operation and the mother key name of the key's data object.
TEST(Orvane2Card, CryptogramAndMotherKey)
{
    auto card = PoweredCard("orvane2-r.card");
    EXPECT_EQ(card->Transmit(Cat({0x00, 0xA4, 0x04, 0x0C, 0x0B}, kOrvaneName)), (Bytes{0x90, 0x00}));
    // The header list asks, in object FF 02 01, for the key 01 04 and its E2 item 85; the card
    // announces 22 bytes (61 16).
    EXPECT_EQ(
        card->Transmit({0x00, 0xCB, 0x3F, 0xFF, 0x0A, 0x4D, 0x08, 0xFF, 0x02, 0x01, 0x04, 0xE2, 0x02, 0x85, 0x00}),
        (Bytes{0x61, 0x16}));
    const std::string mother = "CLEMERE-TEST-1";
    // The nested lengths add up: 12 (18) covers E2 10 and its 16 bytes, and 0E covers the
    // 14-character mother key name.
    EXPECT_EQ(card->Transmit({0x00, 0xC0, 0x00, 0x00, 0x16}),
              Ok(Cat({0xFF, 0x02, 0x01, 0x12, 0xE2, 0x10, 0x85, 0x0E}, Bytes(mother.begin(), mother.end()))));

    const Bytes data{'D', 'A', 'T', 'A', ' ', 'T', 'O', ' ', 'S', 'I', 'G', 'N'};
    const Bytes command = Cat({0x00, 0x2A, 0x8E, 0x80, static_cast<std::uint8_t>(data.size())}, data);
    struct Case {
        std::uint8_t se;
        const char* key;
        std::size_t length;
    };
    for (const Case& c :
         {Case{0x01, "00112233445566778899AABBCCDDEEFF", 8}, Case{0x02, "0F1E2D3C4B5A69788796A5B4C3D2E1F0", 16}}) {
        // MSE RESTORE (P1 F3) chooses the key by environment number: environment 01 gives an
        // 8-byte cryptogram and 02 gives a 16-byte one, each the start of the AES-CMAC over the
        // data.
        EXPECT_EQ(card->Transmit({0x00, 0x22, 0xF3, c.se, 0x00}), (Bytes{0x90, 0x00}));
        EXPECT_EQ(card->Transmit(command), (Bytes{0x61, static_cast<std::uint8_t>(c.length)}));
        Bytes expected = sim::AesCmac(sim::Hex(c.key), data);
        expected.resize(c.length);
        EXPECT_EQ(card->Transmit({0x00, 0xC0, 0x00, 0x00, static_cast<std::uint8_t>(c.length)}), Ok(expected));
    }
    // 256 data bytes travel with Lc 00
    const Bytes big(256, 0x5A);
    // The key of environment 02 is still current, so 256 bytes sent with Lc 00 give the full
    // 16-byte CMAC.
    EXPECT_EQ(card->Transmit(Cat({0x00, 0x2A, 0x8E, 0x80, 0x00}, big)), (Bytes{0x61, 0x10}));
    EXPECT_EQ(card->Transmit({0x00, 0xC0, 0x00, 0x00, 0x10}),
              Ok(sim::AesCmac(sim::Hex("0F1E2D3C4B5A69788796A5B4C3D2E1F0"), big)));
    // An unknown environment is refused, and afterwards no key is usable, so the cryptogram gets
    // 6985.
    EXPECT_EQ(card->Transmit({0x00, 0x22, 0xF3, 0x07, 0x00}), (Bytes{0x6A, 0x88}));
    EXPECT_EQ(card->Transmit(command), (Bytes{0x69, 0x85}));
}
