// A GoogleTest fixture for tests that run against the fake PC/SC: the fake is reset
// before each test and installed as the card access library's PC/SC table; in strict
// mode the test fails when script steps are left over or a call would wait forever.
#pragma once

#include <gtest/gtest.h>

#include "cardaccess/pcsc/pcsc_api.h"
#include "tests/sim/pcsc/fake_pcsc.h"

class FakePcscTest : public ::testing::Test {
protected:
    FakePcscTest() { fakepcsc::Reset(); }

    void TearDown() override
    {
        if (!fakepcsc::IsStrict()) return;
        for (const std::string& problem : fakepcsc::Problems()) ADD_FAILURE() << "fake PC/SC: " << problem;
    }

    const PcscApi& pcsc = fakepcsc::Api();
};

// The same, with the fake installed through Pcsc() for code under test.
class FakePcscInstalledTest : public FakePcscTest {
protected:
    ScopedPcscApi installed_{fakepcsc::Api()};
};
