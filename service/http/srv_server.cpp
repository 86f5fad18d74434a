#include "service/http/srv_server.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "service/http/error_log.h"
#include "service/http/host_check.h"
#include "service/http/peer_check.h"

namespace zelmor {
namespace {

// The pass phrase the certificate files of the product were made with; a deployment
// gives its own through the key_passphrase_file setting.
constexpr const char kMotDePasseParDefaut[] = "Q83_kpv#";
constexpr std::size_t kMotDePasseMax = 1024;

constexpr int kPrioriteAvertissement = 400;

const char kReponse503[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const char kReponse405[] =
    "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET, POST\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

[[noreturn]] void Refuser(const std::string& raison)
{
    throw CivetException(raison);
}

// A file holding a secret must be readable by its owner only.
void VerifierFichierPrive(const std::string& chemin, const char* quoi)
{
    struct stat etat {};
    if (::stat(chemin.c_str(), &etat) != 0)
        Refuser(std::string(quoi) + " " + chemin + " est illisible (" + std::strerror(errno) + ")");
    if (!S_ISREG(etat.st_mode)) Refuser(std::string(quoi) + " " + chemin + " n'est pas un fichier");
    if ((etat.st_mode & (S_IRGRP | S_IROTH)) != 0)
        Refuser(std::string(quoi) + " " + chemin +
                " est lisible par le groupe ou les autres utilisateurs (droits attendus : 600)");
}

std::string LireMotDePasse(const std::string& chemin)
{
    VerifierFichierPrive(chemin, "le fichier de la phrase de passe");
    const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Refuser("le fichier de la phrase de passe " + chemin + " est illisible (" + std::strerror(errno) + ")");
    std::string texte(kMotDePasseMax + 1, '\0');
    std::size_t lu = 0;
    while (lu < texte.size()) {
        const ssize_t n = ::read(fd, texte.data() + lu, texte.size() - lu);
        if (n <= 0) break;
        lu += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (lu > kMotDePasseMax) {
        OPENSSL_cleanse(texte.data(), texte.size());
        Refuser("le fichier de la phrase de passe " + chemin + " est trop long");
    }
    // The first line is the pass phrase.
    std::size_t fin = 0;
    while (fin < lu && texte[fin] != '\n' && texte[fin] != '\r') ++fin;
    std::string motDePasse(texte.data(), fin);
    OPENSSL_cleanse(texte.data(), texte.size());
    return motDePasse;
}

// The embedded server's document root: an empty folder of the service's own, so that
// nothing of the working directory can ever be served.
std::string PreparerRacine(const ZelmorSettings& settings)
{
    const std::string racine = settings.configDir + "www";
    if (::mkdir(racine.c_str(), 0700) != 0 && errno != EEXIST)
        Refuser("le dossier " + racine + " ne peut pas etre cree (" + std::strerror(errno) + ")");
    struct stat etat {};
    if (::lstat(racine.c_str(), &etat) != 0 || !S_ISDIR(etat.st_mode))
        Refuser("le dossier " + racine + " n'est pas un dossier");
    ::chmod(racine.c_str(), 0700);
    return racine;
}

std::vector<std::string> OptionsServeur(const ZelmorSettings& settings)
{
    return {
        "document_root",
        PreparerRacine(settings),
        "listening_ports",
        std::string(kAdresseEcoute) + ":" + std::to_string(settings.httpPort) + "," + kAdresseEcoute + ":" +
            std::to_string(settings.httpsPort) + "s",
        "error_log_file",
        settings.errorLog,
        "ssl_certificate",
        settings.certificate,
        "num_threads",
        std::to_string(settings.threads),
        // Pages carry no length: one request per connection.
        "enable_keep_alive",
        "no",
        "enable_directory_listing",
        "no",
        "access_control_allow_origin",
        "",
        // A connection that sends no request (or no TLS handshake) holds a worker this long
        // at most: a few idle connections must not take every worker.
        "request_timeout_ms",
        std::to_string(settings.requestTimeout * 1000),
        // Forward-secret AEAD suites only for TLS 1.2 (TLS 1.3 keeps OpenSSL's own), and
        // nothing older than TLS 1.2.
        "ssl_cipher_list",
        "ECDHE+AESGCM:ECDHE+CHACHA20",
        "ssl_protocol_version",
        "4",
    };
}

// The messages of the embedded server while it starts, on the thread that starts it: the
// last one gives the reason of a failed start. Kept outside the server object, which is
// gone by the time its constructor's failure is handled.
thread_local bool t_demarrage = false;
thread_local std::string t_causeDemarrage;

// A start failure's reason as the user set the ports: the embedded server names its TLS
// listener in its own notation, the port followed by "s" ("127.0.0.1:1943s").
std::string CauseAvecPortsDonnes(std::string cause, int portTls)
{
    const std::string notation = "127.0.0.1:" + std::to_string(portTls) + "s";
    for (std::size_t at = cause.find(notation); at != std::string::npos; at = cause.find(notation, at)) {
        const std::size_t apres = at + notation.size();
        // Only the listener itself: "1943s" ends there, or the text follows with ':' or ','.
        if (apres == cause.size() || cause[apres] == ':' || cause[apres] == ',' || cause[apres] == ' ')
            cause.erase(apres - 1, 1);
        at = apres - 1;
    }
    return cause;
}

// The start's closing lines, which follow the message that says why.
bool EstResumeDemarrage(const char* message)
{
    static const char* const kResumes[] = {"Failed to setup server ports", "Error initializing SSL context",
                                           "Failed to setup access control list", "Invalid global password file"};
    for (const char* resume : kResumes)
        if (std::strcmp(message, resume) == 0) return true;
    return false;
}

CivetCallbacks RappelsServeur(int (*debut)(mg_connection*), void (*fin)(const mg_connection*, int),
                              int (*ssl)(void*, void*), int (*message)(const mg_connection*, const char*))
{
    CivetCallbacks rappels;
    rappels.begin_request = debut;
    rappels.end_request = fin;
    rappels.init_ssl = ssl;
    rappels.log_message = message;
    return rappels;
}

// A request a check refused (`refus` says why; empty: none did): a WARN line in the
// request's category and the 403 page, and nothing else runs. 0 when none refused it.
int RefuserRequete(mg_connection* conn, const mg_request_info& info, const std::string& refus)
{
    if (refus.empty()) return 0;
    auto* serveur = static_cast<SRVServer*>(static_cast<CivetServer*>(info.user_data));
    serveur->tracerCategorie(info.is_ssl ? kCategorieZelmor : kCategorieZelmorNs, kPrioriteAvertissement,
                             "Requete refusee : " + refus);
    const std::string& reponse = ReponseHoteRefuse();
    mg_write(conn, reponse.data(), reponse.size());
    return 403;
}

// The gate that counted the request this worker thread serves, if one did: the embedded
// server begins and ends each request on one thread.
thread_local const ServerGate* t_requeteComptee = nullptr;

// The connection whose request this worker thread is between the gate and the request's
// end: the embedded server keeps the last request's method and URI in a worker's
// connection after its end, so only a message within a request may name one (a failed
// handshake that follows a request is no part of it).
thread_local const mg_connection* t_requeteDuFil = nullptr;

const ServerGate* GateDe(const void* serveurCivet)
{
    const auto* serveur = static_cast<const CivetServer*>(serveurCivet);
    return serveur != nullptr ? static_cast<const ServerGate*>(serveur->getUserContext()) : nullptr;
}

} // namespace

ServerGate::ServerGate(const ZelmorSettings& settings) : journalErreurs_(settings.errorLog), utilisateur_(::geteuid())
{
    VerifierFichierPrive(settings.certificate, "le fichier du certificat");
    motDePasse_ = settings.keyPassphraseFile.empty() ? std::string(kMotDePasseParDefaut)
                                                     : LireMotDePasse(settings.keyPassphraseFile);
    refusJournal_ = journalErreurs_.ecrire(""); // there, owner-only, before the first message
    t_causeDemarrage.clear();
    t_demarrage = true; // the embedded server starts right after
}

ServerGate::~ServerGate()
{
    oublierMotDePasse();
}

void ServerGate::oublierMotDePasse() noexcept
{
    if (!motDePasse_.empty()) OPENSSL_cleanse(motDePasse_.data(), motDePasse_.size());
    motDePasse_.clear();
}

int ServerGate::debutRequete(mg_connection* conn) noexcept
{
    t_requeteDuFil = conn;
    // No route reads a request body: the connection closes after the answer instead of
    // the embedded server reading an announced body to discard it, which a client
    // dripping that body would make last without end, a worker held all along.
    mg_disable_connection_keep_alive(conn);
    const mg_request_info* info = mg_get_request_info(conn);
    const ServerGate* gate = info != nullptr ? GateDe(info->user_data) : nullptr;
    if (gate == nullptr || !gate->actif_.load()) return 1; // taken, nothing sent: the connection closes
    if (!gate->pret_.load()) {
        mg_write(conn, kReponse503, sizeof kReponse503 - 1);
        return 503;
    }
    try {
        // Whose connection it is first: another account gets nothing, not even the Host check.
        if (const int refus = RefuserRequete(conn, *info, RefusProprietaire(*info, gate->utilisateur_)); refus != 0)
            return refus;
        if (const int refus = RefuserRequete(conn, *info, RefusHote(*info)); refus != 0) return refus;
    } catch (...) {
        return 1; // no memory for the check: dropped unanswered
    }
    const char* methode = info->request_method != nullptr ? info->request_method : "";
    if (std::strcmp(methode, "GET") != 0 && std::strcmp(methode, "POST") != 0) {
        mg_write(conn, kReponse405, sizeof kReponse405 - 1);
        return 405;
    }
    return gate->admettre() ? 0 : 1;
}

bool ServerGate::admettre() const noexcept
{
    {
        std::lock_guard lock(requetesMutex_);
        if (!actif_.load()) return false; // deactivated since the first look: dropped
        ++requetesEnCours_;
    }
    t_requeteComptee = this;
    try {
        if (requeteAdmise_) requeteAdmise_();
    } catch (...) {
    }
    return true;
}

void ServerGate::finRequete(const mg_connection*, int) noexcept
{
    t_requeteDuFil = nullptr;
    const ServerGate* gate = std::exchange(t_requeteComptee, nullptr);
    if (gate == nullptr) return;
    std::lock_guard lock(gate->requetesMutex_);
    if (--gate->requetesEnCours_ == 0) gate->requetesFinies_.notify_all();
}

int ServerGate::messageServeur(const mg_connection* conn, const char* message) noexcept
{
    try {
        if (message == nullptr) return 1;
        if (t_demarrage && (!EstResumeDemarrage(message) || t_causeDemarrage.empty())) t_causeDemarrage = message;
        const ServerGate* gate = GateDe(mg_get_user_data(mg_get_context(conn)));
        if (gate == nullptr) return 1;
        // The embedded server's own line layout.
        char debut[96];
        const mg_request_info* info = mg_get_request_info(conn);
        std::snprintf(debut, sizeof debut, "[%010lu] [error] [client %s] ",
                      static_cast<unsigned long>(std::time(nullptr)), info != nullptr ? info->remote_addr : "");
        std::string ligne = debut;
        if (info != nullptr && conn == t_requeteDuFil && info->request_method != nullptr)
            ligne += std::string(info->request_method) + " " + (info->request_uri ? info->request_uri : "") + ": ";
        ligne += message;
        ligne += '\n';
        gate->journalErreurs_.ecrire(ligne); // a refused file loses the line
    } catch (...) {
    }
    return 1; // written here: the embedded server writes nothing itself
}

int ServerGate::initSsl(void* sslContext, void* userData) noexcept
{
    auto* contexte = static_cast<SSL_CTX*>(sslContext);
    SSL_CTX_set_default_passwd_cb(contexte, motDePasseCle);
    SSL_CTX_set_default_passwd_cb_userdata(contexte, const_cast<ServerGate*>(GateDe(userData)));
    return 0; // the embedded server goes on and loads the certificate and the key
}

int ServerGate::motDePasseCle(char* buffer, int size, int, void* userData) noexcept
{
    const auto* gate = static_cast<const ServerGate*>(userData);
    if (gate == nullptr || buffer == nullptr || size <= 0) return 0;
    const std::string& motDePasse = gate->motDePasse_;
    if (motDePasse.size() + 1 > static_cast<std::size_t>(size)) return 0;
    std::memcpy(buffer, motDePasse.c_str(), motDePasse.size() + 1);
    return static_cast<int>(motDePasse.size());
}

SRVServer::SRVServer(std::string version, LibKarvoContext* handle, const KarvoApi& karvo, SRVTrace* trace,
                     ServerHooks hooks, const ZelmorSettings& settings)
try : ServerGate(settings),
    CivetServer(
        OptionsServeur(settings),
        [] {
            static const CivetCallbacks rappels = RappelsServeur(debutRequete, finRequete, initSsl, messageServeur);
            return &rappels;
        }(),
        static_cast<const ServerGate*>(this)),
    handle_(handle), karvo_(karvo), trace_(trace), hooks_(std::move(hooks)), version_(std::move(version)),
    serveursAutorises_(settings.allowedServers) {
    t_demarrage = false;
    oublierMotDePasse(); // the key is loaded
    if (!refusJournal_.empty())
        tracerCategorie(kCategorieMain, kPrioriteAvertissement,
                        "Journal d'erreurs du serveur refuse, ses lignes seront perdues : " + refusJournal_);
    requeteAdmise_ = hooks_.requeteAdmise;
    enregistrerRoutes();
} catch (const CivetException&) {
    // The embedded server's own exception names no reason: give the one its start wrote.
    const bool demarrage = t_demarrage;
    t_demarrage = false;
    if (demarrage && !t_causeDemarrage.empty())
        throw CivetException(CauseAvecPortsDonnes(t_causeDemarrage, settings.httpsPort));
    throw;
} catch (...) {
    t_demarrage = false;
    throw;
}

SRVServer::~SRVServer()
{
    // Stop the workers while the handlers and the fields they use still exist.
    close();
}

void SRVServer::enregistrerRoutes()
{
    addHandler("", autres_);
    addHandler("/version", version_h_);
    addHandler("/testcomposant", testComp_);
    addHandler("/orvane", orvane_);
    addHandler("/etatcarteorvane", etatOrvane_);
    addHandler("/debug", debug_);
    addHandler("/nodebug", noDebug_);
    addHandler("/status", status_);
    addHandler("/statusJSON", statusJson_);
}

void SRVServer::ouvrir()
{
    pret_.store(true);
}

void SRVServer::activer(bool actif)
{
    {
        std::lock_guard lock(requetesMutex_); // no request is between the look and its count
        actif_.store(actif);
    }
    tracerCategorie(kCategorieMain, 600, actif ? "Activation du serveur Zelmor" : "Desactivation du serveur Zelmor");
}

bool SRVServer::attendreRequetes(std::chrono::milliseconds delai)
{
    std::unique_lock lock(requetesMutex_);
    return requetesFinies_.wait_for(lock, delai, [this] { return requetesEnCours_ == 0; });
}

namespace {
// The category of the request this worker thread serves; none outside a route.
thread_local int t_categorieDuFil = -1;
} // namespace

SRVServer::CategorieDuFil::CategorieDuFil(int categorie) : precedente_(t_categorieDuFil)
{
    t_categorieDuFil = categorie;
}

SRVServer::CategorieDuFil::~CategorieDuFil()
{
    t_categorieDuFil = precedente_;
}

int SRVServer::tracer(int priorite, const std::string& texte)
{
    const int categorie = t_categorieDuFil >= 0 ? t_categorieDuFil : categorie_.load();
    return trace_ != nullptr ? trace_->log(categorie, priorite, texte) : 0;
}

int SRVServer::tracerCategorie(int categorie, int priorite, const std::string& texte)
{
    return trace_ != nullptr ? trace_->log(categorie, priorite, texte) : 0;
}

void SRVServer::choisirCategorie(int categorie)
{
    categorie_.store(categorie);
}

} // namespace zelmor
