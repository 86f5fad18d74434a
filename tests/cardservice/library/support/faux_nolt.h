// A scripted card-management layer installed in place of the NOLT_ functions: start
// answers, the PC/SC reader list, one scripted CPS or Orvane card per reader, the
// configuration items and the certificate. Every handle handed out is counted until
// freed, so a test sees a leaked handle.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "cardaccess/api/infos_lecteur.h"
#include "cardservice/library/context/nolt_appels.h"

namespace libtest {

struct CpsScriptee {
    int presence = 0; // answer of NOLT_ControlePresenceCarteCPS
    int lecture = 0;  // answer of NOLT_LireCPS
    std::string finValidite = "20991231";
    std::string secondeMiseAJour; // empty: none
    std::string idNational = "810001234567";
    std::string nom = "MEDECIN";
    std::string prenom = "PAUL";
};

struct OrvaneScriptee {
    int presence = 0;         // answer of NOLT_ControlePresenceCarteOrvane
    int infos = 0;            // answer of NOLT_InfosCarte
    int codeItem = 0;         // the NUM_SERIE item's code
    bool sansReponse = false; // NOLT_InfosCarte gives no records
    std::string numSerie = "0123456789ABCDEF";
    int lecture = 0; // answer of NOLT_LireOrvane
    std::string nir = "1750112345678";
    std::string nom = "DUPONT";
    std::string prenom = "MARIE";
};

struct Script {
    std::deque<int> init; // answers of NOLT_Init in order (then 0)
    std::vector<std::vector<std::pair<std::string, std::string>>> parametresInit; // as received
    int terminer = 0;                                                             // NOLT_Terminer calls
    bool demarre = false;  // started by a call answering 0 or a warning
    int codeListe = 0;     // answer of NOLT_ListeLecteurs
    int nombreSiEchec = 0; // count reported with a failing answer
    std::vector<InfosLecteur> lecteurs;
    std::uint16_t capaciteRecue = 0; // capacity of the last filling call
    int appelsListe = 0;
    std::map<std::string, CpsScriptee> cps;
    std::map<std::string, OrvaneScriptee> orvane;
    std::vector<std::string> lecturesOrvane;          // "resource|serial|challenge" of each read
    std::map<std::string, std::string> config;        // item → value
    std::map<std::string, std::uint16_t> codesConfig; // item → item code
    int codeConfig = 0;
    bool configSansResultat = false;
    int appelsConfig = 0;
    std::vector<std::uint8_t> certificat;
    int codeCertificat = 0;
    std::vector<std::string> certificatsLus; // resources read
    std::vector<std::uint8_t> signature = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    int codeSignature = 0;
    std::vector<std::string> signatures; // "resource|key number|key name|data in hex" of each call
    int handlesOuverts = 0;
};

// The script in force; Installer() resets it and installs the scripted layer,
// Desinstaller() restores the real one.
Script& S();
void Installer();
void Desinstaller();

// A PC/SC reader record.
InfosLecteur Lecteur(const std::string& nom, std::uint16_t typeCarte);

} // namespace libtest
