// The Orvane cards of the card data tests, built zone by zone with named fields.
#pragma once

#include <string>

#include "tests/sim/orvane1/zone_builder.h"

namespace cstest {

// The card-level zones of an ordinary card (versions, operator signature, card
// administration valid until 2099, family of the NIR 1750575123456, AMOF).
inline sim::OrvaneZones ZonesCarte(const sim::ZoneFields& famille = {})
{
    // Builds simulated Orvane card contents as lists of named fields for each numbered zone.
    // ZonesCarte gives the card-level zones of an ordinary card. Identite gives the identity
    // fields of one beneficiary. CarteComplete starts from ZonesCarte and adds the remaining card
    // zones, then three beneficiaries, each with its own zones. The builder calls are chained, and
    // the finished OrvaneZones is returned by value.
    sim::OrvaneZones zones;
    zones.Card(51, {{"versionMapping", "1000"}})
        .Card(52, {{"signOp", "1010101010101010101010101010101010101010101010101010101"},
                   {"chiffreSignOp", "3"},
                   {"dateSignOp", "240115"}})
        .Card(53, {{"dateAdminCarte", "20991231"}, {"codeAdminCarte", "1"}, {"texteAdminCarte", "CARTE DE TEST"}});
    // Ten defaults for zone 0; the caller's famille fields are appended after them rather than
    // merged, so a repeated name appears twice in the list.
    sim::ZoneFields champs = {{"nir", "1750575123456"},    {"complementNir", "0"},      {"codeRegime", "01"},
                              {"chiffreFamille", "1"},     {"caisseGestionnaire", "751"}, {"centreGestionnaire", "0123"},
                              {"dateFamille", "240101"},
                              {"indicateursFamille", "100000000000000000000000000000000000000000000000000000000001"},
                              {"indicateurFamille61", "1"}, {"codeFamilleAlpha", "A"}};
    for (const auto& champ : famille) champs.push_back(champ);
    zones.Card(0, champs);
    return zones;
}

// An identity: born on `naissance` (YYYYMMDD), rank 1 unless said, quality 0.
inline sim::ZoneFields Identite(const std::string& prenom, const std::string& nom, const std::string& naissance,
                                const std::string& rang = "1", const std::string& qualite = "0")
{
    // Apart from the arguments, every identity gets the same indicators and the identity date
    // 240101.
    return {{"indicateur1", "1"},   {"indicateur2", "0"},     {"indicateursIdentite", "0000"},
            {"dateNaissance", naissance}, {"rang", rang},     {"qualite", qualite},
            {"dateIdentite1", "240101"},  {"prenom", prenom}, {"nom", nom}};
}

// The card of the whole-record test: every zone of the card data record, the insured
// and two beneficiaries.
inline sim::OrvaneZones CarteComplete()
{
    sim::OrvaneZones zones = ZonesCarte();
    // The other card zones of the full record are added to those already given by ZonesCarte.
    zones.Card(18, {{"rufAdminCarte", "ADM_X"}})
        .Card(15, {{"rufFamille", "RUF FAMILLE"}})
        .Card(1, {{"indicateursEtm", "00"},
                  {"codeEtm", "3"},
                  {"dateEtm1", "200101"},
                  {"dateEtm2", "210101"},
                  {"dateEtm3", "220101"}})
        .Card(13, {{"numero1", "031234567"}, {"code1", "C1"}, {"suffixe1", "123456789"},
                   {"numero2", "?????????"}, {"code2", "A1"}, {"suffixe2", "123456789"},
                   {"numero3", "123456789"}, {"code3", "B2"}, {"suffixe3", "987654321"}})
        .Card(11, {{"codeAmof", "01"}, {"dateDebutAmof", "20240101"}, {"dateFinAmof", "20991231"}});
    // The insured is beneficiary 0 and gets four more identity fields after the nine from
    // Identite.
    sim::ZoneFields assure = Identite("PIERRE", "MARTIN", "19750512");
    assure.insert(assure.end(), {{"codeEtmBeneficiaire", "4"},
                                 {"dateIdentite2", "200101"},
                                 {"dateIdentite3", "210101"},
                                 {"dateIdentite4", "220101"}});
    // Of takes the beneficiary index first, then the zone number. Beneficiary 0 gets ten zones,
    // beneficiary 1 gets only zone 12 and beneficiary 2 only zone 7. Beneficiaries 1 and 2 have
    // quality 6, with ranks 1 and 2.
    zones.Beneficiary(0, assure)
        .Of(0, 6, {{"nomPatronymique", "MARTIN"}})
        .Of(0, 7, {{"nirCertifie", "1750575123456"}, {"dateNirCertifie", "20200101"}})
        .Of(0, 8, {{"ligne1", "12 RUE DES LILAS"}, {"ligne2", "BATIMENT C"}, {"ligne3", ""},
                   {"ligne4", "75011 PARIS"}, {"ligne5", "FRANCE"}})
        .Of(0, 9, {{"code1", "03"}, {"debut1", "20200101"}, {"fin1", "20301231"}, {"code2", "??"}})
        .Of(0, 3, {{"indicateursMutuelle", "10000000"},
                   {"droitsMutuelle", "11000000000000000000000000000000000000000000000001"},
                   {"numeroMutuelle", "12345678"},
                   {"dateMutuelle", "2506"}})
        .Of(0, 10, {{"code", "01"}, {"debut", "20240101"}, {"fin", "20301231"}, {"indicateur", "_"},
                    {"texte", "MUTUELLE TEST"}, {"suffixe", "X"}})
        .Of(0, 12, {{"codeAmob", "01"}, {"dateDebutAmob", "20240101"}, {"dateFinAmob", "20991231"}})
        .Of(0, 14, {{"texte1", "0123456789"}, {"texte2", "ORGANISME AMC"}, {"texte3", "REF12345"},
                    {"code", "01"}, {"debut", "20240101"}, {"fin", "20301231"}, {"lettres", "AB"},
                    {"code3", "X12"}, {"texte4", "COUVERTURE"}, {"car1", "1"}, {"car2", "_"},
                    {"texte5", "COMPLEMENT"}})
        .Of(0, 16, {{"indicateur", "1"}, {"texte", "RUF AMO"}})
        .Of(0, 17, {{"rufAmc", "RUF AMC"}})
        .Beneficiary(1, Identite("CHARLES", "D'ARTAGNAN", "20100203", "1", "6"))
        .Of(1, 12, {{"codeAmob", "01"}, {"dateDebutAmob", "20240101"}, {"dateFinAmob", "20991231"}})
        .Beneficiary(2, Identite("LEA", "MARTIN-DUVAL", "20120917", "2", "6"))
        .Of(2, 7, {{"nirCertifie", "2120975123789"}, {"dateNirCertifie", "20200101"}});
    return zones;
}

} // namespace cstest
