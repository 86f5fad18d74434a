/*
 * Builds one dispatch table per card family (Orvane-1, Orvane-2, CPS). Each table holds that
 * family's card test, its card start, stop and gate, its session start, stop and gate, and its
 * card-value functions. Small wrappers adapt functions whose signatures differ from
 * FamilleCarteApi's. FamilleDuLecteur walks the null-terminated list in order and returns the
 * first family whose test accepts the reader's card. ToutesLesFamilles hands out that same list.
 */
#include "cardaccess/card_functions/card_families.h"

#include "cardaccess/cards/card_data.h"
#include "cardaccess/cards/families.h"
#include "cardaccess/cps/cps_card_start.h"
#include "cardaccess/cps/cps_command_set.h"
#include "cardaccess/cps/cps_session.h"
#include "cardaccess/cps/cps_values.h"
#include "cardaccess/orvane/session_start.h"
#include "cardaccess/orvane1/orvane1_card_start.h"
#include "cardaccess/orvane1/orvane1_session.h"
#include "cardaccess/orvane1/orvane1_values.h"
#include "cardaccess/orvane2/orvane2_card_start.h"
#include "cardaccess/orvane2/orvane2_session.h"
#include "cardaccess/orvane2/orvane2_values.h"

namespace {

// The Orvane-1 session start takes all four bytes of the card state record: the family byte, then
// the three historical bytes.
CodeRetourBrimsel SessionV1(uint16_t num_lect, const uint8_t etat[4])
{
    return ONOrvane1(num_lect, etat[0], etat[1], etat[2], etat[3]);
}
// The Orvane-2 session start uses only the first three bytes of the record.
CodeRetourBrimsel SessionV2(uint16_t num_lect, const uint8_t etat[4])
{
    return ONOrvane2(num_lect, etat[0], etat[1], etat[2]);
}
// The CPS session start uses only the first two bytes.
CodeRetourBrimsel DemarreSessionCps(uint16_t num_lect, const uint8_t etat[4])
{
    return OnCPS(num_lect, etat[0], etat[1]);
}
// FinSessionCps's outcome is not used, so the CPS session stop always answers 0.
CodeRetourBrimsel FinSessionCarteCps(uint16_t num_lect)
{
    FinSessionCps(num_lect);
    return BRIM_OK;
}

// Clears the card-start marker only when the reader has an Orvane-1 card record; without one,
// nothing happens.
void EffaceDebutV1(uint16_t num_lect)
{
    if (DonneesCarteV1* carte = CarteV1(num_lect)) carte->debut = 0;
}
void EffaceDebutV2(uint16_t num_lect)
{
    if (DonneesCarteV2* carte = CarteV2(num_lect)) carte->debut = 0;
}
void EffaceDebutCps(uint16_t num_lect)
{
    if (DonneesCarteCps* carte = CarteCps(num_lect)) carte->debut = 0;
}

// The reader number is ignored; the type comes from TypeCarteV1 alone.
CodeRetourBrimsel TypeV1(uint16_t, uint16_t* type)
{
    return TypeCarteV1(type);
}
// InfoGenCps writes raw bytes, so the packed 40-byte InfoGen is passed as its storage.
CodeRetourBrimsel InfoGenCarteCps(uint16_t num_lect, InfoGen* info)
{
    return InfoGenCps(num_lect, reinterpret_cast<uint8_t*>(info));
}

// The last field is false here and true for kCps, so M_TypeCarte's result comes from this function
// for the CPS only.
const FamilleCarteApi kOrvane1 = {
    "Orvane1",    EstOrvane1,        DebutCarteV1, FinCarteV1, ControleDebutV1, EffaceDebutV1, SessionV1,
    FinSessionV1, ControleSessionV1, NumEncarV1,   NumSerieV1, InfoGenV1,       TypeV1,        false};
const FamilleCarteApi kOrvane2 = {
    "Orvane2",    EstOrvane2,        DebutCarteV2, FinCarteV2, ControleDebutV2, EffaceDebutV2,   SessionV2,
    FinSessionV2, ControleSessionV2, NumEncarV2,   NumSerieV2, InfoGenV2,       TypeCarteParAid, false};
const FamilleCarteApi kCps = {"CPS",
                              EstCps,
                              DebutCarteCps,
                              FinCarteCps,
                              ControleDebutCps,
                              EffaceDebutCps,
                              DemarreSessionCps,
                              FinSessionCarteCps,
                              ControleLecteurSessionCps,
                              NumEncarCps,
                              NumSerieCps,
                              InfoGenCarteCps,
                              TypeCarteCps,
                              true};

// The array order is the order in which families are tried, and the trailing null ends every walk
// of the list.
const FamilleCarteApi* const kFamilles[] = {&kOrvane1, &kOrvane2, &kCps, nullptr};

} // namespace

const FamilleCarteApi* FamilleDuLecteur(uint16_t num_lect)
{
    // Returns null when no test accepts the card; the caller answers 35.
    for (const FamilleCarteApi* const* famille = kFamilles; *famille; ++famille)
        if ((*famille)->Est(num_lect)) return *famille;
    return nullptr;
}

const FamilleCarteApi* const* ToutesLesFamilles()
{
    return kFamilles;
}
