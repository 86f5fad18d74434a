// EF-INFOTECH of the generation-2 card and its cache file "ef_infotech2.bin": what is
// read from the card, what is written to the file byte for byte, and every unusable
// form of the file or of the card's data.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "cardaccess/orvane2/ef_infotech.h"
#include "cardaccess/orvane2/orvane2_codes.h"
#include "tests/cardaccess/component/orvane2_card_fixture.h"
#include "tests/sim/orvane2/orvane2_card.h"
#include "util/bcd_hex.h"

namespace {

using sim::Bytes;

class EfInfotechTest : public Orvane2CardTest {
protected:
    // The cache file sits under the test's own data directory, so each test starts without one.
    std::string CacheFile() const { return dataDir_.path() + "/cordalis/brimsel/ef_infotech2.bin"; }
    std::string CacheBytes() const { return testsupport::ReadFile(CacheFile()); }
    void WriteCache(const Bytes& bytes) const
    {
        // The directory is made first because a fresh data directory does not hold it.
        std::filesystem::create_directories(dataDir_.path() + "/cordalis/brimsel");
        std::ofstream(CacheFile(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    Bytes CardFile() const { return static_cast<sim::Orvane2Card*>(card_)->FileContent(0x2001); }
    // A cache record is the 2-byte key, the content length on 4 bytes high byte first, then the
    // content: key 01 01 with 300 bytes gives 01 01 00 00 01 2C and the 300 bytes.
    static Bytes Record(const Bytes& key, const Bytes& content)
    {
        Bytes record = key;
        uint8_t length[4];
        WriteU32Be(static_cast<uint32_t>(content.size()), length);
        record.insert(record.end(), length, length + 4);
        record.insert(record.end(), content.begin(), content.end());
        return record;
    }
    static std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

    // Inserts and recognises the card, selects EF-INFOTECH, clears the log.
    void Prepare(const std::string& fixture)
    {
        Insert(fixture);
        RegisterAndPowerOn();
        uint8_t state[4] = {};
        ASSERT_EQ(Reconnaissance(num_, atr_, atrLength_, state), 0);
        ASSERT_EQ(SelectionApplicationOrvane(num_), 0);
        ASSERT_EQ(SelectionFichierEFInfotech(num_), 0);
        card_->ClearLog();
        traces_.Clear();
    }
    CodeRetourBrimsel Read()
    {
        uint32_t content = 0, templateSize = 0;
        uint8_t date[4] = {};
        const CodeRetourBrimsel result = LectureFichierEFInfotech(num_, region_, &content, &templateSize, date);
        content_ = content;
        template_ = templateSize;
        std::memcpy(date_, date, 4);
        return result;
    }
    size_t ReadBinaries() const { return CountIns(0xB0); }

    // 1024 bytes, the same bound the parser table checks with entries of 1,025 bytes.
    uint8_t region_[1024] = {};
    uint32_t content_ = 0, template_ = 0;
    uint8_t date_[4] = {};
};

TEST_F(EfInfotechTest, AFirstReadTakesTheCardAndKeepsTheWholeFileInTheCache)
{
    Prepare("orvane2-r.card");
    ASSERT_EQ(Read(), 0);
    const Bytes file = CardFile();
    ASSERT_GT(file.size(), 20u);
    EXPECT_EQ(CacheBytes(), Text(Record({0x01, 0x01}, file)));
    EXPECT_EQ(Commands().front(), "00 B0 00 00 14") << "the first 20 bytes";
    // The first 20 bytes, then the rest in 248-byte reads: for a 500-byte file that is 1 + (480 +
    // 247) / 248 = 3 reads.
    EXPECT_EQ(ReadBinaries(), 1 + (file.size() - 20 + 247) / 248);
    EXPECT_EQ(Bytes(date_, date_ + 4), (Bytes{0x20, 0x24, 0x01, 0x15}));
    EXPECT_EQ(Context().tailleFichierOrvane1, 3956u) << "FF FF stands for 3,956 bytes";
    // The region: everything after the A0 template.
    EXPECT_EQ(Bytes(region_, region_ + (content_ - template_)), Bytes(file.end() - (content_ - template_), file.end()));
    const std::vector<std::string> expected = {"Chargement du fichier ef_infotech2.bin",
                                               "Lecture du fichier EF_INFOTECH en carte",
                                               "Sauvegarde ef_infotech2.bin"};
    EXPECT_TRUE(TracedInOrder(expected));
}

TEST_F(EfInfotechTest, ASecondCardStartReadsOnlyTheFirst20Bytes)
{
    Prepare("orvane2-r.card");
    ASSERT_EQ(Read(), 0);
    const std::string cached = CacheBytes();
    const std::vector<uint8_t> firstRegion(region_, region_ + (content_ - template_));

    card_->ClearLog();
    traces_.Clear();
    ASSERT_EQ(Read(), 0);
    // The key read in the first 20 bytes matches the cached record, so one read is enough and the
    // cache is left as it was.
    EXPECT_EQ(ReadBinaries(), 1u);
    EXPECT_EQ(CacheBytes(), cached) << "nothing appended";
    EXPECT_EQ(Bytes(region_, region_ + (content_ - template_)), firstRegion);
    EXPECT_TRUE(Traced("Ef_infotech a \xE9t\xE9 trouve dans ef_infotech2.bin"));
}

TEST_F(EfInfotechTest, ACacheKeyBeginningFFKeepsTheFileOutOfTheCache)
{
    // The key's first byte FF makes the read skip the cache both ways: the file is neither loaded
    // nor saved, and is read whole from the card.
    Prepare(catest::FixtureWith("orvane2-r.card", {{"infotech_key", "FF 01"}}));
    ASSERT_EQ(Read(), 0);
    EXPECT_EQ(CacheBytes(), "") << "not written";
    EXPECT_GT(ReadBinaries(), 1u);
    EXPECT_TRUE(Traced("Lecture fichier EF_INFOTECH en carte"));
    EXPECT_FALSE(Traced("Chargement du fichier ef_infotech2.bin"));
}

TEST_F(EfInfotechTest, TheFirstRecordOfAKeyWins)
{
    Prepare("orvane2-r.card");
    Bytes first = CardFile();
    // The first record names another size for "ORVANE 1": 0E 10 (3,600 bytes).
    const Bytes name{'O', 'R', 'V', 'A', 'N', 'E', ' ', '1'};
    const auto at = std::search(first.begin(), first.end(), name.begin(), name.end());
    ASSERT_NE(at, first.end());
    *(at + 8 + 4) = 0x0E;
    *(at + 8 + 5) = 0x10;
    Bytes file = Record({0x01, 0x01}, first);
    const Bytes second = Record({0x01, 0x01}, CardFile());
    // Both records carry the card's key 01 01; the first one is used, and it differs from the
    // card.
    file.insert(file.end(), second.begin(), second.end());
    WriteCache(file);

    ASSERT_EQ(Read(), 0);
    EXPECT_EQ(Context().tailleFichierOrvane1, 0x0E10u);
    EXPECT_EQ(ReadBinaries(), 1u);
}

struct UnusableCache {
    const char* name;
    Bytes file; // built by the test from the card's file when empty
};

TEST_F(EfInfotechTest, AnUnusableCacheFileIsReadAgainFromTheCardAndLeftAsItIs)
{
    Prepare("orvane2-r.card");
    const Bytes card = CardFile();
    Bytes lengthPastEnd = Record({0x01, 0x01}, card);
    // Removing the last byte makes the declared length run one byte past the file's end.
    lengthPastEnd.pop_back();
    Bytes tooLongRecord = Record({0x01, 0x01}, Bytes(2000, 0xE0));
    // Key 02 01 does not match the card, so the search moves on to a record header cut to three
    // bytes.
    Bytes cutHeader = Record({0x02, 0x01}, card);
    cutHeader.insert(cutHeader.end(), {0x01, 0x01, 0x00});
    const Bytes oversized(25001, 0x00);
    const UnusableCache cases[] = {
        {"a record longer than the file", lengthPastEnd},
        {"a matching record larger than the working buffer", tooLongRecord},
        {"a record header cut by the file's end", cutHeader},
        {"a file above 25,000 bytes", oversized},
        {"an empty file", Bytes()},
    };
    for (const UnusableCache& c : cases) {
        SCOPED_TRACE(c.name);
        WriteCache(c.file);
        card_->ClearLog();
        traces_.Clear();
        // Each unusable file still gives code 0: the card's file is read whole and the size comes
        // from the card, 3,956.
        ASSERT_EQ(Read(), 0);
        EXPECT_EQ(CacheBytes(), Text(c.file)) << "no save after an unreadable file";
        EXPECT_EQ(ReadBinaries(), 1 + (card.size() - 20 + 247) / 248);
        EXPECT_TRUE(Traced("Erreur lors de l'acc\xE9s au fichier ef_infotech2.bin, relecture du fichier en carte"));
        EXPECT_EQ(Context().tailleFichierOrvane1, 3956u);
    }
}

TEST_F(EfInfotechTest, CachedContentThatDoesNotParseIsReadAgainFromTheCard)
{
    Prepare("orvane2-r.card");
    const Bytes card = CardFile();
    Bytes broken = card;
    // The content must start with tag E0, so the cached copy fails to parse and the whole file is
    // read again from the card.
    broken[0] = 0xE1; // no E0 tag
    const Bytes file = Record({0x01, 0x01}, broken);
    WriteCache(file);

    ASSERT_EQ(Read(), 0);
    EXPECT_TRUE(Traced("Tag E0 non trouve dans dans le fichier EF-INFOTECH"));
    EXPECT_TRUE(Traced("Probleme de lecture du contenu du fichier ef_infotech2.bin, on relit le fichier EF_INFOTECH "
                       "en carte"));
    EXPECT_EQ(ReadBinaries(), 1 + 1 + (card.size() - 20 + 247) / 248) << "20 bytes, then the whole file again";
    EXPECT_EQ(CacheBytes(), Text(file)) << "no save";
}

TEST_F(EfInfotechTest, AZeroDateWarnsAndSkipsTheMappingVersion)
{
    // The same key 03 02 that the next test refuses passes here: with a zero date the read warns,
    // returns BRIM_AVERT_DATE_MAJ_NULLE and does not judge the mapping version.
    Prepare(catest::FixtureWith("orvane2-r.card", {{"infotech_date", "00 00 00 00"}, {"infotech_key", "03 02"}}));
    EXPECT_EQ(Read(), BRIM_AVERT_DATE_MAJ_NULLE);
    EXPECT_TRUE(Traced("WARNING =  Date de mise \xE0 jour \xE0 00000000 dans le fichier EF_INFOTECH"));
    const std::vector<std::string> lines = traces_.Lines();
    EXPECT_TRUE(catest::ContainsInOrder(
        lines, {catest::BasicLine("WARN", "BRIMSEL",
                                  catest::ReaderColumn(num_, "WARNING =  Date de mise \xE0 jour \xE0 00000000 dans le "
                                                             "fichier EF_INFOTECH"))}));
}

TEST_F(EfInfotechTest, AnotherMappingVersionIsRefused)
{
    Prepare(catest::FixtureWith("orvane2-r.card", {{"infotech_key", "03 02"}}));
    // The refusal comes after the first 20 bytes alone, and nothing is cached.
    EXPECT_EQ(Read(), BRIM_ERR_EF_INFOTECH);
    EXPECT_TRUE(Traced("Version mapping incorrecte dans fichier EF_INFOTECH lu en carte"));
    EXPECT_EQ(ReadBinaries(), 1u);
    EXPECT_EQ(CacheBytes(), "");
}

// ---------------------------------------------------------------- parser table

Bytes EfInfotech(const Bytes& templateItems, const Bytes& entries, bool longForm = true)
{
    // Wraps the template and entries in E0 as A0, template length, template, entries; 20 template
    // bytes and a 16-byte entry make 38 content bytes, giving E0 82 00 26 in long form or E0 26 in
    // short form.
    Bytes content{0xA0, static_cast<uint8_t>(templateItems.size())};
    content.insert(content.end(), templateItems.begin(), templateItems.end());
    content.insert(content.end(), entries.begin(), entries.end());
    Bytes file{0xE0};
    if (longForm) {
        file.insert(file.end(),
                    {0x82, static_cast<uint8_t>(content.size() >> 8), static_cast<uint8_t>(content.size())});
    } else {
        file.push_back(static_cast<uint8_t>(content.size()));
    }
    file.insert(file.end(), content.begin(), content.end());
    return file;
}

// Tag 80 holds the 2-byte cache key 05 01 and tag 81 the 4-byte date; the header checks below
// expect that key.
const Bytes kKeyDate{0x80, 0x02, 0x05, 0x01, 0x81, 0x04, 0x20, 0x24, 0x05, 0x06};
// Tag 82, length 0B: 'M', index 00, the 2F byte, then the length and the 7 bytes of the MF name
// the content check expects.
const Bytes kMRecord{0x82, 0x0B, 'M', 0x00, 0x2F, 0x07, 'T', 'E', 'S', 'T', '-', 'M', 'F'};
// Tag 80, length 0E: the 8-character name, 4 bytes, then the two size bytes FF FF.
const Bytes kOrvane1Entry{0x80, 0x0E, 'O', 'R', 'V', 'A', 'N', 'E', ' ', '1', 'V', 0x00, 0x20, 0x02, 0xFF, 0xFF};

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct ParseCase {
    const char* name;
    Bytes file;
    CodeRetourBrimsel header;  // AnalyseEnteteEfInfotech
    CodeRetourBrimsel content; // AnalyseContenuEfInfotech
};

TEST_F(EfInfotechTest, ParserTable)
{
    // The card is only powered, with no recognition or card start; the two parsers are called
    // directly on built files.
    Insert("orvane2-r.card");
    RegisterAndPowerOn();
    Bytes bigRegion = Join({kKeyDate, kMRecord});
    // 1,025 entry bytes are one over the region's 1024, and need the long form since the content
    // passes 255 bytes.
    const Bytes tooBig = EfInfotech(bigRegion, Bytes(1025, 0x00));
    Bytes index50 = kMRecord;
    index50[3] = 50;
    Bytes noSlash = kMRecord;
    noSlash[4] = 0x30;
    // Length 35 covers 'V', index 1 and 33 bytes of 2F.
    Bytes record33 = {0x82, 35, 'V', 0x01};
    record33.insert(record33.end(), 33, 0x2F);
    // Length 21 covers 'M', index 0, 2F, the name length 17 and the 17 name bytes.
    Bytes longMf = {0x82, 21, 'M', 0x00, 0x2F, 17};
    longMf.insert(longMf.end(), 17, 'N');
    // The 3-byte key, with 81 still inside the first 20 bytes, is what the header parser refuses.
    const Bytes key3{0x80, 0x03, 0x05, 0x01, 0x00, 0x81, 0x04, 0x20, 0x24, 0x05, 0x06};
    const ParseCase cases[] = {
        {"long BER form", EfInfotech(Join({kKeyDate, kMRecord}), kOrvane1Entry), 0, 0},
        {"short BER form", EfInfotech(Join({kKeyDate, kMRecord}), kOrvane1Entry, false), 0, 0},
        {"other tags stepped over", EfInfotech(Join({{0x01, 0x7F}, kKeyDate, kMRecord}), kOrvane1Entry), 0, 0},
        {"no 80", EfInfotech(Join({{0x81, 0x04, 1, 2, 3, 4}, kMRecord}), kOrvane1Entry), BRIM_ERR_EF_INFOTECH, 0},
        {"no 81", EfInfotech(Join({{0x80, 0x02, 5, 1}, kMRecord}), kOrvane1Entry), BRIM_ERR_EF_INFOTECH, 0},
        {"key of 3 bytes", EfInfotech(Join({key3, kMRecord}), kOrvane1Entry), BRIM_ERR_EF_INFOTECH, 0},
        {"M record without 2F", EfInfotech(Join({kKeyDate, noSlash}), kOrvane1Entry), 0, BRIM_ERR_EF_INFOTECH},
        {"record index 50", EfInfotech(Join({kKeyDate, index50}), kOrvane1Entry), 0, BRIM_ERR_EF_INFOTECH},
        {"record of 33 bytes", EfInfotech(Join({kKeyDate, record33}), kOrvane1Entry), 0, BRIM_ERR_EF_INFOTECH},
        {"MF name of 17 bytes", EfInfotech(Join({kKeyDate, longMf}), kOrvane1Entry), 0, BRIM_ERR_EF_INFOTECH},
        {"entries above 1,024 bytes", tooBig, 0, BRIM_ERR_EF_INFOTECH},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        EnteteEfInfotech header{};
        // The header parser gets only 20 bytes, as the card's first read gives it, so the key and
        // date must lie within them.
        EXPECT_EQ(AnalyseEnteteEfInfotech(c.file.data(), 20, &header), c.header);
        uint32_t content = 0, templateSize = 0;
        size_t entries = 0;
        EXPECT_EQ(
            AnalyseContenuEfInfotech(num_, c.file.data(), c.file.size(), Context(), &content, &templateSize, &entries),
            c.content);
        if (c.header == 0) {
            EXPECT_EQ(header.tailleTotale, c.file.size());
            EXPECT_EQ(Bytes(header.cleCache, header.cleCache + 2), (Bytes{0x05, 0x01}));
        }
        if (c.content == 0) {
            EXPECT_EQ(Bytes(Context().nomMf, Context().nomMf + Context().longueurNomMf),
                      (Bytes{'T', 'E', 'S', 'T', '-', 'M', 'F'}));
            // entries is the offset where entries begin, and content less templateSize is their
            // size.
            EXPECT_EQ(Bytes(c.file.begin() + static_cast<long>(entries), c.file.end()), kOrvane1Entry);
            EXPECT_EQ(content - templateSize, kOrvane1Entry.size());
        }
    }
}

TEST_F(EfInfotechTest, EntrySearchesAndKeyNames)
{
    ASSERT_EQ(StartCard("orvane2-r.card") & 0xFF, 0);
    char name[9];
    // Key names are padded with spaces or cut to 8 characters: "" gives 8 spaces, ABCDEFGHIJ gives
    // ABCDEFGH.
    CompletionNomCle("SIG-AMO", name);
    EXPECT_STREQ(name, "SIG-AMO ");
    CompletionNomCle("", name);
    EXPECT_STREQ(name, "        ");
    CompletionNomCle("ABCDEFGHIJ", name);
    EXPECT_STREQ(name, "ABCDEFGH");

    uint8_t descriptor[kTailleDescripteur];
    uint16_t value = 0;
    ASSERT_EQ(RechercheEntree(num_, "SIG-AMO ", descriptor, &value), 0);
    EXPECT_EQ(Bytes(descriptor, descriptor + 7), (Bytes{0x81, 'V', 0x00, 0x02, 0x01, 0x01, 0x00}));
    EXPECT_EQ(value, 0x0100);
    uint8_t environment = 0, tag = 0;
    ASSERT_EQ(RechercheEntreeOctet(num_, "SIG-AMO ", &environment), 0);
    EXPECT_EQ(environment, 0x01);
    ASSERT_EQ(RechercheEntreeCle(num_, "ORVANE 1", &tag), 0);
    EXPECT_EQ(tag, 0x80);
    // Lookup compares 8 characters, so an unpadded 7-character name fails and traces the error.
    EXPECT_EQ(RechercheEntree(num_, "SIG-AMO", descriptor, &value), BRIM_ERR_EF_INFOTECH)
        << "7 characters and a terminator do not name the 8-character entry";
    EXPECT_TRUE(Traced("ERROR = Fichier SIG-AMO non trouv\xE9 dans le fichier EF-INFOTECH"));
}

} // namespace
