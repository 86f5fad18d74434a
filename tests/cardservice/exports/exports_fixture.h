// A client of the exports over the scripted card-management layer: recording trace and
// choice call-backs, and one context started per test (ended at its end).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cardservice/exports/libkarvo.h"
#include "tests/cardservice/library/support/faux_nolt.h"
#include "tests/support/temp_dir.h"

namespace exportstest {

// One recorded trace call. Priority, source and text are copied into owned strings, so they
// outlive the library's pointers.
struct Ligne {
    int priorite;
    std::string source;
    std::string texte;
};

// Inline globals shared by every test in the binary. The callbacks are plain functions with no
// per-test state, so SetUp resets all of them.
inline std::vector<Ligne> lignes;
inline std::vector<std::vector<std::string>> choixCps;
inline std::vector<std::vector<std::string>> choixOrvane;
// By default both choosers answer index 0. A test may replace them to pick another candidate.
inline std::function<int(int)> reponseCps = [](int) { return 0; };
inline std::function<int(int)> reponseOrvane = [](int) { return 0; };
// One-shot action run from inside the next trace call, so a test can act while the library is in
// the middle of a call.
inline std::function<void()> pendantTrace;

inline int Tracer(int priorite, const char* source, const char* texte)
{
    lignes.push_back({priorite, source, texte});
    if (pendantTrace) {
        // Moved out and cleared before it runs, so an action that traces again does not run itself
        // a second time.
        auto action = std::move(pendantTrace);
        pendantTrace = nullptr;
        action();
    }
    return 0;
}

inline std::vector<std::string> Textes(const char* const* textes, int nombre)
{
    return std::vector<std::string>(textes, textes + nombre);
}

// Records the offered texts, then answers with the test's choice for that number of candidates.
inline int ChoisirCps(const char* const* textes, int nombre)
{
    choixCps.push_back(Textes(textes, nombre));
    return reponseCps(nombre);
}

inline int ChoisirOrvane(const char* const* textes, int nombre)
{
    choixOrvane.push_back(Textes(textes, nombre));
    return reponseOrvane(nombre);
}

inline std::vector<std::string> TextesTraces()
{
    std::vector<std::string> textes;
    for (const Ligne& ligne : lignes) textes.push_back(ligne.texte);
    return textes;
}

class ExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The scripted layer is installed before the globals are reset. TearDown mirrors this: it
        // ends the context first, then uninstalls the layer.
        libtest::Installer();
        lignes.clear();
        choixCps.clear();
        choixOrvane.clear();
        reponseCps = [](int) { return 0; };
        reponseOrvane = [](int) { return 0; };
        pendantTrace = nullptr;
    }
    void TearDown() override
    {
        // Ends a context that Demarrer left started, while the scripted layer is still in place.
        if (contexte_ != nullptr) LIBKARVO_Terminer(&contexte_);
        libtest::Desinstaller();
    }
    // Starts the test's context (the layer answers 0).
    void Demarrer(int masque = 0)
    {
        ASSERT_EQ(LIBKARVO_Init(&contexte_, masque, ChoisirCps, ChoisirOrvane, Tracer, nullptr), 0);
        // Start-up traces are dropped, so a test sees only the lines of its own calls.
        lignes.clear();
    }
    LibKarvoContext* contexte_ = nullptr;
    // No reader-access manager unless a test installs one.
    testsupport::ScopedEnv reglages_{"CORDALIS_SETTINGS", "/nonexistent/settings.ini"};
};

} // namespace exportstest
