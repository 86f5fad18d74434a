// An in-memory CPS read record for the data checks and the export, with the fields set
// by their record names, and a fixed local date.
#pragma once

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "cardservice/nolt/cps_data/donnees_cps.h"
#include "platform/clock.h"

namespace cpsdatatest {

// Writes `texte` into a fixed field, NUL-filled; the text must leave room for the NUL.
template <std::size_t N>
void Champ(char (&champ)[N], const std::string& texte)
{
    ASSERT_LT(texte.size(), N) << "field too small for " << texte;
    std::memset(champ, 0, N);
    std::memcpy(champ, texte.data(), texte.size());
}

class EnregistrementCPS {
public:
    EnregistrementCPS() : d_(AllouerDonneesCPS()) {}
    ~EnregistrementCPS() { LibererDonneesCPS(d_); }
    EnregistrementCPS(const EnregistrementCPS&) = delete;
    EnregistrementCPS& operator=(const EnregistrementCPS&) = delete;

    DonneesCPS* get() const { return d_; }
    DonneesCPS* operator->() const { return d_; }

    // A new exercise situation numbered `numero` (3 digits); the reference stays valid
    // until the next one is added.
    SitExe& AjouterSitExe(const std::string& numero)
    {
        d_->sitExe = Agrandir(d_->sitExe, d_->nbSitExe);
        SitExe& s = d_->sitExe[d_->nbSitExe - 1];
        Champ(s.donneeE884, numero);
        return s;
    }
    SitFact& AjouterSitFact(const std::string& numero)
    {
        d_->sitFact = Agrandir(d_->sitFact, d_->nbSitFact);
        SitFact& s = d_->sitFact[d_->nbSitFact - 1];
        Champ(s.donneeA080, numero);
        return s;
    }
    // Zeroed couple slots, as many as the larger situation count, as a read makes them.
    void PreparerCouples()
    {
        std::free(d_->couples);
        d_->nbCouples = d_->nbSitExe > d_->nbSitFact ? d_->nbSitExe : d_->nbSitFact;
        d_->couples = static_cast<CoupleCPS*>(std::calloc(d_->nbCouples == 0 ? 1 : d_->nbCouples, sizeof(CoupleCPS)));
    }
    void PreparerExport()
    {
        std::free(d_->texteExport);
        d_->texteExport = static_cast<std::uint8_t*>(std::calloc(1, kTailleTexteExportCPS));
    }

private:
    template <typename T>
    static T* Agrandir(T* tableau, std::uint16_t& nombre)
    {
        T* nouveau = static_cast<T*>(std::realloc(tableau, (nombre + 1u) * sizeof(T)));
        if (nouveau == nullptr) std::abort();
        std::memset(&nouveau[nombre], 0, sizeof(T));
        ++nombre;
        return nouveau;
    }

    DonneesCPS* d_;
};

// Local noon of the given date as the platform clock, for the test's duration.
class AujourdHui {
public:
    AujourdHui(int annee, int mois, int jour)
    {
        std::tm t{};
        t.tm_year = annee - 1900;
        t.tm_mon = mois - 1;
        t.tm_mday = jour;
        t.tm_hour = 12;
        t.tm_isdst = -1;
        const std::int64_t ms = static_cast<std::int64_t>(std::mktime(&t)) * 1000;
        platform::SetClockForTests([ms] { return ms; });
    }
    ~AujourdHui() { platform::SetClockForTests({}); }
    AujourdHui(const AujourdHui&) = delete;
    AujourdHui& operator=(const AujourdHui&) = delete;
};

} // namespace cpsdatatest
