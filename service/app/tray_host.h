// What the tray's commands need from the rest of the service: the server's traces and
// operations, and the card service library's version. The start-up gives the tray one.
#pragma once

#include <string>

namespace zelmor {

class TrayHost {
public:
    virtual ~TrayHost() = default;

    // A line at `priorite` in category 0 ("MAIN").
    virtual void tracer(int priorite, const std::string& texte) = 0;
    // True when the service traces at DEBUG.
    virtual bool isDebug() = 0;
    // Switches every category to DEBUG (true) or INFO (false) and restarts the library's
    // tracing.
    virtual void passerModeDebug(bool debug) = 0;
    // false: every later request is dropped without an answer.
    virtual void activer(bool actif) = 0;
    // The category the server traces requests and relayed library lines into.
    virtual void choisirCategorie(int categorie) = 0;
    // Forgets the kept readers and chooses them anew; the selection's library code.
    virtual int selectionnerCartes() = 0;
    // The kept Orvane card reader (empty when none) and the query's library code.
    virtual int lireRessourceOrvane(std::string& ressource) = 0;
    // The library's version text (empty when none) and the query's library code.
    virtual int lireVersionLibKarvo(std::string& version) = 0;
};

} // namespace zelmor
