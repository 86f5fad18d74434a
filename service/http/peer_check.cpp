#include "service/http/peer_check.h"

#include <civetweb.h>

#include "platform/socket_owner.h"

namespace zelmor {

std::string RefusProprietaire(const mg_request_info& info, uid_t utilisateur)
{
    // The client's socket: its own end is the request's remote address and port, its
    // other end the listener's.
    const platform::TcpEndpoint client{info.remote_addr, static_cast<uint16_t>(info.remote_port)};
    const platform::TcpEndpoint serveur{kAdresseEcoute, static_cast<uint16_t>(info.server_port)};
    const platform::SocketOwner proprietaire = platform::FindTcpSocketOwner(client, serveur);
    if (proprietaire.state == platform::SocketOwnerState::Owned) {
        if (proprietaire.uid == utilisateur) return "";
        return "connexion d'un autre utilisateur (uid " + std::to_string(proprietaire.uid) + ")";
    }
    return "proprietaire de la connexion introuvable (" + client.address + ":" + std::to_string(client.port) + ")";
}

} // namespace zelmor
