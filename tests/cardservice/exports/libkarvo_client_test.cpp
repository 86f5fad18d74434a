// A client of libKarvo.so itself (loaded with dlopen, as a program loads it), over the
// real card-management layer without a PKCS#11 module: the start and its retry, one
// context at a time, the versions and the code conversions.
#include <dlfcn.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardservice/exports/libkarvo.h"
#include "tests/support/temp_dir.h"

namespace {

using ::testing::Contains;

// The text of every trace line, emptied in SetUp.
std::vector<std::string> lignes;
int Tracer(int, const char*, const char* ligne)
{
    lignes.emplace_back(ligne);
    return 0;
}
// Always answers the first candidate.
int Choisir(const char* const*, int)
{
    return 0;
}

// The library's functions, looked up by name.
struct Karvo {
    void* module = nullptr;
    // Each pointer has the exact type of the header's declaration, so a call through it is checked
    // like a direct call.
    decltype(&LIBKARVO_Init) Init = nullptr;
    decltype(&LIBKARVO_Terminer) Terminer = nullptr;
    decltype(&LIBKARVO_GetLibkarvoVersion) GetLibkarvoVersion = nullptr;
    decltype(&LIBKARVO_GetNoltVersion) GetNoltVersion = nullptr;
    decltype(&LIBKARVO_GetPkcs11Version) GetPkcs11Version = nullptr;
    decltype(&LIBKARVO_LibKarvoErrorToString) LibKarvoErrorToString = nullptr;
    decltype(&LIBKARVO_ConvertLibkarvoErrorToVeltriError) ConvertLibkarvoErrorToVeltriError = nullptr;
};

template <typename Fn>
void Lier(void* module, Fn& fonction, const char* nom)
{
    // dlsym returns void*, which is cast to the declared type. A missing symbol fails the test and
    // names the symbol.
    fonction = reinterpret_cast<Fn>(dlsym(module, nom));
    ASSERT_NE(fonction, nullptr) << nom;
}

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Loaded once and never unloaded, as a program keeps it: the layers below keep
        // process-wide state that an unload would strand.
        static void* const module = dlopen(KARVO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        k_.module = module;
        ASSERT_NE(k_.module, nullptr) << dlerror();
        Lier(k_.module, k_.Init, "LIBKARVO_Init");
        Lier(k_.module, k_.Terminer, "LIBKARVO_Terminer");
        Lier(k_.module, k_.GetLibkarvoVersion, "LIBKARVO_GetLibkarvoVersion");
        Lier(k_.module, k_.GetNoltVersion, "LIBKARVO_GetNoltVersion");
        Lier(k_.module, k_.GetPkcs11Version, "LIBKARVO_GetPkcs11Version");
        Lier(k_.module, k_.LibKarvoErrorToString, "LIBKARVO_LibKarvoErrorToString");
        Lier(k_.module, k_.ConvertLibkarvoErrorToVeltriError, "LIBKARVO_ConvertLibkarvoErrorToVeltriError");
        lignes.clear();
    }
    void TearDown() override
    {
        // Ends a context the test left open, because a second Init while one is open is refused.
        if (contexte_ != nullptr) k_.Terminer(&contexte_);
    }
    Karvo k_;
    LibKarvoContext* contexte_ = nullptr;
    // Declared before reglages_ and donnees_, so the directory exists when their initialisers
    // write into it and read its path.
    testsupport::TempDir dossier_;
    // Settings with an empty LibraryDir and a PKCS#11 module path inside the temporary directory,
    // where no file of that name is written.
    testsupport::ScopedEnv reglages_{"CORDALIS_SETTINGS",
                                     dossier_.Write("settings.ini", "[torvex]\nLibraryDir=\n[nolt]\npkcs11_module=" +
                                                                        dossier_.File("absent.so") + "\n")};
    // LOCALAPPDATA points into the same temporary directory.
    testsupport::ScopedEnv donnees_{"LOCALAPPDATA", dossier_.path()};
};

TEST_F(ClientTest, WithoutAModuleTheLibraryStartsOnItsRetryAndKeepsOneContextAtATime)
{
    ASSERT_EQ(k_.Init(&contexte_, 1, Choisir, Choisir, Tracer, nullptr), 0);
    // With no module the start is retried, and the trace shows the retry line.
    EXPECT_THAT(lignes, Contains("Reessaye sans crypto"));
    LibKarvoContext* second = nullptr;
    // A second Init while the first context is open gives 5 and leaves its output null.
    EXPECT_EQ(k_.Init(&second, 1, Choisir, Choisir, Tracer, nullptr), 5);
    EXPECT_EQ(second, nullptr);
    const char* version = nullptr;
    EXPECT_EQ(k_.GetLibkarvoVersion(contexte_, &version), 0);
    EXPECT_STREQ(version, "02.07.02");
    EXPECT_EQ(k_.GetNoltVersion(contexte_, &version), 0);
    EXPECT_STREQ(version, "5.04.02");
    EXPECT_EQ(k_.GetPkcs11Version(contexte_, &version), 1) << "no module: the layer's internal error";
    EXPECT_EQ(version, nullptr);
    ASSERT_EQ(k_.Terminer(&contexte_), 0);
    // After Terminer a new Init succeeds. TearDown ends this context.
    EXPECT_EQ(k_.Init(&contexte_, 1, Choisir, Choisir, Tracer, nullptr), 0);
}

TEST_F(ClientTest, TheConversionsNeedNoContext)
{
    // Both conversions are called with no context open.
    EXPECT_STREQ(k_.LibKarvoErrorToString(260), "Erreur: aucune Orvane selectionnee");
    EXPECT_EQ(k_.ConvertLibkarvoErrorToVeltriError(264), 0xF026);
}

} // namespace
