// The card access library on the fake PC/SC: the library is ended before and after each
// test, traces are captured and the retry delays are recorded instead of slept.
#pragma once

#include <string>
#include <vector>

#include "cardaccess/api/brimsel.h"
#include "cardaccess/core/globals.h"
#include "cardaccess/pcsc/registration.h"
#include "platform/clock.h"
#include "tests/cardaccess/support/trace_capture.h"
#include "tests/sim/pcsc/fake_pcsc_fixture.h"

class PcscLibraryTest : public FakePcscInstalledTest {
protected:
    void SetUp() override
    {
        FinBrimsel();
        fakepcsc::ClearCalls();
        platform::SetSleepForTests([this](unsigned ms) { sleeps_.push_back(ms); });
    }
    void TearDown() override
    {
        FinBrimsel();
        EXPECT_EQ(fakepcsc::OpenHandles(), 0u) << "FinBrimsel leaves no card handle";
        EXPECT_EQ(fakepcsc::OpenContexts(), 0u) << "FinBrimsel leaves no context";
        platform::SetSleepForTests({});
        FakePcscInstalledTest::TearDown();
    }

    // Registers `name` ("" for the next attached reader) and returns its number.
    uint16_t Register(const std::string& name, uint16_t tempo = 100, uint16_t repetitions = 3)
    {
        uint16_t num = 0, registered = 0;
        EXPECT_EQ(L_InitPCSC(&num, name.c_str(), tempo, repetitions, &registered), 0) << name;
        EXPECT_EQ(registered, 1);
        return num;
    }

    size_t CountCalls(fakepcsc::Fn fn) const
    {
        size_t count = 0;
        for (const fakepcsc::Call& call : fakepcsc::Calls()) count += call.fn == fn;
        return count;
    }

    catest::TraceCapture traces_;
    std::vector<unsigned> sleeps_;
};
