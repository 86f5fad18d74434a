// The service's facade over its copy of the trace library: ready lines into one of the
// service's three categories, chosen by index, and the switch of every category of the
// system between DEBUG and INFO in "log4crc.xml".
#pragma once

#include <array>
#include <optional>
#include <string>

namespace zelmor {

// Category indexes of SRVTrace::log and of the server's current category.
enum CategorieTrace { kCategorieMain = 0, kCategorieZelmor = 1, kCategorieZelmorNs = 2 };

// "MAIN", "ZELMOR" or "ZELMORNS"; null for any other index.
const char* NomCategorie(int categorie);

class SRVTrace {
public:
    // Starts the trace library on `repertoire` (the folder of "log4crc.xml") and creates
    // the log files of the service's and the libraries' categories. False when the
    // configuration cannot be loaded there.
    bool init(const char* repertoire);

    // True when "ZELMOR" is at DEBUG or finer in "log4crc.xml" (an unreadable file
    // counts as DEBUG, a missing category does not).
    bool isDebug() const;

    // Sets the seven categories of the system to DEBUG (true) or INFO (false) in
    // "log4crc.xml". Tries every one; false when any of them failed.
    bool setNiveau(bool debug);

    // Writes `texte` at `priorite` into category `categorie` (0 to 2), recreating its log
    // file when it has disappeared. Answers 0, or categorie - 2 for another index (nothing
    // is written then).
    int log(int categorie, int priorite, const std::string& texte);

    const std::string& repertoire() const { return repertoire_; }

private:
    std::string repertoire_;
    // The log files of the three categories as the trace library named them at init;
    // nullopt for a category without a file of its own. Written only by init.
    std::array<std::optional<std::string>, 3> fichiers_;
};

} // namespace zelmor
