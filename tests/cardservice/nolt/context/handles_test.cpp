// The handle registry (numbering, one read handle per reader and card kind, freeing by
// kind, the layer's end) and its list; run under ASan for leaks and stale pointers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cardservice/nolt/context/nolt_handles.h"
#include "cardservice/nolt/context/nolt_liste.h"
#include "tests/cardservice/support/nolt_fixture.h"

namespace {

using cstest::Contains;

// A read record whose first word is the reader number.
void* ReadRecord(uint16_t reader, size_t size = 64)
{
    // calloc zeroes the record, and its first two bytes hold the reader number that
    // testRessourceCPS and testRessourceOrvane below answer by.
    void* record = std::calloc(1, size);
    std::memcpy(record, &reader, sizeof reader);
    return record;
}

void* Items(uint16_t count)
{
    // Each of the count items owns an 8-byte buffer and has restant counting down from count to 1.
    // Nothing in the tests frees them, so under ASan the registry must free them on release.
    auto* items = static_cast<NoltResultatItem*>(std::calloc(count, sizeof(NoltResultatItem)));
    for (uint16_t i = 0; i < count; ++i) {
        items[i].restant = static_cast<uint16_t>(count - i);
        items[i].donnees = std::malloc(8);
        items[i].longueur = 8;
    }
    return items;
}

// Static across tests, so each test that reads it sets it to zero first.
int g_ownerFrees = 0;
void OwnerFree(void* data)
{
    ++g_ownerFrees;
    std::free(data);
}

class HandleTest : public cstest::NoltLibraryTest {};

TEST_F(HandleTest, NumbersStartAt1AndRestartAfterTheEnd)
{
    // 1 is freed, yet the next number is 3; after NoltLibererTousHandles frees the two that are
    // left (2 and 3), numbering starts again at 1.
    EXPECT_EQ(new_Handle(std::malloc(4), kHandleSignature), 1);
    EXPECT_EQ(new_Handle(std::malloc(4), kHandleCertificat), 2);
    EXPECT_EQ(libererHandle(1), 0);
    EXPECT_EQ(new_Handle(std::malloc(4), kHandleCertificat), 3) << "numbers are not reused";
    NoltLibererTousHandles();
    EXPECT_TRUE(Contains(Nolt(), "Liberation total ressources : 2"));
    EXPECT_EQ(NoltNombreHandles(), 0);
    EXPECT_EQ(new_Handle(Items(3), kHandleItems), 1);
    EXPECT_TRUE(Contains(Nolt(), "[new_Handle] created 1"));
}

TEST_F(HandleTest, OneReadHandlePerReaderAndCardKindUntilItIsFreed)
{
    // testRessourceCPS answers 1 while reader 2 has no CPS read handle and 0 once it has one; an
    // Orvane handle on reader 3 does not block a CPS read there, nor the reverse.
    EXPECT_EQ(testRessourceCPS(2), 1);
    const int cps = new_Handle(ReadRecord(2), kHandleLectureCps);
    const int orvane = new_Handle(ReadRecord(3), kHandleLectureOrvane);
    EXPECT_EQ(testRessourceCPS(2), 0) << "a second CPS read on reader 2 must wait";
    EXPECT_EQ(testRessourceCPS(3), 1);
    EXPECT_EQ(testRessourceOrvane(3), 0);
    EXPECT_EQ(testRessourceOrvane(2), 1);
    EXPECT_EQ(libererHandle(cps), 0);
    EXPECT_EQ(testRessourceCPS(2), 1);
    EXPECT_EQ(libererHandle(orvane), 0);
    // The numbers in the trace are those of cps and orvane, 1 and 2, since each test starts with
    // an empty registry.
    EXPECT_TRUE(Contains(Nolt(), "[delete handle CPS 1]"));
    EXPECT_TRUE(Contains(Nolt(), "[delete handle Orvane 2]"));
}

TEST_F(HandleTest, UnknownHandlesAreRefused)
{
    // On an empty registry testHandle answers 1 and traces "Handle NULL"; freeing an unknown
    // number answers 0xA025.
    EXPECT_EQ(testHandle(1), 1);
    EXPECT_TRUE(Contains(Nolt(), "Handle NULL"));
    EXPECT_EQ(libererHandle(1), 0xA025);
    EXPECT_TRUE(Contains(Nolt(), " API=NOLT_LibererRessource 1, non trouvee"));
    const int handle = new_Handle(std::malloc(4), kHandleSignature);
    EXPECT_EQ(libererHandle(handle + 1), 0xA025);
    EXPECT_EQ(libererHandle(handle), 0);
    EXPECT_EQ(libererHandle(handle), 0xA025) << "freed once only";
}

TEST_F(HandleTest, EachKindIsFreedByItsOwnRule)
{
    // The owner's release rule is undone at the end of the test so later tests use the default
    // one.
    NoltDeclarerLiberation(kHandleLectureCps, OwnerFree);
    g_ownerFrees = 0;
    const int cps = new_Handle(ReadRecord(1), kHandleLectureCps);
    const int items = new_Handle(Items(4), kHandleItems);
    const int buffer = new_Handle(std::malloc(16), kHandleCertificat);
    static int notOwned = 0;
    // Kind 9 is none of the named kinds and its pointer is a static, so the release only traces
    // "handle inconnu"; freeing it would be reported under ASan.
    const int unknown = new_Handle(&notOwned, 9);
    void* signature = std::malloc(16);
    const int signatureHandle = new_Handle(signature, kHandleSignature);
    // find_Handle gives back a registered pointer and nullptr for an address never registered.
    EXPECT_EQ(find_Handle(signature), signature);
    EXPECT_EQ(find_Handle(&g_ownerFrees), nullptr);

    EXPECT_EQ(libererHandle(cps), 0);
    EXPECT_EQ(g_ownerFrees, 1) << "the owner frees its record";
    EXPECT_EQ(libererHandle(items), 0);
    EXPECT_EQ(libererHandle(unknown), 0);
    EXPECT_TRUE(Contains(Nolt(), "[delete  m\xE9moire " + std::to_string(items) + "]"));
    EXPECT_TRUE(Contains(Nolt(), "[handle inconnu " + std::to_string(unknown) + "]"));
    // The certificate buffer and the signature are still registered, so the full release frees
    // both with the "delete handle mémoire" line.
    NoltLibererTousHandles();
    EXPECT_TRUE(Contains(Nolt(), "[delete handle m\xE9moire " + std::to_string(buffer) + "]"));
    EXPECT_TRUE(Contains(Nolt(), "[delete handle m\xE9moire " + std::to_string(signatureHandle) + "]"));
    NoltDeclarerLiberation(kHandleLectureCps, nullptr);
}

// ----- the list -----

int SameInt(const void* data, const void* key)
{
    // Answers 0 on a match and 1 otherwise, the convention list_find expects.
    return *static_cast<const int*>(data) == *static_cast<const int*>(key) ? 0 : 1;
}

class ListTest : public cstest::NoltLibraryTest {};

TEST_F(ListTest, DeletingMakesTheNextNodeCurrentOrThePreviousOneAtTheEnd)
{
    int values[] = {1, 2, 3};
    NoltListe* list = list_new(SameInt);
    ASSERT_NE(list, nullptr);
    for (int& value : values) ASSERT_EQ(list_push(list, &value), 0);
    EXPECT_EQ(list->nombre, 3);
    EXPECT_EQ(list->courant->donnee, &values[2]) << "a push makes the new node current";

    const int key = 2;
    EXPECT_EQ(list_find(list, &key), &values[1]);
    // list_find made the node holding 2 current, so list_del removes it. The next node (3) becomes
    // current; removing 3, the last node, makes the previous one (1) current; after 1 the list is
    // empty and list_del answers nullptr.
    EXPECT_EQ(list_del(list), &values[1]);
    EXPECT_EQ(list->courant->donnee, &values[2]) << "the next node";
    EXPECT_EQ(list_del(list), &values[2]);
    EXPECT_EQ(list->courant->donnee, &values[0]) << "the previous node at the end";
    EXPECT_EQ(list_del(list), &values[0]);
    EXPECT_EQ(list->courant, nullptr);
    EXPECT_EQ(list->premier, nullptr);
    EXPECT_EQ(list->dernier, nullptr);
    EXPECT_EQ(list_del(list), nullptr);
    list_free(list);
}

TEST_F(ListTest, WalksAndTheDump)
{
    int values[] = {10, 20};
    NoltListe* list = list_new(SameInt);
    for (int& value : values) list_push(list, &value);
    EXPECT_EQ(list_first(list), &values[0]);
    EXPECT_EQ(list_next(list), &values[1]);
    EXPECT_EQ(list_next(list), nullptr);
    // A found item becomes the current node and the answer is 0; an item that is not there gives
    // -1.
    EXPECT_EQ(list_find_data(list, &values[0]), 0);
    EXPECT_EQ(list->courant->donnee, &values[0]);
    int absent = 30;
    EXPECT_EQ(list_find_data(list, &absent), -1);
    EXPECT_EQ(list_find(list, &absent), nullptr);
    traces_.Clear();
    list_dump(list);
    const std::vector<std::string> lines = Nolt();
    // Six lines: the entry marker, a line not checked, the count line, one line per node beginning
    // with its index, and the exit marker. rfind(prefix, 0) == 0 tests for a prefix.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "[list_dump] => IN");
    EXPECT_EQ(lines[2].rfind("count = 2\tfirst = ", 0), 0u);
    EXPECT_EQ(lines[3].rfind("0000: prev = ", 0), 0u);
    EXPECT_EQ(lines[5], "[list_dump] <= OUT");
    list_free(list);
}

} // namespace
