/*
 * Drives the simulated Orvane reader. SetUp adds the reader to the fake PC/SC, and Insert puts in
 * the card parsed from an image text. Open takes the resource, reader number and exclusive
 * session, and Read chains Open, ORV_AccesCarte and ORV_LectPhy. Each Read resets donnees_,
 * message_ and position_, which tests then inspect along with type_ and acces_.
 */
#include "tests/cardservice/nolt/orvane_data/component/orvane_read_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "cardaccess/api/lecteurs.h"
#include "cardservice/nolt/context/nolt_ressource.h"
#include "cardservice/nolt/context/nolt_session.h"
#include "cardservice/nolt/orvane_data/acces_carte.h"
#include "cardservice/nolt/orvane_data/lecture_orvane.h"
#include "tests/cardservice/nolt/orvane_data/support/record_dump.h"
#include "tests/sim/card_image.h"
#include "tests/sim/card_models.h"
#include "tests/sim/pcsc/fake_pcsc.h"

namespace cstest {

void OrvaneReadTest::SetUp()
{
    NoltLibraryTest::SetUp();
    fakepcsc::AddReader(kLecteurOrvane);
}

void OrvaneReadTest::Insert(const std::string& imageText)
{
    const sim::CardImage image = sim::ParseCardImage(imageText);
    // Removing first lets a second Insert replace the card. An image of family "orvane2" becomes a
    // generation-2 card, and any other family a generation-1 one.
    fakepcsc::RemoveCard(kLecteurOrvane);
    fakepcsc::InsertCard(kLecteurOrvane,
                         image.Family() == "orvane2" ? sim::MakeOrvane2Card(image) : sim::MakeOrvane1Card(image));
}

uint16_t OrvaneReadTest::Open()
{
    InfosLecteur infos{};
    EXPECT_EQ(rechercheRessource(kLecteurOrvane, kTypeOrvane, &infos), 0);
    EXPECT_EQ(initLecteurNolt(infos.mode_acces, kTypeOrvane, infos.nom, &num_), 0);
    EXPECT_EQ(ouvrirSessionExclu(num_, 1), 0);
    return num_;
}

NOLT_ERROR OrvaneReadTest::Read(uint16_t nonProtegee, uint16_t codeSortie, DateOrvane aujourdhui)
{
    Open();
    donnees_ = std::make_unique<DonneesCarteOrvane>();
    std::memset(donnees_.get(), 0, sizeof *donnees_);
    message_.assign(32 * 1024, 0);
    donnees_->numLecteur = num_;
    donnees_->messagePhysique = message_.data();
    donnees_->capaciteMessagePhysique = static_cast<uint32_t>(message_.size());
    position_ = 5;
    acces_ = ORV_AccesCarte(num_, &type_);
    NOLT_ERROR code = acces_;
    // ORV_LectPhy runs only after a successful access. NoltFinExclu runs either way, so
    // exclusivity is released even when the access fails.
    if (NoltSucces(code)) code = ORV_LectPhy(donnees_.get(), aujourdhui, nonProtegee, codeSortie, &position_);
    NoltFinExclu(num_);
    return code;
}

} // namespace cstest
