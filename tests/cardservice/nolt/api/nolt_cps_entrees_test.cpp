// The CPS entries on a started layer: the certificate through the test PKCS#11 module,
// the full read on the CPS simulator, their handles released by the entry or the end.
#include <gtest/gtest.h>

#include <string>

#include "cardservice/nolt/base/nolt_codes.h"
#include "cardservice/nolt/context/nolt_handles.h"
#include "tests/cardservice/nolt/api/nolt_api_fixture.h"
#include "tests/sim/cps/cps_card.h"
#include "tests/sim/pkcs11/pkcs11_fake.h"

namespace {

namespace p11 = sim::pkcs11;
using cstest::ContainsInOrder;

constexpr const char* kLecteur = "Lecteur CPS";
const p11::Bytes kCertificat = {0x30, 0x82, 0x01, 0x0A, 0x02, 0x01, 0x07};

class EntreesCps : public noltapitest::NoltApiTest {
protected:
    EntreesCps() : NoltApiTest(noltapitest::AvecModule()) {}

    void SetUp() override
    {
        NoltApiTest::SetUp();
        fakepcsc::AddReader(kLecteur);
        fakepcsc::InsertCardImage(kLecteur, "cps-r.card");
        // The simulated module asks this per reader: an empty reader reports Absent, a CPS
        // simulator Cps, and any other simulated card OtherCard.
        p11::SetTokenSource([](const std::string& lecteur) {
            sim::CardSimulator* carte = fakepcsc::Card(lecteur);
            if (carte == nullptr) return p11::Token::Absent;
            return dynamic_cast<sim::CpsCard*>(carte) ? p11::Token::Cps : p11::Token::OtherCard;
        });
        // These bytes are what the type 2 certificate read returns below, and they are compared
        // exactly.
        p11::AddObject({"Certificat d'Authentification CPS", CKO_CERTIFICATE, kCertificat, false});
        // "initialisation cryptolib" starts the module as well as loading it. The traces are
        // cleared afterwards, so each test sees only its own lines.
        Demarrer({{"initialisation cryptolib", ""}});
        traces_.Clear();
    }
};

TEST_F(EntreesCps, CertificatDAuthentification)
{
    std::uint16_t taille = 0;
    std::uint8_t* certificat = nullptr;
    int handle = -1;
    ASSERT_EQ(NOLT_LireCertificatCPS(kLecteur, 2, &taille, &certificat, &handle), 0);
    ASSERT_EQ(taille, kCertificat.size());
    EXPECT_EQ(p11::Bytes(certificat, certificat + taille), kCertificat);
    EXPECT_TRUE(ContainsInOrder(Nolt(), {"[API = NOLT_LireCertificatCPS] => IN", "[LireCertificatCPSNolt] => IN",
                                         "[API = NOLT_LireCertificatCPS\tcode retour : 0x0] <= OUT"}));
    // The first release drops the handle count to zero. The second answers 0xA025, the same code
    // an unknown handle gets.
    EXPECT_EQ(NOLT_LibererRessource(handle), 0);
    EXPECT_EQ(NoltNombreHandles(), 0);
    EXPECT_EQ(NOLT_LibererRessource(handle), 0xA025) << "a handle is freed once";
}

// A read left unreleased is freed by the end (the sanitizer build checks for leaks).
TEST_F(EntreesCps, LectureCompleteLibereeParLaFin)
{
    void* donnees = nullptr;
    int taille = 0;
    int handle = 0;
    // No key, format 0 and couple 0 ask for the full read. Success may come back as a warning
    // code, so NoltSucces is checked instead of equality with 0.
    const int code = NOLT_LireCPS(kLecteur, nullptr, 0, 0, &donnees, &taille, &handle);
    ASSERT_TRUE(NoltSucces(code)) << std::hex << code;
    EXPECT_NE(donnees, nullptr);
    EXPECT_GT(taille, 0);
    EXPECT_NE(handle, 0);
    EXPECT_EQ(NoltNombreHandles(), 1);
    // The read's handle is still registered; ending the layer frees it, and the count goes from
    // one to zero.
    EXPECT_EQ(NOLT_Terminer(), 0);
    EXPECT_EQ(NoltNombreHandles(), 0);
}

} // namespace
