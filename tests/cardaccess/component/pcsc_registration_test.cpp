// Reader registration, the reader-list cache with its type probe, and the lister.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>

#include "cardaccess/api/lecteurs.h"
#include "cardaccess/core/reader_tables.h"
#include "cardaccess/pcsc/pcsc_codes.h"
#include "cardaccess/pcsc/reader_list.h"
#include "cardaccess/pcsc/reader_table.h"
#include "tests/cardaccess/component/pcsc_fixture.h"

using fakepcsc::Fn;

namespace {

// Exact whole-line match, used for trace messages.
bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

class PcscRegistrationTest : public PcscLibraryTest {};

TEST_F(PcscRegistrationTest, EmptyNamesRegisterAttachedReadersInListOrderThenUnknown)
{
    fakepcsc::AddReader("Lecteur A");
    fakepcsc::AddReader("Lecteur B");
    // Empty names take the attached readers in list order, so the first registration gets number 1
    // on Lecteur A and the second gets 2 on Lecteur B.
    EXPECT_EQ(Register(""), 1);
    EXPECT_EQ(Register(""), 2);
    EXPECT_STREQ(TableLecteurs[PositionParNumero(1)].nomLecteur, "Lecteur A");
    EXPECT_STREQ(TableLecteurs[PositionParNumero(2)].nomLecteur, "Lecteur B");
    EXPECT_EQ(TypeDuLecteur(1), TYPE_LECTEUR_PCSC);
    // Register's defaults, 100 and 3, are stored as the reader's tempo and repetitions.
    EXPECT_EQ(DonneesDuLecteur(2)->tempoExclu, 100);
    EXPECT_EQ(DonneesDuLecteur(2)->repetitionExclu, 3);

    uint16_t num = 0x7777, registered = 0x7777;
    // With both readers taken, an empty name finds none and answers 181 with both outputs zeroed.
    // The reader counter stays at 3, one above the last number handed out, so a failed
    // registration does not advance it.
    EXPECT_EQ(L_InitPCSC(&num, "", 100, 3, &registered), 181);
    EXPECT_EQ(num, 0);
    EXPECT_EQ(registered, 0);
    EXPECT_EQ(G_usCompteurLecteurs, 3);
    EXPECT_EQ(G_Brimsel.derniereErreurGestionnaire, 0xFFFF) << "an unknown reader keeps no detail";
}

// A converted PC/SC failure is the detail GEST_RecupErreur gives for its registered
// reader; for a number not handed out, or 0, it is the library's global detail, and the
// registered reader keeps its own.
TEST_F(PcscRegistrationTest, DetailGoesToTheRegisteredReaderElseToTheGlobalSlot)
{
    fakepcsc::AddReader("Lecteur A");
    uint16_t num = 0;
    ASSERT_EQ(L_Init("Lecteur A", 0, 100, 3, &num), 0);
    uint16_t detail = 0;
    // 96 means there is no error recorded for the reader yet.
    EXPECT_EQ(GEST_RecupErreur(num, &detail), 96) << "no error yet";

    // The conversion answers 192 in every case below; only where the 0x9009 detail is stored
    // depends on the number.
    EXPECT_EQ(usConvErreurPCSC(num, 0x9009), 192);
    EXPECT_EQ(GEST_RecupErreur(num, &detail), 0);
    EXPECT_EQ(detail, 0x9009);

    const uint16_t autre = static_cast<uint16_t>(num + 1);
    // num + 1 was never handed out, so the detail goes to the global slot: GEST_RecupErreur still
    // answers 96 for it but gives back 0x9004.
    EXPECT_EQ(usConvErreurPCSC(autre, 0x9004), 192) << "not handed out";
    detail = 0;
    EXPECT_EQ(GEST_RecupErreur(autre, &detail), 96);
    EXPECT_EQ(detail, 0x9004);

    EXPECT_EQ(usConvErreurPCSC(0, 0x9002), 192);
    detail = 0;
    // For number 0 the call answers 101 and gives the global detail, now 0x9002.
    EXPECT_EQ(GEST_RecupErreur(0, &detail), 101);
    EXPECT_EQ(detail, 0x9002);

    // The two global writes left the registered reader's 0x9009 untouched.
    EXPECT_EQ(GEST_RecupErreur(num, &detail), 0);
    EXPECT_EQ(detail, 0x9009) << "the reader's own detail is kept";
}

TEST_F(PcscRegistrationTest, NoReaderAtAllRegistersNothing)
{
    uint16_t num = 0x7777, registered = 0x7777;
    EXPECT_EQ(L_InitPCSC(&num, "", 100, 3, &registered), 181);
    EXPECT_EQ(num, 0);
    EXPECT_EQ(registered, 0);
    EXPECT_EQ(G_usCompteurLecteurs, 1) << "no phantom reader number";
    EXPECT_EQ(PositionParNumero(1), -1);
}

TEST_F(PcscRegistrationTest, EleventhRegistrationFindsTheTableFull)
{
    // Eleven readers are attached but the table holds ten, so the eleventh registration answers
    // 65.
    for (int i = 0; i < 11; ++i) fakepcsc::AddReader("Lecteur " + std::to_string(i));
    for (int i = 0; i < 10; ++i) Register("");
    uint16_t num = 0, registered = 0;
    EXPECT_EQ(L_InitPCSC(&num, "", 100, 3, &registered), 65);
}

TEST_F(PcscRegistrationTest, SameListTwiceProbesNoReaderTheSecondTime)
{
    fakepcsc::AddReader("Lecteur A");
    fakepcsc::AddReader("Lecteur B");
    uint16_t count = 0;
    ASSERT_EQ(SetListeLecteurCache(nullptr, 0, &count), 0);
    EXPECT_EQ(count, 2);
    // The first refresh connects twice per reader, 4 connections in all for the two readers.
    EXPECT_EQ(CountCalls(Fn::Connect), 4u) << "per reader: SHARED (no card), then DIRECT";
    fakepcsc::ClearCalls();
    traces_.Clear();
    ASSERT_EQ(SetListeLecteurCache(nullptr, 0, &count), 0);
    // An identical list probes nothing: each of the two readers only logs one cache-identical
    // trace, and the entry trace carries reader column 0.
    EXPECT_EQ(CountCalls(Fn::Connect), 0u);
    const std::vector<std::string> messages = traces_.Messages("BRIMPCSC");
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "ListeLecteur cache identique"), 2);
    EXPECT_TRUE(Contains(traces_.Messages("BRIMSEL"), catest::ReaderColumn(0, "SetListeLecteurCache[ENTREE]")));
}

TEST_F(PcscRegistrationTest, UnknownChannelTypeCannotBeRegisteredByName)
{
    fakepcsc::ReaderOptions options;
    // A reader with this channel type is still listed, with mode_acces 0, num_coupleur 1 and
    // type_carte 4, but it can be registered neither by name nor through an empty name.
    options.channelType = 0x0100;
    fakepcsc::AddReader("Lecteur exotique", options);
    uint16_t count = 0;
    InfosLecteur entries[2] = {};
    ASSERT_EQ(SetListeLecteurCache(entries, 2, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(entries[0].mode_acces, 0);
    EXPECT_EQ(entries[0].num_coupleur, 1);
    EXPECT_EQ(entries[0].type_carte, 4);
    uint16_t num = 0, registered = 0;
    EXPECT_EQ(L_InitPCSC(&num, "Lecteur exotique", 100, 3, &registered), 181);
    EXPECT_EQ(L_InitPCSC(&num, "", 100, 3, &registered), 181) << "never picked for an empty name";
}

TEST_F(PcscRegistrationTest, ReaderWithoutChannelAttributeIsProbedAgainAtTheNextRefresh)
{
    fakepcsc::AddReader("Lecteur A");
    // Without a channel attribute, the probe gives mode_acces 0 and a trace naming the reader;
    // nothing is cached, so the next refresh probes again.
    fakepcsc::SetAttribute("Lecteur A", SCARD_ATTR_CHANNEL_ID, std::nullopt);
    InfosLecteur entry{};
    uint16_t count = 0;
    ASSERT_EQ(SetListeLecteurCache(&entry, 1, &count), 0);
    EXPECT_EQ(entry.mode_acces, 0);
    EXPECT_TRUE(Contains(traces_.Messages("BRIMPCSC"), "Lecteur Lecteur A de type inconnu"));

    fakepcsc::SetAttribute("Lecteur A", SCARD_ATTR_CHANNEL_ID, sim::Bytes{0x01, 0x00, 0x20, 0x00});
    ASSERT_EQ(SetListeLecteurCache(&entry, 1, &count), 0);
    EXPECT_EQ(entry.mode_acces, 1) << "a failed probe does not stick";
    EXPECT_EQ(Register("Lecteur A"), 1);
}

TEST_F(PcscRegistrationTest, BusyReaderProbeRetriesThreeTimesFourMillisecondsApart)
{
    fakepcsc::AddReader("Lecteur A");
    // The four timeouts are spent by the SHARED attempt and its three retries, with a 4 ms delay
    // between attempts. The sharing violation is spent by the single DIRECT connection, which is
    // not retried and leaves mode_acces 0.
    fakepcsc::ForceResult(Fn::Connect, static_cast<LONG>(SCARD_E_TIMEOUT), 4);
    fakepcsc::ForceResult(Fn::Connect, static_cast<LONG>(SCARD_E_SHARING_VIOLATION), 1);
    InfosLecteur entry{};
    uint16_t count = 0;
    ASSERT_EQ(SetListeLecteurCache(&entry, 1, &count), 0);
    EXPECT_EQ(sleeps_, (std::vector<unsigned>{4, 4, 4}));
    EXPECT_EQ(CountCalls(Fn::Connect), 5u) << "SHARED 1 + 3 retries, then DIRECT once";
    EXPECT_EQ(entry.mode_acces, 0);
}

TEST_F(PcscRegistrationTest, ListerTypesTheCardInEachReader)
{
    fakepcsc::AddReader("CPS");
    fakepcsc::AddReader("Vide");
    fakepcsc::AddReader("Orvane");
    fakepcsc::AddReader("Muette");
    fakepcsc::InsertCardImage("CPS", "cps-r.card");
    fakepcsc::InsertCardImage("Orvane", "orvane1.card");
    fakepcsc::InsertCardImage("Muette", "mute.card");
    Register("CPS");
    InfosLecteur entries[4] = {};
    uint16_t count = 0;
    // The registered CPS reader comes back typed 2 with is_init 1, number 1 and position 1. The
    // empty reader is typed 0 and not initialised, the Orvane reader 1 and the mute card 4. A null
    // count pointer answers 98.
    ASSERT_EQ(ListeLectPCSC(entries, 4, &count), 0);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(entries[0].type_carte, 2);
    EXPECT_EQ(entries[0].is_init, 1);
    EXPECT_EQ(entries[0].num_lect, 1);
    EXPECT_EQ(entries[0].position, 1);
    EXPECT_EQ(entries[1].type_carte, 0);
    EXPECT_EQ(entries[1].is_init, 0);
    EXPECT_EQ(entries[2].type_carte, 1);
    EXPECT_EQ(entries[3].type_carte, 4);
    EXPECT_EQ(ListeLectPCSC(entries, 4, nullptr), 98);
}

TEST_F(PcscRegistrationTest, ListerCopiesNoMoreThanTheCallerHolds)
{
    fakepcsc::AddReader("A");
    fakepcsc::AddReader("B");
    fakepcsc::AddReader("C");
    InfosLecteur entries[3];
    // With a capacity of 2, the count still reports all 3 attached readers, and the 0xCC fill
    // shows that the third entry was never written.
    std::memset(entries, 0xCC, sizeof entries);
    uint16_t count = 0;
    ASSERT_EQ(ListeLectPCSC(entries, 2, &count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_STREQ(entries[1].nom, "B");
    EXPECT_EQ(static_cast<uint8_t>(entries[2].nom[0]), 0xCC);
}

} // namespace
