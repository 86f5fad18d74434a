// A scripted card-management layer for the token requests: item answers, records and
// codes chosen by the test, handles counted (a second Orvane read while the reader's
// read handle is open answers 0xA025, as the layer does), and every call's arguments
// recorded.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cardservice/library/context/nolt_appels.h"
#include "cardservice/nolt/cps_data/donnees_cps.h"
#include "cardservice/nolt/orvane_data/donnees_carte_orvane.h"

namespace jetontest {

// One item of an answer: its code and its value bytes (none: no data).
struct ItemScripte {
    std::uint16_t code = 0;
    std::optional<std::vector<std::uint8_t>> valeur;
};

ItemScripte Texte(const std::string& texte); // with its terminator
ItemScripte Mot(std::uint16_t valeur);
ItemScripte MotLong(std::uint32_t valeur);
ItemScripte Erreur(std::uint16_t code);

enum class Etape { InfosCps, InfosOrvane, LireCps, LireOrvane, Cryptogramme };

struct CoucheScriptee {
    // The answers.
    // By request ("NAME" or "NAME:param"); answered in request order, an item not
    // scripted with 0xA124 (not offered by the card).
    std::map<std::string, ItemScripte> itemsCps;
    std::map<std::string, ItemScripte> itemsOrvane;
    std::size_t recordsEnMoins[3] = {}; // by card kind: records left off a successful answer
    DonneesCarteOrvane carte{};
    int tailleCarte = 0; // 0: the card part and nbBeneficiaires blocks
    DonneesCPS cps{};
    std::vector<std::uint8_t> cryptogramme;
    std::map<Etape, int> codes;            // a call's code (0 when absent), answered without data
    std::map<Etape, int> codesAvecDonnees; // a call's code answered with its data (a warning)

    // What the calls received.
    std::vector<Etape> appels;
    std::vector<std::string> itemsDemandes; // "NAME" or "NAME:param", every call
    std::vector<std::uint16_t> typesDemandes;
    std::string serieLue;
    std::vector<std::uint8_t> aleaLu; // the 8 bytes handed to the Orvane read
    std::uint16_t numeroCle = 0;
    std::string nomCle;
    std::uint16_t longueurDonneesCle = 0;
    std::vector<std::uint8_t> donneesCle;

    // Handles.
    std::map<int, Etape> ouverts;
    int prochain = 1;
    int liberationsInconnues = 0;

    // The default answers: a generation-2 card of nature R and a CPS of nature R.
    void CartesParDefaut();
};

// The layer in force for the calls below (one per test).
CoucheScriptee& Couche();
void NouvelleCouche();
const NoltAppels& AppelsScriptes();

} // namespace jetontest
