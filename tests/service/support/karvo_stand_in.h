// A scripted stand-in for the card service library's imported functions: answers what the
// test scripts, and records the calls (with the mask in force at each token request).
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "service/karvo/karvo_api.h"

namespace testsupport {

struct KarvoScript {
    int jetonCode = 0;
    std::string jeton = "JETON-BASE64";
    int jetonReduitCode = 0;
    std::string jetonReduit = "JETON-REDUIT";
    int selectionCode = 0;
    int ressourceCode = 0;
    std::string ressource = "Lecteur Orvane 00";
    int versionCode = 0;
    std::string version = "02.07.02";
    int pkcs11Code = 0;
    std::string pkcs11 = "5.1.9";
    int reinitCode = 0;
    // Held inside each mask change, so that another request can run in between.
    std::chrono::milliseconds pauseMasque{0};
    // Called inside each mask change (the stand-in's lock not held), so that a test can keep
    // a request there until another one has run.
    std::function<void()> dansMasque;
};

struct AppelJeton {
    std::string alea;
    int masque; // the mask in force when the token was asked for
};

class KarvoStandIn {
public:
    // The one stand-in (the table holds plain functions); reset before each test.
    static KarvoStandIn& Instance();

    void Reset();
    void Script(const KarvoScript& script);

    const zelmor::KarvoApi& Api() const;
    LibKarvoContext* Handle() const;

    std::vector<std::string> Appels() const; // names of the functions called, in order
    std::vector<AppelJeton> AppelsJeton() const;
    int Masque() const;

    // Used by the table's functions.
    KarvoScript ScriptCourant() const;
    void Noter(const std::string& appel);
    void NoterJeton(const std::string& alea);
    void ChangerMasque(int bits, bool poser);
    // Keeps `texte` in output buffer `lequel` (the library's context fields) and points at it.
    const char* Garder(int lequel, const std::string& texte);

private:
    mutable std::mutex mutex_;
    KarvoScript script_;
    std::vector<std::string> appels_;
    std::vector<AppelJeton> appelsJeton_;
    int masque_ = 1;
    std::string tampons_[6];
};

// The online service's code of a library code, as the library gives it.
int CodeEnLigne(int code);

} // namespace testsupport
