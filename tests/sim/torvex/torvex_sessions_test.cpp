// Sessions, exclusivity, contexts, manager restarts and the recorded sleeps.
#include <cstring>
#include <set>

#include "platform/clock.h"
#include "tests/sim/torvex/torvex_double_test_support.h"

namespace sim::torvex::testing {
namespace {

using TorvexDoubleSessions = ManagerTest;

TEST_F(TorvexDoubleSessions, OpeningChecksTheApplicationAndTheResource)
{
    // An alias of exactly 8 characters, to show that a 9-character request does not match it.
    AddResource({.alias = "ABCDEFGH", .name = "ABCDEFGH"});
    struct Case {
        const char* appli;
        const char* resource;
        std::uint16_t code;
    };
    // Names are matched exactly and case-sensitively; an alias opens its resource. A null or empty
    // application, or a null resource, is a parameter error rather than an unknown resource.
    const Case cases[] = {
        {"APP1", "CPS1", TVX_OK},
        {"APP2", "R1", TVX_OK}, // an alias opens its resource
        {"APP3", "LOG_MO1", TVX_OK},
        {"APP4", "ABCDEFGH", TVX_OK},
        {"APP5", "ABCDEFGHI", TVX_ERR_RESSOURCE_INCONNUE}, // over 8 characters
        {"APP6", "UNKNOWN", TVX_ERR_RESSOURCE_INCONNUE},
        {"APP7", "", TVX_ERR_RESSOURCE_INCONNUE},
        {"APP8", "cps1", TVX_ERR_RESSOURCE_INCONNUE},
        {"", "CPS1", TVX_ERR_PARAMETRE},
        {nullptr, "CPS1", TVX_ERR_PARAMETRE},
        {"APP9", nullptr, TVX_ERR_PARAMETRE},
    };
    std::set<std::uint16_t> numbers;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.appli ? c.appli : "(null)") + " on " + (c.resource ? c.resource : "(null)"));
        std::uint16_t session = 0;
        std::uint8_t octet = 0xFF;
        EXPECT_EQ(tvx_.ouvrirSession(c.appli, c.resource, &session, &octet), c.code);
        if (c.code == TVX_OK) {
            EXPECT_NE(session, 0);
            // Every successful open gives a non-zero number not given before in this test, and
            // sets the octet to 0.
            EXPECT_TRUE(numbers.insert(session).second) << "session number given twice";
            EXPECT_EQ(octet, 0);
        } else {
            EXPECT_EQ(session, 0);
        }
    }
    // Only the four successful opens count; failures leave the session at 0 and add nothing.
    EXPECT_EQ(OpenSessionCount(), 4u);
    // A null session pointer is refused.
    EXPECT_EQ(tvx_.ouvrirSession("APP1", "LOG_MO1", nullptr, nullptr), TVX_ERR_PARAMETRE);
}

TEST_F(TorvexDoubleSessions, AnApplicationHasOneSessionPerResource)
{
    std::uint16_t first = 0, second = 0, other = 0;
    ASSERT_EQ(tvx_.ouvrirSession("APPLI", "CPS1", &first, nullptr), TVX_OK);
    // R1 is an alias of CPS1, so the same application already holds a session on that resource.
    // The same application on another resource is accepted.
    EXPECT_EQ(tvx_.ouvrirSession("APPLI", "R1", &second, nullptr), TVX_ERR_APPLI_DEJA_OUVERTE);
    EXPECT_EQ(tvx_.ouvrirSession("APPLI", "LOG_MO1", &other, nullptr), TVX_OK);
    EXPECT_EQ(tvx_.fermerSession(first, nullptr), TVX_OK);
    EXPECT_EQ(tvx_.ouvrirSession("APPLI", "R1", &second, nullptr), TVX_OK);
    // Closing frees the application for the resource, but the new number differs from the closed
    // one.
    EXPECT_NE(second, first); // numbers are not reused at once
}

TEST_F(TorvexDoubleSessions, ClosingAnUnknownSessionFails)
{
    std::uint16_t session = 0;
    ASSERT_EQ(tvx_.ouvrirSession("APPLI", "CPS1", &session, nullptr), TVX_OK);
    std::uint32_t ignored = 0xAAAAAAAA;
    EXPECT_EQ(tvx_.fermerSession(session, &ignored), TVX_OK);
    // A second close of the same number is unknown; 0 is never a session.
    EXPECT_EQ(tvx_.fermerSession(session, &ignored), TVX_ERR_SESSION_INCONNUE);
    EXPECT_EQ(tvx_.fermerSession(0, nullptr), TVX_ERR_SESSION_INCONNUE);
    EXPECT_EQ(OpenSessionCount(), 0u);
}

TEST_F(TorvexDoubleSessions, SessionTextMustBeFiveDigitsAColonAndAType)
{
    std::uint16_t session = 0;
    ASSERT_EQ(tvx_.ouvrirSession("APPLI", "CPS1", &session, nullptr), TVX_OK);
    ASSERT_EQ(session, 1);
    struct Case {
        const char* text;
        std::uint16_t zero1, zero2;
        std::uint16_t code;
    };
    // The text must be five digits, ':', then one type digit, with nothing after. Type 0 and type
    // 4 are refused, while 1 here and 2 in a later test are accepted. Both zero arguments must be
    // 0. "99999" cannot fit a 16-bit session and is refused as a parameter, while "00002" fits and
    // is only unknown.
    const Case cases[] = {
        {"1:3", 0, 0, TVX_ERR_PARAMETRE},
        {"00001-3", 0, 0, TVX_ERR_PARAMETRE},
        {"00001:4", 0, 0, TVX_ERR_PARAMETRE},
        {"00001:0", 0, 0, TVX_ERR_PARAMETRE},
        {"0000A:3", 0, 0, TVX_ERR_PARAMETRE},
        {"00001:3x", 0, 0, TVX_ERR_PARAMETRE},
        {"00000:3", 0, 0, TVX_ERR_PARAMETRE},
        {"99999:3", 0, 0, TVX_ERR_PARAMETRE},
        {"00001:3", 1, 0, TVX_ERR_PARAMETRE},
        {"00001:3", 0, 1, TVX_ERR_PARAMETRE},
        {nullptr, 0, 0, TVX_ERR_PARAMETRE},
        {"00002:3", 0, 0, TVX_ERR_SESSION_INCONNUE},
        {"00001:1", 0, 0, TVX_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        std::uint16_t handle = 0;
        EXPECT_EQ(tvx_.debutExclusivite(c.text, c.zero1, c.zero2, &handle), c.code);
        // A handle is written exactly when the call succeeds.
        EXPECT_EQ(handle != 0, c.code == TVX_OK);
    }
    EXPECT_EQ(tvx_.debutExclusivite("00001:3", 0, 0, nullptr), TVX_ERR_PARAMETRE);
}

TEST_F(TorvexDoubleSessions, ExclusivityHeldByAnotherSessionAnswersFourUntilReleased)
{
    std::uint16_t first = 0, second = 0;
    ASSERT_EQ(tvx_.ouvrirSession("APP1", "CPS1", &first, nullptr), TVX_OK);
    ASSERT_EQ(tvx_.ouvrirSession("APP2", "R1", &second, nullptr), TVX_OK);
    std::uint16_t handle = 0, again = 0, refused = 0;
    ASSERT_EQ(tvx_.debutExclusivite(SessionText(first).c_str(), 0, 0, &handle), TVX_OK);
    EXPECT_NE(handle, 0);
    EXPECT_EQ(ExclusivityHolder("CPS1"), first);
    // The holder may take the exclusivity again with another type and gets the same handle back.
    EXPECT_EQ(tvx_.debutExclusivite(SessionText(first, '2').c_str(), 0, 0, &again), TVX_OK);
    EXPECT_EQ(again, handle); // its holder takes it again with the same handle
    // Another session on the same resource is refused with 4, and its handle stays 0.
    EXPECT_EQ(tvx_.debutExclusivite(SessionText(second).c_str(), 0, 0, &refused), TVX_ERR_EXCLU_AILLEURS);
    EXPECT_EQ(refused, 0);

    // Only the exact handle releases; a wrong handle, 0, or a second release is unknown.
    EXPECT_EQ(tvx_.finExclusivite(static_cast<std::uint16_t>(handle + 1)), TVX_ERR_SESSION_INCONNUE);
    EXPECT_EQ(tvx_.finExclusivite(0), TVX_ERR_SESSION_INCONNUE);
    EXPECT_EQ(tvx_.finExclusivite(handle), TVX_OK);
    EXPECT_EQ(tvx_.finExclusivite(handle), TVX_ERR_SESSION_INCONNUE);
    std::uint16_t taken = 0;
    EXPECT_EQ(tvx_.debutExclusivite(SessionText(second).c_str(), 0, 0, &taken), TVX_OK);
    EXPECT_NE(taken, 0);
    EXPECT_EQ(ExclusivityHolder("CPS1"), second);
}

TEST_F(TorvexDoubleSessions, ClosingASessionEndsItsExclusivity)
{
    const std::uint16_t first = OpenExclusive("APP1", "CPS1");
    std::uint16_t second = 0, handle = 0;
    ASSERT_EQ(tvx_.ouvrirSession("APP2", "CPS1", &second, nullptr), TVX_OK);
    ASSERT_EQ(tvx_.fermerSession(first, nullptr), TVX_OK);
    // Closing the holding session clears the holder, so another session can take the exclusivity
    // at once.
    EXPECT_EQ(ExclusivityHolder("CPS1"), 0);
    EXPECT_EQ(tvx_.debutExclusivite(SessionText(second).c_str(), 0, 0, &handle), TVX_OK);
}

TEST_F(TorvexDoubleSessions, AnotherProcessHoldsTheExclusivityForGivenCalls)
{
    std::uint16_t session = 0;
    ASSERT_EQ(tvx_.ouvrirSession("APPLI", "R1", &session, nullptr), TVX_OK);
    // The next two DebutExclusivite calls on CPS1 are refused whatever session asks; the third
    // goes through.
    HoldExclusivityElsewhere("CPS1", 2);
    const std::string text = SessionText(session);
    std::uint16_t handle = 0;
    EXPECT_EQ(tvx_.debutExclusivite(text.c_str(), 0, 0, &handle), TVX_ERR_EXCLU_AILLEURS);
    EXPECT_EQ(tvx_.debutExclusivite(text.c_str(), 0, 0, &handle), TVX_ERR_EXCLU_AILLEURS);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(tvx_.debutExclusivite(text.c_str(), 0, 0, &handle), TVX_OK);
    EXPECT_NE(handle, 0);
    // The other resource was never held.
    std::uint16_t other = 0, otherHandle = 0;
    ASSERT_EQ(tvx_.ouvrirSession("APPLI", "LOG_MO1", &other, nullptr), TVX_OK);
    // A hold on CPS1 does not affect LOG_MO1.
    HoldExclusivityElsewhere("CPS1", 1);
    EXPECT_EQ(tvx_.debutExclusivite(SessionText(other).c_str(), 0, 0, &otherHandle), TVX_OK);
}

TEST_F(TorvexDoubleSessions, RetriesAndTheirSleepsAreLoggedInOrder)
{
    std::uint16_t session = 0;
    ASSERT_EQ(tvx_.ouvrirSession("APPLI", "CPS1", &session, nullptr), TVX_OK);
    // One refusal forces exactly one retry, so the log shows call, sleep, call.
    HoldExclusivityElsewhere("CPS1", 1);
    ClearCalls();
    // Sleeps go into the call log instead of waiting, until the hook is cleared.
    platform::SetSleepForTests(SleepRecorder());
    std::uint16_t handle = 0;
    const std::string text = SessionText(session);
    std::uint16_t code = tvx_.debutExclusivite(text.c_str(), 0, 0, &handle);
    while (code == TVX_ERR_EXCLU_AILLEURS) {
        platform::SleepMilliseconds(100);
        code = tvx_.debutExclusivite(text.c_str(), 0, 0, &handle);
    }
    // Removes the hook, so later tests do not record sleeps through it.
    platform::SetSleepForTests({});
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].entry, "DebutExclusivite");
    // Session 1 with type 3 gives "00001:3", logged as the call's argument.
    EXPECT_EQ(calls[0].arguments, "00001:3");
    EXPECT_EQ(calls[0].code, TVX_ERR_EXCLU_AILLEURS);
    EXPECT_EQ(calls[1].entry, "sleep");
    EXPECT_EQ(calls[1].arguments, "ms=100");
    EXPECT_EQ(calls[2].entry, "DebutExclusivite");
    EXPECT_EQ(calls[2].code, TVX_OK);
}

TEST_F(TorvexDoubleSessions, ContextIsSharedByTheSessionsOfAResourceAndBounded)
{
    std::uint16_t writer = 0, reader = 0, elsewhere = 0;
    ASSERT_EQ(tvx_.ouvrirSession("APP1", "CPS1", &writer, nullptr), TVX_OK);
    // The reader opens through the alias, so both sessions share one resource.
    ASSERT_EQ(tvx_.ouvrirSession("APP2", "R1", &reader, nullptr), TVX_OK);
    ASSERT_EQ(tvx_.ouvrirSession("APP1", "LOG_MO1", &elsewhere, nullptr), TVX_OK);

    Bytes buffer(1100, 0xEE);
    std::uint16_t length = 1075;
    // Nothing has been written yet, so there is no context to read.
    EXPECT_EQ(tvx_.litContexte(2, reader, buffer.data(), &length), TVX_ERR_CONTEXTE_ABSENT);

    Bytes context(1075);
    // A 1075-byte pattern, with i * 7 kept modulo 256 by the cast.
    for (std::size_t i = 0; i < context.size(); ++i) context[i] = static_cast<std::uint8_t>(i * 7);
    length = 1075;
    ASSERT_EQ(tvx_.ecritContexte(2, writer, context.data(), &length), TVX_OK);
    // The context written through CPS1 is visible through R1.
    EXPECT_EQ(Context("R1"), context);

    length = 1074; // one byte short: refused, nothing copied, the length needed given back
    EXPECT_EQ(tvx_.litContexte(2, reader, buffer.data(), &length), TVX_ERR_TAMPON_TROP_PETIT);
    EXPECT_EQ(length, 1075);
    EXPECT_EQ(buffer, Bytes(1100, 0xEE));

    // Given 1100 bytes, the read writes 1075 bytes, sets the length to 1075, and leaves the last
    // 25 bytes of fill untouched.
    length = 1100;
    ASSERT_EQ(tvx_.litContexte(2, reader, buffer.data(), &length), TVX_OK);
    EXPECT_EQ(length, 1075);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 1075), context);
    EXPECT_EQ(Bytes(buffer.begin() + 1075, buffer.end()), Bytes(25, 0xEE));

    length = 1100;
    // LOG_MO1 is a separate resource, so no context is found for it.
    EXPECT_EQ(tvx_.litContexte(2, elsewhere, buffer.data(), &length), TVX_ERR_CONTEXTE_ABSENT);
}

TEST_F(TorvexDoubleSessions, ContextCallsCheckTheirArguments)
{
    std::uint16_t session = 0;
    ASSERT_EQ(tvx_.ouvrirSession("APPLI", "CPS1", &session, nullptr), TVX_OK);
    Bytes buffer(5000, 0x11);
    struct Case {
        std::uint16_t type, session, length;
        bool withBuffer, withLength;
        std::uint16_t writeCode, readCode;
    };
    const auto unknown = static_cast<std::uint16_t>(session + 1);
    // Contexts go up to 4096 bytes; 4097 is refused for writing and leaves the earlier 4096 bytes
    // readable. Type 1, a null buffer and a null length are parameter errors; an unknown session
    // is reported for both calls.
    const Case cases[] = {
        {2, session, 4096, true, true, TVX_OK, TVX_OK},
        {2, session, 4097, true, true, TVX_ERR_PARAMETRE, TVX_OK}, // the 4096 bytes stay
        {1, session, 10, true, true, TVX_ERR_PARAMETRE, TVX_ERR_PARAMETRE},
        {2, session, 10, false, true, TVX_ERR_PARAMETRE, TVX_ERR_PARAMETRE},
        {2, session, 10, true, false, TVX_ERR_PARAMETRE, TVX_ERR_PARAMETRE},
        {2, unknown, 10, true, true, TVX_ERR_SESSION_INCONNUE, TVX_ERR_SESSION_INCONNUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.session) + "/" + std::to_string(c.length));
        std::uint16_t length = c.length;
        std::uint8_t* data = c.withBuffer ? buffer.data() : nullptr;
        std::uint16_t* lengthArgument = c.withLength ? &length : nullptr;
        EXPECT_EQ(tvx_.ecritContexte(c.type, c.session, data, lengthArgument), c.writeCode);
        // The write may have changed the length, so it is set again before the read.
        length = c.length;
        EXPECT_EQ(tvx_.litContexte(c.type, c.session, data, lengthArgument), c.readCode);
    }
    // Only the first case's 4096-byte write was kept.
    EXPECT_EQ(Context("CPS1")->size(), 4096u);
}

TEST_F(TorvexDoubleSessions, ARestartedManagerForgetsSessionsExclusivityAndContexts)
{
    // Session 1 holds the exclusivity on CPS1 and writes a 3-byte context before the restart.
    const std::uint16_t session = OpenExclusive("APPLI", "CPS1");
    Bytes context{1, 2, 3};
    std::uint16_t length = 3;
    ASSERT_EQ(tvx_.ecritContexte(2, session, context.data(), &length), TVX_OK);

    RestartManager();
    EXPECT_EQ(OpenSessionCount(), 0u);
    EXPECT_EQ(ExclusivityHolder("CPS1"), 0);
    EXPECT_EQ(Context("CPS1"), std::nullopt);
    EXPECT_EQ(tvx_.fermerSession(session, nullptr), TVX_ERR_SESSION_INCONNUE);
    std::uint16_t handle = 0;
    EXPECT_EQ(tvx_.debutExclusivite(SessionText(session).c_str(), 0, 0, &handle), TVX_ERR_SESSION_INCONNUE);

    std::uint16_t reopened = 0;
    // The old session is gone, so the same application may open CPS1 again, and it gets a new
    // number.
    ASSERT_EQ(tvx_.ouvrirSession("APPLI", "CPS1", &reopened, nullptr), TVX_OK); // no duplicate left
    EXPECT_NE(reopened, session);
    // The rows survive the restart: the 3 from SetUp remain.
    EXPECT_EQ(Rows().size(), 3u);
}

} // namespace
} // namespace sim::torvex::testing
