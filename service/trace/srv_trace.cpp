#include "service/trace/srv_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>

#include "trace/category.h"

namespace zelmor {
namespace {

constexpr const char* kCategories[] = {"MAIN", "ZELMOR", "ZELMORNS"};

// Every category of the system that the advanced mode switches, in switching order.
constexpr const char* kCategoriesSysteme[] = {"ZELMOR", "ZELMORNS", "MAIN",    "NATIVEMESSAGING",
                                              "NOLT",   "BRIMSEL",  "BRIMPCSC"};

// The libraries' categories whose files the service creates at start-up.
constexpr const char* kCategoriesLibrairies[] = {"NOLT", "BRIMSEL", "BRIMPCSC"};

bool FichierLisible(const std::string& chemin)
{
    const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

} // namespace

const char* NomCategorie(int categorie)
{
    if (categorie < 0 || categorie > 2) return nullptr;
    return kCategories[categorie];
}

bool SRVTrace::init(const char* repertoire)
{
    repertoire_ = repertoire != nullptr ? repertoire : "";
    if (log4c_trace_init(repertoire, nullptr) != 0) return false;
    for (std::size_t i = 0; i < fichiers_.size(); ++i) {
        const char* chemin = log4c_trace_get_log_file(kCategories[i]);
        fichiers_[i] = chemin != nullptr ? std::optional<std::string>(chemin) : std::nullopt;
    }
    // For their side effect only: the folders and files exist, owner-only, before the
    // library's copy of the trace library writes to them.
    for (const char* categorie : kCategoriesLibrairies) log4c_trace_get_log_file(categorie);
    return true;
}

bool SRVTrace::isDebug() const
{
    return log4c_trace_get_priority(repertoire_.c_str(), "ZELMOR") > 699;
}

bool SRVTrace::setNiveau(bool debug)
{
    const char* priorite = debug ? "DEBUG" : "INFO";
    bool toutes = true;
    for (const char* categorie : kCategoriesSysteme)
        if (log4c_trace_set_priority(repertoire_.c_str(), categorie, priorite) != 0) toutes = false;
    return toutes;
}

int SRVTrace::log(int categorie, int priorite, const std::string& texte)
{
    const char* nom = NomCategorie(categorie);
    if (nom == nullptr) return categorie < INT_MIN + 2 ? INT_MIN : categorie - 2;
    const auto& fichier = fichiers_[static_cast<std::size_t>(categorie)];
    if (!fichier || !FichierLisible(*fichier)) log4c_trace_get_log_file(nom);
    log4c_trace_log(nom, priorite, texte.c_str());
    return 0;
}

} // namespace zelmor
