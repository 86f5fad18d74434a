// The tray's view of the running service: the server object's traces and operations,
// and the library's version through the server's library table.
#pragma once

#include "service/app/tray_host.h"
#include "service/http/srv_server.h"

namespace zelmor {

class ServerTrayHost : public TrayHost {
public:
    explicit ServerTrayHost(SRVServer& server) : server_(server) {}

    void tracer(int priorite, const std::string& texte) override;
    bool isDebug() override;
    void passerModeDebug(bool debug) override;
    void activer(bool actif) override;
    void choisirCategorie(int categorie) override;
    int selectionnerCartes() override;
    int lireRessourceOrvane(std::string& ressource) override;
    int lireVersionLibKarvo(std::string& version) override;

private:
    SRVServer& server_;
};

} // namespace zelmor
