#include "service/http/error_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "trace/category.h"

namespace zelmor {
namespace {

constexpr std::size_t kTailleParDefaut = 5242880;

// A descriptor closed when it goes out of scope.
class Descripteur {
public:
    explicit Descripteur(int fd) : fd_(fd) {}
    ~Descripteur()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    Descripteur(const Descripteur&) = delete;
    Descripteur& operator=(const Descripteur&) = delete;
    int get() const { return fd_; }
    void reset(int fd)
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Opens the log for appending and checks what was opened, not the name: a link is not
// followed, a FIFO or device does not block or take the line. Answers the descriptor
// (-1 on refusal, with the reason) and the file's size.
int OuvrirVerifie(const std::string& chemin, off_t& taille, std::string& raison)
{
    const int fd =
        ::open(chemin.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        raison = chemin + " ne peut pas etre ouvert (" + std::strerror(errno) + ")";
        return -1;
    }
    struct stat etat {};
    if (::fstat(fd, &etat) != 0)
        raison = chemin + " illisible (" + std::strerror(errno) + ")";
    else if (!S_ISREG(etat.st_mode))
        raison = chemin + " n'est pas un fichier";
    else if (etat.st_uid != ::geteuid())
        raison = chemin + " appartient a l'utilisateur " + std::to_string(etat.st_uid);
    else if (etat.st_nlink != 1)
        raison = chemin + " a " + std::to_string(etat.st_nlink) + " liens";
    if (!raison.empty()) {
        ::close(fd);
        return -1;
    }
    // It may name the clients' addresses and requests.
    if ((etat.st_mode & 07777) != 0600) ::fchmod(fd, 0600);
    taille = etat.st_size;
    return fd;
}

bool TropGrand(off_t taille, std::size_t ajout, std::size_t limite)
{
    return taille > 0 && static_cast<std::size_t>(taille) + ajout > limite;
}

} // namespace

std::size_t TailleMaxJournalErreurs()
{
    const unsigned taille = log4c_trace_get_rotation_size();
    return taille != 0 ? taille : kTailleParDefaut;
}

std::string JournalErreurs::ecrire(const std::string& ligne) const
{
    std::lock_guard lock(mutex_);
    std::string raison;
    off_t taille = 0;
    Descripteur fd(OuvrirVerifie(chemin_, taille, raison));
    if (fd.get() < 0) return raison;
    const std::size_t limite = TailleMaxJournalErreurs();
    if (TropGrand(taille, ligne.size(), limite)) {
        fd.reset(-1);
        log4c_rotate_to_backup(chemin_.c_str());
        fd.reset(OuvrirVerifie(chemin_, taille, raison));
        if (fd.get() < 0) return raison;
        // The file could not be moved (its folder or the backup's name is not ours to
        // change): start it again rather than let it grow.
        if (TropGrand(taille, ligne.size(), limite) && ::ftruncate(fd.get(), 0) != 0)
            return chemin_ + " ne peut pas etre vide (" + std::strerror(errno) + ")";
    }
    std::size_t ecrit = 0;
    while (ecrit < ligne.size()) {
        const ssize_t n = ::write(fd.get(), ligne.data() + ecrit, ligne.size() - ecrit);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return chemin_ + " : ecriture interrompue (" + std::strerror(errno) + ")";
        ecrit += static_cast<std::size_t>(n);
    }
    return {};
}

} // namespace zelmor
