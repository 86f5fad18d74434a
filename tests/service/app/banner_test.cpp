// The banner's user and version lines.
#include "service/app/startup.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

// One row: the values given to USERNAME and USER, with std::nullopt in the rows named as unset,
// and the user line the banner should show.
struct UserCase {
    const char* name;
    std::optional<std::string> username;
    std::optional<std::string> user;
    std::string shown;
};

class BannerUserTest : public ::testing::TestWithParam<UserCase> {};

// USERNAME first, then USER; "%USERNAME%" as written only when neither is set.
TEST_P(BannerUserTest, UserShown)
{
    // Both variables are set for the test through ScopedEnv objects that live until the test ends.
    testsupport::ScopedEnv username("USERNAME", GetParam().username);
    testsupport::ScopedEnv user("USER", GetParam().user);
    EXPECT_EQ(zelmor::UtilisateurBanniere(), GetParam().shown);
}

// Rows are named by their name field; UserWhenUsernameEmpty shows that an empty USERNAME falls
// through to USER just as an unset one does.
INSTANTIATE_TEST_SUITE_P(Users, BannerUserTest,
                         ::testing::Values(UserCase{"Username", "jdupont", "root", "jdupont"},
                                           UserCase{"UserWhenUsernameUnset", std::nullopt, "amartin", "amartin"},
                                           UserCase{"UserWhenUsernameEmpty", "", "amartin", "amartin"},
                                           UserCase{"NeitherSet", std::nullopt, std::nullopt, "%USERNAME%"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A version line shows the text, or "Non détectée (code N)" on a failure or no text.
TEST(BannerVersion, TextOrNotDetected)
{
    EXPECT_EQ(zelmor::LigneVersion("Nolt Version : ", 0, "3.4.0"), "Nolt Version : 3.4.0");
    // A nonzero code gives the not-detected text even when there is version text. The literal is
    // split after \xE9 so the following "e" is not read as another hex digit of that escape.
    EXPECT_EQ(zelmor::LigneVersion("Nolt Version : ", 6, "3.4.0"), "Nolt Version : Non d\xE9tect\xE9"
                                                                   "e (code 6)");
    EXPECT_EQ(zelmor::LigneVersion("PKCS11 Version : ", 0, nullptr), "PKCS11 Version : Non d\xE9tect\xE9"
                                                                     "e (code 0)");
    // An empty text counts as no text, as nullptr does, so code 0 still gives the not-detected
    // line.
    EXPECT_EQ(zelmor::LigneVersion("PKCS11 Version : ", 0, ""), "PKCS11 Version : Non d\xE9tect\xE9"
                                                                "e (code 0)");
}

} // namespace
