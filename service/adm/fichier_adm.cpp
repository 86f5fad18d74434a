/*
 * Writes the version marker file into work directories named by mirdal.ini files: first the one in
 * the expanded %WINDIR%, then one under each qualifying entry of the sibling folder, and
 * separately into the common products folder. Each path is expanded and length-checked before use,
 * and missing directories are created. The file is opened without following links and truncated
 * only when it is a regular file. Each outcome goes to the optional trace sink at debug or error
 * priority and nothing is returned, so a failing step ends alone and the next one still runs.
 */
#include "service/adm/fichier_adm.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "service/adm/adm_paths.h"
#include "util/system_utils.h"

namespace adm {
namespace {

constexpr int kPriorityError = 300;
constexpr int kPriorityDebug = 700;

constexpr const char* kIniName = "mirdal.ini";
constexpr const char* kMarkerName = "158.adm";
constexpr const char* kComponentName = "Composant Zelmor";
// Longest RepertoireTravail value, in characters (a 1,024-byte buffer).
constexpr std::size_t kWorkDirectoryBuffer = 1024;

// The file is actually opened rather than its permission bits tested; O_NONBLOCK keeps a FIFO from
// blocking the open, and a directory counts as unreadable.
bool OpensForReading(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat status {};
    const bool readable = fstat(fd, &status) == 0 && !S_ISDIR(status.st_mode);
    close(fd);
    return readable;
}

bool Exists(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

// An empty path becomes "/".
std::string WithSlash(std::string path)
{
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

} // namespace

FichierADM::FichierADM(std::string version, TraceSink trace) : version_(std::move(version)), trace_(std::move(trace)) {}

void FichierADM::debug(const std::string& text) const
{
    // An empty sink drops every line.
    if (trace_) trace_(kPriorityDebug, text);
}

void FichierADM::error(const std::string& text) const
{
    if (trace_) trace_(kPriorityError, text);
}

void FichierADM::SRV_initFichierADM()
{
    debug("==> SRV_initFichierADM");

    std::string windowsDirectory;
    if (!ExpandBoundedPath("%WINDIR%", windowsDirectory)) {
        error("Chemin trop long : %WINDIR%");
    } else {
        const std::string iniName = WithSlash(windowsDirectory) + kIniName;
        if (OpensForReading(iniName)) {
            std::string workDirectory;
            // Only a 0 return from the read leads to a write.
            if (lireRepertoireTravail(windowsDirectory, workDirectory) == 0) ecrireFichierADM(workDirectory);
        } else {
            debug(iniName + " absent");
        }
    }

    // Runs whether or not the %WINDIR% step succeeded.
    std::string siblingFolder;
    if (!ExpandBoundedPath("%ALLUSERSPROFILE%/cordalis/qyrdel/", siblingFolder)) {
        error("Chemin trop long : %ALLUSERSPROFILE%/cordalis/qyrdel/");
    } else {
        debug("Repertoire de recherche : " + siblingFolder);
        if (Exists(siblingFolder))
            rechercherInstallations(siblingFolder);
        else
            debug("Repertoire inexistant");
    }

    debug("<== initFichierADM");
}

int FichierADM::lireRepertoireTravail(const std::string& directory, std::string& value)
{
    value.clear();
    char fullName[UTIL_MAX_PATH + 1] = {};
    const uint16_t found =
        GetFileBesideModule(WithSlash(directory).c_str(), kIniName, nullptr, fullName, sizeof fullName);
    // A failed lookup returns its own code and leaves value empty.
    if (found != 0) return found;
    char buffer[kWorkDirectoryBuffer] = {};
    const uint16_t read = ReadIniString(fullName, "COMMUN", "RepertoireTravail", "", sizeof buffer, buffer);
    // value is taken from the buffer even when the read fails; callers use it only when 0 is
    // returned.
    value = buffer;
    debug("Repertoire fichiers ADM : " + value);
    return read;
}

void FichierADM::ecrireFichierADM(const std::string& directory)
{
    std::string expanded;
    // The unexpanded text must also fit, so a 300-character text is refused even if its variables
    // would expand shorter.
    if (WithSlash(directory).size() > kMaxPathLength || !ExpandBoundedPath(WithSlash(directory), expanded)) {
        error("Chemin trop long : " + directory);
        return;
    }
    // The result is not checked; a directory that could not be made shows up as the open failure
    // below.
    CreateDirectoryChain(expanded);
    // The directory already ends with a separator: the name holds two, which the
    // system takes as one.
    const std::string fileName = expanded + "/" + kMarkerName;
    // Example: a 252-character directory gives 252 + 1 + 7 = 260 characters, which is one over the
    // limit.
    if (fileName.size() > kMaxFileNameLength) {
        error("Chemin trop long : " + fileName);
        return;
    }
    const int fd = openMarkerFile(fileName);
    if (fd < 0) {
        error("Echec ouverture " + fileName + ", errno = " + std::to_string(errno));
        return;
    }
    debug("Ecriture version Zelmor dans " + fileName);
    if (writeAndClose(fd, version_))
        debug("Success ecriture " + fileName);
    else
        error("Echec ecriture " + fileName + ", errno = " + std::to_string(errno));
}

void FichierADM::ecrireFichierADMCommun()
{
    std::string folder;
    // This folder text ends with a separator, so the marker name is appended directly at 339.
    if (!ExpandBoundedPath("%PUBLIC%/cordalis/commun/adm/produits/", folder)) {
        error("Chemin trop long : %PUBLIC%/cordalis/commun/adm/produits/");
        return;
    }
    debug("nomCompletAdmCommun = " + folder);
    CreateDirectoryChain(folder);
    const std::string fileName = folder + kMarkerName;
    if (fileName.size() > kMaxFileNameLength) {
        error("Chemin trop long : " + fileName);
        return;
    }
    debug("nomCompletAdmCommun = " + fileName);
    const int fd = openMarkerFile(fileName);
    if (fd < 0) {
        error("Echec ouverture, ADM Zelmor Commun " + fileName + ", errno = " + std::to_string(errno));
        return;
    }
    debug("Ecriture version Zelmor dans " + fileName);
    // The original wrote in text mode: its line end is CRLF on disk.
    if (writeAndClose(fd, version_ + "\r\n" + kComponentName))
        debug("Success ecriture ADM Zelmor Commun");
    else
        error("Echec ecriture, ADM Zelmor Commun " + fileName + ", errno = " + std::to_string(errno));
}

void FichierADM::rechercherInstallations(const std::string& folder)
{
    std::vector<std::string> names;
    // A folder that cannot be opened yields no names and no trace.
    if (DIR* directory = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(directory)) names.emplace_back(entry->d_name);
        closedir(directory);
    }
    // Directory order is the file system's; a sorted walk keeps the traces stable.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        // "." and ".." have no fields and never qualify.
        if (!IsSiblingInstallationName(name)) continue;
        // folder must end with a separator; confFolder does, so WithSlash leaves it unchanged
        // inside lireRepertoireTravail.
        const std::string confFolder = folder + name + "/conf/";
        const std::string iniName = confFolder + kIniName;
        if (iniName.size() > kMaxPathLength) {
            error("Chemin trop long : " + iniName);
            continue;
        }
        if (OpensForReading(iniName)) {
            debug(iniName + " present");
            std::string workDirectory;
            if (lireRepertoireTravail(confFolder, workDirectory) == 0) ecrireFichierADM(workDirectory);
        } else {
            debug(iniName + " absent");
        }
    }
}

int FichierADM::openMarkerFile(const std::string& name)
{
    // No O_TRUNC here: a link is refused by O_NOFOLLOW, and anything but a regular file
    // (a folder, a pipe, a device) must be left as it is.
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        // EINVAL gives the caller's trace a code when the entry is not a regular file.
        errno = EINVAL;
        return -1;
    }
    if (ftruncate(fd, 0) != 0) {
        // errno is saved because close may overwrite it.
        const int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

bool FichierADM::writeAndClose(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    // Loops because write may accept fewer bytes than asked.
    while (done < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        // A write of 0 bytes would repeat forever, so it fails with EIO instead.
        if (written <= 0) {
            const int saved = written < 0 ? errno : EIO;
            close(fd);
            errno = saved;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    // A failing close also counts as a failed write.
    return close(fd) == 0;
}

} // namespace adm
