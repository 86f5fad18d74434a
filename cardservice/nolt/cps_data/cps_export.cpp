/*
 * Builds the fixed-width export in the record's buffer by moving one write cursor. EcrireEntete
 * writes the header from the nature, the InfoGen serial bytes and IdentPS fields. Then one
 * EcrireBloc per couple draws on the couple and on the two situations its indexes name. Fields
 * come from fixed record offsets, with blanks or '0' put in for empty text and for absent keys.
 * ExportOILireCPS checks each couple's indexes and the room left in the buffer before writing a
 * block.
 */
#include "cardservice/nolt/cps_data/cps_export.h"

#include <algorithm>
#include <cstring>

#include "cardservice/nolt/base/nolt_trace.h"
#include "cardservice/nolt/helpers/textes_carte.h"

namespace {

// Writes the export fields one after the other.
class Ecriture {
public:
    // The cursor starts at the first byte; no method checks the end, so callers bound the total
    // written.
    explicit Ecriture(std::uint8_t* debut) : position_(debut) {}

    void Octet(char c) { *position_++ = static_cast<std::uint8_t>(c); }
    void OctetBrut(std::uint8_t o) { *position_++ = o; }
    // Exactly `n` characters of the source, whatever they hold.
    void Caracteres(const char* source, std::size_t n)
    {
        std::memcpy(position_, source, n);
        position_ += n;
    }
    // The source up to its NUL or the width, then blanks to the width.
    void Texte(const char* source, std::size_t largeur)
    {
        // E.g. "ABC" at width 27 gives 3 characters and 24 blanks; a source with no NUL within the
        // width is cut at the width.
        const std::size_t n = strnlen(source, largeur);
        Caracteres(source, n);
        Blancs(largeur - n);
    }
    void Blancs(std::size_t n)
    {
        std::memset(position_, ' ', n);
        position_ += n;
    }
    // The character, or `remplacement` when it is NUL.
    void OuSiVide(char c, char remplacement) { Octet(c == '\0' ? remplacement : c); }

private:
    std::uint8_t* position_;
};

const char* Champ(const void* enregistrement, std::size_t index)
{
    return static_cast<const char*>(enregistrement) + index;
}

void EcrireEntete(Ecriture& e, char nature, const DonneesCPS& d)
{
    const char* ident = Champ(&d.identPS, 0);
    e.Octet(nature);
    // Every byte of the serial number array is written as a raw byte, as many as its type holds.
    for (std::uint8_t o : d.infoGen.numSerie) e.OctetBrut(o);
    e.Caracteres(ident, 2); // card type
    e.Octet(ident[6]);      // type of national identification
    e.Texte(ident + 8, 30); // national identifier
    switch (ident[6]) {     // its key, where the type puts it
    case '2': e.Octet(ident[18]); break;
    case '5': e.Octet(ident[21]); break;
    case '0':
    case '1':
    case '3':
    case '4': e.Octet(ident[16]); break;
    default: e.Octet('0'); break;
    }
    e.Caracteres(ident + 76, 2);
    e.Texte(ident + 48, 27);
    e.Texte(ident + 135, 27); // first of the first names
}

void EcrireBloc(Ecriture& e, const CoupleCPS& couple, const SitExe& sitExe, const SitFact& sitFact)
{
    const char* exe = Champ(&sitExe, 0);
    const char* fact = Champ(&sitFact, 0);
    const char* identifiant = couple.identifiantFacturation;
    // In mode 4 the exercise situation brings its own invoicing number at 45 and the byte at 53;
    // otherwise blanks and '0' take their place.
    const bool modeQuatre = deuxChiffres(exe, 4) == 4;

    e.OctetBrut(couple.numeroSituation);
    e.Caracteres(exe + 4, 2);
    e.Octet('0');
    e.Caracteres(exe + 7, 2);
    // Only the field's first character is tested; when it is NUL, "000" is written.
    if (exe[10] == '\0')
        e.Caracteres("000", 3);
    else
        e.Caracteres(exe + 10, 3);
    e.OuSiVide(exe[17], '0');
    e.Texte(exe + 19, 14);
    switch (exe[17]) {
    case '0':
    case '1':
    case '2': e.Octet(exe[27]); break;
    case '3': e.Octet(exe[32]); break;
    default: e.Octet('0'); break;
    }
    e.Texte(exe + 73, 40); // company name
    // With an empty, zeroed identifier this and the next line give 9 blanks.
    if (identifiant[0] == '\0')
        e.Blancs(8);
    else
        e.Caracteres(identifiant, 8);
    e.OuSiVide(identifiant[8], ' ');
    // 8 characters then 22 blanks, or 30 blanks: the field is 30 wide either way.
    if (modeQuatre && exe[45] != '\0') {
        e.Caracteres(exe + 45, 8);
        e.Blancs(22);
    } else {
        e.Blancs(30);
    }
    e.Octet(modeQuatre ? exe[53] : '0');
    e.Octet(fact[19]);
    e.Caracteres(fact + 16, 2);
    e.Caracteres(fact + 21, 2);
    e.Octet('0');
    e.Octet(fact[24]);
    e.OuSiVide(fact[27], '0');
    e.OuSiVide(fact[30], '0');
    e.OuSiVide(fact[33], '0');
    e.Octet(fact[35]);
    e.Octet(fact[37]);
}

} // namespace

void ExportOILireCPS(char nature, DonneesCPS* donnees, int* taille)
{
    NoltEntree("[ExportOILireCPS ]");
    int ecrits = 0;
    if (donnees->texteExport != nullptr) {
        Ecriture e(donnees->texteExport);
        EcrireEntete(e, nature, *donnees);
        ecrits = kTailleEnteteExportCPS;
        // Blocks need all three arrays; without them the export is the header alone.
        if (donnees->couples != nullptr && donnees->sitExe != nullptr && donnees->sitFact != nullptr) {
            const int blocs = std::min({static_cast<int>(donnees->nbSitFact), static_cast<int>(donnees->nbSitExe),
                                        static_cast<int>(donnees->nbCouples)});
            for (int i = 0; i < blocs; ++i) {
                const CoupleCPS& couple = donnees->couples[i];
                // A number of 0 marks an unused slot and ends the blocks.
                if (couple.numeroSituation == 0) break;
                // Indexes come from the couple scan; never read past the arrays or the buffer.
                if (couple.indexSitExe >= donnees->nbSitExe || couple.indexSitFact >= donnees->nbSitFact) break;
                // E.g. after the 95-byte header, 279 blocks reach 32738 bytes and the 280th would
                // reach 32855, above 32768, so 279 is the most that fit.
                if (static_cast<std::size_t>(ecrits + kTailleBlocExportCPS) > kTailleTexteExportCPS) break;
                EcrireBloc(e, couple, donnees->sitExe[couple.indexSitExe], donnees->sitFact[couple.indexSitFact]);
                ecrits += kTailleBlocExportCPS;
            }
        }
    }
    *taille = ecrits;
    NoltSortie("[ExportOILireCPS] %d caracteres", ecrits);
}
