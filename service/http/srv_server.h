// The service's loopback HTTP and HTTPS server: the embedded server with the service's
// options, its gate, the TLS key's pass phrase, the routes, and the operations the
// routes share.
#pragma once

#include <CivetServer.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "service/config/zelmor_settings.h"
#include "service/http/error_log.h"
#include "service/http/route_handlers.h"
#include "service/karvo/karvo_api.h"
#include "service/trace/srv_trace.h"

namespace zelmor {

class SRVServer;

// What the server calls outside itself; every entry may be empty.
struct ServerHooks {
    std::function<void(SRVServer*)> debutTraitement; // a request starts (the tray animates)
    std::function<void(int)> finTraitement;          // it ended: 0 success, 1 failure
    // A warning box with `texte` and `titre`, shown from the request's worker thread;
    // returns when the user closed it.
    std::function<void(const std::string& texte, const std::string& titre)> avertir;
    // A request passed the gate and is counted; its route comes next (on its worker).
    std::function<void()> requeteAdmise;
};

// State the embedded server's threads read from their first request on: it is built
// before the embedded server starts (a base constructed before CivetServer).
class ServerGate {
protected:
    explicit ServerGate(const ZelmorSettings& settings);
    ~ServerGate();

    static int debutRequete(mg_connection* conn) noexcept;
    static int initSsl(void* sslContext, void* userData) noexcept;
    static int motDePasseCle(char* buffer, int size, int rwflag, void* userData) noexcept;
    // The embedded server ended a request: uncounts it when the gate counted it.
    static void finRequete(const mg_connection* conn, int statut) noexcept;
    // The embedded server's messages: into the owner-only error log, and kept while it
    // starts to name the reason of a failed start.
    static int messageServeur(const mg_connection* conn, const char* message) noexcept;

    void oublierMotDePasse() noexcept;
    // Counts a request the gate lets through, unless the server was deactivated meanwhile.
    bool admettre() const noexcept;

    std::atomic<bool> pret_{false}; // opened by SRVServer::ouvrir
    std::atomic<bool> actif_{true}; // closed for good by SRVServer::activer(false)
    std::atomic<int> categorie_{kCategorieMain};
    std::string motDePasse_;        // the key's pass phrase, wiped once the server started
    JournalErreurs journalErreurs_; // the embedded server's error log
    std::string refusJournal_;      // why the start could not write it; empty when it could
    uid_t utilisateur_;             // the service's user: only its own connections are served
    // The requests let through and not yet ended. Counted under the lock that the active
    // flag is closed under, so that once it is closed every request let through is
    // counted, also one that has not reached its route yet.
    mutable std::mutex requetesMutex_;
    mutable std::condition_variable requetesFinies_;
    mutable int requetesEnCours_ = 0;
    std::function<void()> requeteAdmise_; // set before the gate opens
};

class SRVServer : private ServerGate, public CivetServer {
public:
    // Starts the embedded server on 127.0.0.1 with `settings` (ports, certificate, key pass
    // phrase, worker count, error log; the document root is an empty owner-only folder
    // "www" in the configuration folder) and registers the routes. Requests get 503 until
    // ouvrir(). Throws CivetException when the server cannot start, with the reason (for
    // the embedded server's own start, the last message it gave, as in its error log).
    SRVServer(std::string version, LibKarvoContext* handle, const KarvoApi& karvo, SRVTrace* trace, ServerHooks hooks,
              const ZelmorSettings& settings);
    ~SRVServer() override;
    SRVServer(const SRVServer&) = delete;
    SRVServer& operator=(const SRVServer&) = delete;

    // Lets requests through to the routes (start-up, once the banner is written).
    void ouvrir();
    // false: every later request is dropped without an answer; nothing reopens it.
    void activer(bool actif);
    // Waits at most `delai` for the requests the gate let through to end; true when none
    // is left. Once the server is deactivated no new one comes in.
    bool attendreRequetes(std::chrono::milliseconds delai);

    // In the category of the request this thread serves, else in the last one chosen.
    int tracer(int priorite, const std::string& texte);
    int tracerCategorie(int categorie, int priorite, const std::string& texte);
    void choisirCategorie(int categorie);
    int categorie() const { return categorie_.load(); }

    // The category of the request the calling thread serves, for as long as the object
    // lives: its lines (and the library's lines relayed during it) stay in its
    // transport's category while other requests choose theirs.
    class CategorieDuFil {
    public:
        explicit CategorieDuFil(int categorie);
        ~CategorieDuFil();
        CategorieDuFil(const CategorieDuFil&) = delete;
        CategorieDuFil& operator=(const CategorieDuFil&) = delete;

    private:
        int precedente_;
    };

    // The operations the routes share; each answers a library code.
    int genererJeton(const std::string& alea, bool cpsVoulue, std::string& jeton);
    int genererJetonReduit(std::string& jeton);
    int selectionnerCartes();
    // The kept Orvane card reader (empty when none) and the code of the query.
    int lireRessourceOrvane(std::string& ressource);
    // Switches the traces to DEBUG (true) or back to INFO; true when every step succeeded.
    bool passerModeDebug(bool debug);

    LibKarvoContext* handle() const { return handle_; }
    const KarvoApi& karvo() const { return karvo_; }
    SRVTrace& trace() const { return *trace_; }
    const ServerHooks& hooks() const { return hooks_; }
    const std::string& version() const { return version_; }
    // The origins SERVEUR and ERREUR must have; unset: any http(s) address.
    const std::optional<std::vector<WebOrigin>>& serveursAutorises() const { return serveursAutorises_; }
    // The ports listened on: HTTP first, then HTTPS.
    std::vector<int> ports() { return getListeningPorts(); }

private:
    void enregistrerRoutes();

    LibKarvoContext* handle_;
    const KarvoApi& karvo_;
    SRVTrace* trace_;
    ServerHooks hooks_;
    // The mask change and the token it is for, taken together: two token requests at
    // once must each get its token under its own mask.
    std::mutex masqueMutex_;
    OtherRequestsHandler autres_;
    VersionHandler version_h_{this};
    TestCompHandler testComp_{this};
    OrvaneHandler orvane_{this};
    EtatOrvaneHandler etatOrvane_{this};
    DebugHandler debug_{this};
    NoDebugHandler noDebug_{this};
    StatusHandler status_{this};
    StatusHandlerJSON statusJson_{this};
    std::string version_;
    std::optional<std::vector<WebOrigin>> serveursAutorises_;
};

} // namespace zelmor
