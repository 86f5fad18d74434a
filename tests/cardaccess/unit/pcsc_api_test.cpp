/*
 * Checks how the PC/SC call table is chosen. By default every call goes to the real pcsc-lite
 * functions. Each ScopedPcscApi installs its table, and when it leaves scope the table that was
 * active before comes back, even with nesting. InstallPcscApi(nullptr) also falls back to the real
 * table.
 */
#include "cardaccess/pcsc/pcsc_api.h"

#include <gtest/gtest.h>

namespace {

LONG AnswerNoService(SCARDCONTEXT)
{
    return SCARD_E_NO_SERVICE;
}

// Production calls pcsc-lite; a test table replaces it for a scope only.
TEST(PcscApi, DefaultsToPcscLiteAndScopedTablesRestoreThePrevious)
{
    EXPECT_EQ(&Pcsc(), &RealPcscApi());
    EXPECT_EQ(RealPcscApi().SCardTransmit, &::SCardTransmit);
    EXPECT_EQ(RealPcscApi().SCardGetStatusChange, &::SCardGetStatusChange);

    PcscApi outer = RealPcscApi();
    outer.SCardIsValidContext = &AnswerNoService;
    {
        ScopedPcscApi useOuter(outer);
        // The context value 1 is never checked. The answer only proves that the call went through
        // the outer table.
        EXPECT_EQ(Pcsc().SCardIsValidContext(1), SCARD_E_NO_SERVICE);
        PcscApi inner = RealPcscApi();
        {
            ScopedPcscApi useInner(inner);
            EXPECT_EQ(&Pcsc(), &inner);
        }
        EXPECT_EQ(&Pcsc(), &outer);
        InstallPcscApi(nullptr);
        EXPECT_EQ(&Pcsc(), &RealPcscApi());
        // Puts the outer table back by hand, so the outer scope's exit is what restores the real
        // table.
        InstallPcscApi(&outer);
    }
    EXPECT_EQ(&Pcsc(), &RealPcscApi());
}

} // namespace
