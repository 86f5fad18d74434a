// The Orvane cards of the card data tests, built zone by zone with named fields.
#pragma once

#include <string>
#include <vector>

#include "cardservice/nolt/helpers/date_orvane.h"
#include "tests/sim/orvane1/zone_builder.h"

namespace cstest {

// "Today" of the read tests.
inline constexpr DateOrvane kAujourdhui{15, 6, 2026};

// The card-level zones of an ordinary card (versions, operator signature, card
// administration valid until 2099, family of the NIR 1750575123456, AMOF).
inline sim::OrvaneZones ZonesCarte(const sim::ZoneFields& famille = {})
{
    // Card(n, fields) writes card-level zone n and returns the builder, so zones chain. Here zones
    // 51, 52 and 53 are written before the family zone.
    sim::OrvaneZones zones;
    zones.Card(51, {{"versionMapping", "1000"}})
        .Card(52, {{"signOp", "1010101010101010101010101010101010101010101010101010101"},
                   {"chiffreSignOp", "3"},
                   {"dateSignOp", "240115"}})
        .Card(53, {{"dateAdminCarte", "20991231"}, {"codeAdminCarte", "1"}, {"texteAdminCarte", "CARTE DE TEST"}});
    // The family zone's default fields. Dates here are YYMMDD text, so "240101" is expected back
    // as 1/1/2024.
    sim::ZoneFields champs = {{"nir", "1750575123456"},
                              {"complementNir", "0"},
                              {"codeRegime", "01"},
                              {"chiffreFamille", "1"},
                              {"caisseGestionnaire", "751"},
                              {"centreGestionnaire", "0123"},
                              {"dateFamille", "240101"},
                              {"indicateursFamille", "100000000000000000000000000000000000000000000000000000000001"},
                              {"indicateurFamille61", "1"},
                              {"codeFamilleAlpha", "A"}};
    // Extra fields are appended after the defaults rather than replacing them by name. A name
    // given in both lists therefore appears twice in what Card receives.
    for (const auto& champ : famille) champs.push_back(champ);
    // Zone 0 is written last, after the list is complete.
    zones.Card(0, champs);
    return zones;
}

// An identity: born on `naissance` (YYYYMMDD), rank 1 unless said, quality 0.
inline sim::ZoneFields Identite(const std::string& prenom, const std::string& nom, const std::string& naissance,
                                const std::string& rang = "1", const std::string& qualite = "0")
{
    // dateNaissance takes YYYYMMDD text while dateIdentite1 takes YYMMDD. rang and qualite come
    // back as one rangQualite value: the defaults give "10", and rang "2" with qualite "6" gives
    // "26".
    return {{"indicateur1", "1"},         {"indicateur2", "0"}, {"indicateursIdentite", "0000"},
            {"dateNaissance", naissance}, {"rang", rang},       {"qualite", qualite},
            {"dateIdentite1", "240101"},  {"prenom", prenom},   {"nom", nom}};
}

// The card of the whole-record test: every zone of the card data record, the insured
// and two beneficiaries.
inline sim::OrvaneZones CarteComplete()
{
    // Starts from the ordinary card, so every zone of ZonesCarte is present too.
    sim::OrvaneZones zones = ZonesCarte();
    // Several values are written in a form other than the one the dump expects. "ADM_X" comes back
    // as "ADM X". codeEtm "3" comes back as "03". The nine question marks of numero2 come back as
    // an empty number, while its code and suffix stay.
    zones.Card(18, {{"rufAdminCarte", "ADM_X"}})
        .Card(15, {{"rufFamille", "RUF FAMILLE"}})
        .Card(1, {{"indicateursEtm", "00"},
                  {"codeEtm", "3"},
                  {"dateEtm1", "200101"},
                  {"dateEtm2", "210101"},
                  {"dateEtm3", "220101"}})
        .Card(13, {{"numero1", "031234567"},
                   {"code1", "C1"},
                   {"suffixe1", "123456789"},
                   {"numero2", "?????????"},
                   {"code2", "A1"},
                   {"suffixe2", "123456789"},
                   {"numero3", "123456789"},
                   {"code3", "B2"},
                   {"suffixe3", "987654321"}})
        .Card(11, {{"codeAmof", "01"}, {"dateDebutAmof", "20240101"}, {"dateFinAmof", "20991231"}});
    // The insured gets the common identity fields plus the ETM code and three more identity dates.
    // The other beneficiaries lack these, so their dump shows "15" and 0/0/0 there.
    sim::ZoneFields assure = Identite("PIERRE", "MARTIN", "19750512");
    assure.insert(assure.end(), {{"codeEtmBeneficiaire", "4"},
                                 {"dateIdentite2", "200101"},
                                 {"dateIdentite3", "210101"},
                                 {"dateIdentite4", "220101"}});
    // Beneficiary(k, fields) writes k's identity. Of(k, n, fields) writes zone n of beneficiary k.
    // The insured gets every beneficiary zone. Beneficiary 1 gets only zone 12 and beneficiary 2
    // only zone 7, so the dump shows both filled and untouched fields. The empty ligne3 becomes an
    // empty line between two newlines in adresse. dateMutuelle "2506" comes back as 0/6/2025.
    zones.Beneficiary(0, assure)
        .Of(0, 6, {{"nomPatronymique", "MARTIN"}})
        .Of(0, 7, {{"nirCertifie", "1750575123456"}, {"dateNirCertifie", "20200101"}})
        .Of(0, 8,
            {{"ligne1", "12 RUE DES LILAS"},
             {"ligne2", "BATIMENT C"},
             {"ligne3", ""},
             {"ligne4", "75011 PARIS"},
             {"ligne5", "FRANCE"}})
        .Of(0, 9, {{"code1", "03"}, {"debut1", "20200101"}, {"fin1", "20301231"}, {"code2", "??"}})
        .Of(0, 3,
            {{"indicateursMutuelle", "10000000"},
             {"droitsMutuelle", "11000000000000000000000000000000000000000000000001"},
             {"numeroMutuelle", "12345678"},
             {"dateMutuelle", "2506"}})
        .Of(0, 10,
            {{"code", "01"},
             {"debut", "20240101"},
             {"fin", "20301231"},
             {"indicateur", "_"},
             {"texte", "MUTUELLE TEST"},
             {"suffixe", "X"}})
        .Of(0, 12, {{"codeAmob", "01"}, {"dateDebutAmob", "20240101"}, {"dateFinAmob", "20991231"}})
        .Of(0, 14,
            {{"texte1", "0123456789"},
             {"texte2", "ORGANISME AMC"},
             {"texte3", "REF12345"},
             {"code", "01"},
             {"debut", "20240101"},
             {"fin", "20301231"},
             {"lettres", "AB"},
             {"code3", "X12"},
             {"texte4", "COUVERTURE"},
             {"car1", "1"},
             {"car2", "_"},
             {"texte5", "COMPLEMENT"}})
        .Of(0, 16, {{"indicateur", "1"}, {"texte", "RUF AMO"}})
        .Of(0, 17, {{"rufAmc", "RUF AMC"}})
        .Beneficiary(1, Identite("CHARLES", "D'ARTAGNAN", "20100203", "1", "6"))
        .Of(1, 12, {{"codeAmob", "01"}, {"dateDebutAmob", "20240101"}, {"dateFinAmob", "20991231"}})
        .Beneficiary(2, Identite("LEA", "MARTIN-DUVAL", "20120917", "2", "6"))
        .Of(2, 7, {{"nirCertifie", "2120975123789"}, {"dateNirCertifie", "20200101"}});
    // The zones are returned by value; the test turns them into a card image with
    // sim::OrvaneImage.
    return zones;
}

// The text form of 63/63/0, the date masquerDonneesOrvane writes into dates that no zone then
// fills.
inline const std::string kNonLue = "63/63/0";

// The dump (record_dump.h) of CarteComplete read protected in the full form.
inline std::vector<std::string> AttenduCarteComplete()
{
    // The AMC line of a beneficiary without zone 14. Every text is empty and both dates are not
    // read. The eleventh field, indicateurSuite, is the single blank the masking writes.
    const std::string amcVide = "||||" + kNonLue + "|" + kNonLue + "||||| |";
    // The complementary-mutual line without its zone: empty code, both dates not read, a one-blank
    // indicator, then empty text and suffix.
    const std::string mutuelleVide = "|" + kNonLue + "|" + kNonLue + "| ||";
    // An ETM item no zone filled: the masking's code "15" and two unread dates.
    const std::string etmVide = "15 " + kNonLue + " " + kNonLue;
    return {
        "nbBeneficiaires=3",
        "nir=1750575123456",
        "codeRegime=01",
        "chiffreFamille=1",
        "caisseGestionnaire=751",
        "centreGestionnaire=0123",
        "dateFamille=1/1/2024",
        "indicateursFamille=100000000000000000000000000000000000000000000000000000000001",
        "indicateurFamille61=1",
        "codeFamilleAlpha=A",
        "codeEtm=03",
        "dateEtm1=1/1/2020",
        "dateEtm2=1/1/2021",
        "dateEtm3=1/1/2022",
        "at0.numero=031234567",
        "at0.code=31",
        "at0.suffixe=123456789",
        "at1.numero=",
        "at1.code=A1",
        "at1.suffixe=123456789",
        "at2.numero=123456789",
        "at2.code=B2",
        "at2.suffixe=987654321",
        "codeAmof=01",
        "dateDebutAmof=1/1/2024",
        "dateFinAmof=31/12/2099",
        "nomPatronymique=MARTIN",
        "adresse=12 RUE DES LILAS\nBATIMENT C\n\n75011 PARIS\nFRANCE",
        "rufFamille=RUF FAMILLE" + std::string(44, ' '),
        "rufAdminCarte=ADM X",
        "signOp=1010101010101010101010101010101010101010101010101010101",
        "chiffreSignOp=3",
        "dateSignOp=15/1/2024",
        "dateAdminCarte=31/12/2099",
        "codeAdminCarte=1",
        "texteAdminCarte=CARTE DE TEST",
        "versionMapping=1",
        "versionMappingSuite=000",
        // The insured.
        "b0.indicateurs=10 0000",
        "b0.codeEtmBeneficiaire=04",
        "b0.dateNaissance=12/5/1975",
        "b0.rangQualite=10",
        "b0.dateIdentite1=1/1/2024",
        "b0.dateIdentite2=1/1/2020",
        "b0.dateIdentite3=1/1/2021",
        "b0.dateIdentite4=1/1/2022",
        "b0.prenom=PIERRE",
        "b0.nom=MARTIN",
        "b0.indicateursMutuelle=10000000",
        "b0.droitsMutuelle=11000000000000000000000000000000000000000000000001",
        "b0.numeroMutuelle=12345678",
        "b0.dateMutuelle=0/6/2025",
        "b0.etm0=03 1/1/2020 31/12/2030",
        "b0.etm1=15 0/0/0 0/0/0",
        "b0.nirCertifie=1750575123456",
        "b0.dateNirCertifie=1/1/2020",
        "b0.amc=0123456789|ORGANISME AMC|REF12345|01|1/1/2024|31/12/2030|AB|X12|COUVERTURE|1| |COMPLEMENT",
        "b0.mutuelleComplementaire=01|1/1/2024|31/12/2030| |MUTUELLE TEST|X",
        "b0.codeAmob=01",
        "b0.dateDebutAmob=1/1/2024",
        "b0.dateFinAmob=31/12/2099",
        "b0.rufAmo=1|RUF AMO",
        "b0.rufAmc=RUF AMC",
        // The first other beneficiary: an apostrophe in the name, an AMOB zone.
        "b1.indicateurs=10 0000",
        "b1.codeEtmBeneficiaire=15",
        "b1.dateNaissance=3/2/2010",
        "b1.rangQualite=16",
        "b1.dateIdentite1=1/1/2024",
        "b1.dateIdentite2=0/0/0",
        "b1.dateIdentite3=0/0/0",
        "b1.dateIdentite4=0/0/0",
        "b1.prenom=CHARLES",
        "b1.nom=D'ARTAGNAN",
        "b1.indicateursMutuelle=",
        "b1.droitsMutuelle=",
        "b1.numeroMutuelle=",
        "b1.dateMutuelle=" + kNonLue,
        "b1.etm0=" + etmVide,
        "b1.etm1=" + etmVide,
        "b1.nirCertifie=",
        "b1.dateNirCertifie=" + kNonLue,
        "b1.amc=" + amcVide,
        "b1.mutuelleComplementaire=" + mutuelleVide,
        "b1.codeAmob=01",
        "b1.dateDebutAmob=1/1/2024",
        "b1.dateFinAmob=31/12/2099",
        "b1.rufAmo=|",
        "b1.rufAmc=",
        // The second: a hyphen in the name, a certified NIR.
        "b2.indicateurs=10 0000",
        "b2.codeEtmBeneficiaire=15",
        "b2.dateNaissance=17/9/2012",
        "b2.rangQualite=26",
        "b2.dateIdentite1=1/1/2024",
        "b2.dateIdentite2=0/0/0",
        "b2.dateIdentite3=0/0/0",
        "b2.dateIdentite4=0/0/0",
        "b2.prenom=LEA",
        "b2.nom=MARTIN-DUVAL",
        "b2.indicateursMutuelle=",
        "b2.droitsMutuelle=",
        "b2.numeroMutuelle=",
        "b2.dateMutuelle=" + kNonLue,
        "b2.etm0=" + etmVide,
        "b2.etm1=" + etmVide,
        "b2.nirCertifie=2120975123789",
        "b2.dateNirCertifie=1/1/2020",
        "b2.amc=" + amcVide,
        "b2.mutuelleComplementaire=" + mutuelleVide,
        "b2.codeAmob=",
        "b2.dateDebutAmob=" + kNonLue,
        "b2.dateFinAmob=" + kNonLue,
        "b2.rufAmo=|",
        "b2.rufAmc=",
    };
}

} // namespace cstest
