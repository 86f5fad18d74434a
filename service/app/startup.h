// Start-up and shutdown of the service: single instance, idle priority, tray icon, the
// start-up sequence (trace front-end, version marker files, card service library,
// server, banner), the loop, and the end of the process.
#pragma once

#include <string>
#include <vector>

#include "service/karvo/karvo_api.h"

namespace zelmor {

// The service's version, in the server and the banner, and in the marker files.
inline constexpr const char* kVersionZelmor = "5.09.03";
inline constexpr const char* kVersionFichiersAdm = "050903";

// The program: `zelmor` runs the service until "Arrêter"; `zelmor --menu <word>` hands
// a menu command to the running one. Returns the exit code, except that the service
// itself ends the process (it never returns once its server runs).
int ServiceMain(int argc, char** argv, const KarvoApi& karvo);

// Why the service must not start, in one line, or "" when it may: no home folder, or a
// settings file that another user could have written (its owner is neither the
// service's user nor root, or its group or others may write it).
std::string RefusDemarrage();

// The user shown in the banner: USERNAME, else USER, else "%USERNAME%" as written.
std::string UtilisateurBanniere();

// A banner line for a library version: the text, or "Non détectée (code N)" when the
// call failed or gave no text.
std::string LigneVersion(const std::string& libelle, int code, const char* texte);

} // namespace zelmor
