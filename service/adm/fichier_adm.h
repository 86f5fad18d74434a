// Version marker files: "158.adm" in the work directory of every related installation
// found on the workstation, and in the vendor's common administration folder.
//
// Run once at start-up, before the card service library starts. Nothing is reported to
// the caller: every failure ends its own step with a trace line, and the next goes on.
#pragma once

#include <functional>
#include <string>

namespace adm {

// Where the marker files' lines go: the service's "MAIN" category, at 700 (DEBUG)
// or 300 (ERROR).
using TraceSink = std::function<void(int priority, const std::string& text)>;

class FichierADM {
public:
    // `version`: the six-digit version text written into the files ("050903").
    FichierADM(std::string version, TraceSink trace);

    // The work-directory pass: the Windows directory's "mirdal.ini", then the sibling
    // installations under %ALLUSERSPROFILE%/cordalis/qyrdel/.
    void SRV_initFichierADM();

    // %PUBLIC%/cordalis/commun/adm/produits/158.adm: the version, CRLF, "Composant Zelmor".
    void ecrireFichierADMCommun();

    // Writes "158.adm" (the version alone) into `directory` (may hold %VAR%), creating it.
    void ecrireFichierADM(const std::string& directory);

    // Reads RepertoireTravail of section COMMUN from `directory`'s "mirdal.ini".
    // Returns 0 when a value was read, 1537 when the file does not open, 1541 when the
    // value is missing or empty.
    int lireRepertoireTravail(const std::string& directory, std::string& value);

    // Scans the entries of `folder` (ending in "/") for sibling installations and writes
    // into the work directory each one names. The working directory is left alone.
    void rechercherInstallations(const std::string& folder);

private:
    void debug(const std::string& text) const;
    void error(const std::string& text) const;
    // Opens `name` for writing without following a link, and truncates it only when it
    // is a regular file. Returns the descriptor, or -1 with errno set.
    static int openMarkerFile(const std::string& name);
    // Writes `bytes` whole and closes `fd`; false with errno set when either failed.
    static bool writeAndClose(int fd, const std::string& bytes);

    std::string version_;
    TraceSink trace_;
};

} // namespace adm
