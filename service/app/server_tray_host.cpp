/*
 * Forwards each TrayHost call to the referenced SRVServer, tracing into the MAIN category, and
 * reads the library version through the server's library table and handle.
 */
#include "service/app/server_tray_host.h"

namespace zelmor {

void ServerTrayHost::tracer(int priorite, const std::string& texte)
{
    server_.tracerCategorie(kCategorieMain, priorite, texte);
}

bool ServerTrayHost::isDebug()
{
    return server_.trace().isDebug();
}

void ServerTrayHost::passerModeDebug(bool debug)
{
    server_.passerModeDebug(debug);
}

void ServerTrayHost::activer(bool actif)
{
    server_.activer(actif);
}

void ServerTrayHost::choisirCategorie(int categorie)
{
    server_.choisirCategorie(categorie);
}

int ServerTrayHost::selectionnerCartes()
{
    return server_.selectionnerCartes();
}

int ServerTrayHost::lireRessourceOrvane(std::string& ressource)
{
    return server_.lireRessourceOrvane(ressource);
}

int ServerTrayHost::lireVersionLibKarvo(std::string& version)
{
    const char* texte = nullptr;
    // If the call leaves texte null, version becomes empty.
    const int code = server_.karvo().GetLibkarvoVersion(server_.handle(), &texte);
    version = texte != nullptr ? texte : ""; // copied at once: the text lives in the library's context
    return code;
}

} // namespace zelmor
