/*
 * Cuts the decoded text of each card zone into the fields of the Orvane data record. Each Extrait
 * function reads fixed offsets and lengths for one zone, and the beneficiary versions write into
 * beneficiaires[k]. Text fields go through Copie, which copies, can turn '_' and '[' into blanks,
 * and can trim trailing blanks. Dates go through the AAMMJJ or AAAAMMJJ helpers. The family text
 * must pass through AjusteFamille before ExtraitFamille, because ExtraitFamille's offsets assume
 * character 13 is already gone; the zone checks are run by the callers after each cut.
 */
#include "cardservice/nolt/orvane_data/extraction_zones.h"

#include <string.h>

#include "cardservice/nolt/helpers/textes_carte.h"
#include "cardservice/nolt/orvane_data/operations_dates.h"

namespace {

// Longest address line that is kept: a 33rd character on any one line discards the whole address.
constexpr uint16_t kLigneAdresseMax = 32;
// Number of '[' separators an address must hold: four separators give the five lines.
constexpr int kSeparateursAdresse = 4;

// Copies `n` characters; blanked: '_' and '[' become blanks; trimmed: trailing blanks
// become terminators.
void Copie(char* destination, const char* source, uint16_t n, bool blanchir = false, bool couper = false)
{
    copieTexte(destination, source, n);
    // Blanking runs before trimming, so blanks made from a trailing '_' or '[' are trimmed as
    // well.
    if (blanchir) remplacerOctets(destination, n, '_', '[', ' ');
    if (couper) supprimerBlancsFin(destination, n);
}

// Trims without blanking, so '_' and '[' stay in the field.
void CopieCoupee(char* destination, const char* source, uint16_t n)
{
    Copie(destination, source, n, false, true);
}

} // namespace

char AjusteCodeOrganisme(char c, char premier, char second)
{
    // strchr also matches the string's terminator, so a '\0' second character has to be rejected
    // by its own test.
    if (premier != '0' || !strchr("2357", second) || second == '\0') return c;
    if (c == '_') return ' ';
    if (c == ' ') return '0';
    // Only characters above '?' are lowered, for example 'C' (0x43) becomes '3' (0x33); '?' itself
    // and the digits are kept.
    if (static_cast<unsigned char>(c) > '?') return static_cast<char>(c - 16);
    return c;
}

bool CodeRenseigne(const char code[2])
{
    // True for every code but "15"; for example CodeQuartet of '?' (0x3F) keeps 15, which reads as
    // no code.
    return !(code[0] == '1' && code[1] == '5');
}

void CodeQuartet(char c, char code[3])
{
    // Only the low four bits count, 0 to 15: '7' (0x37) gives 7 and '?' (0x3F) gives 15.
    nombreVersTexte(static_cast<unsigned char>(c) & 0x0Fu, 2, 10, code);
}

void AjusteFamille(char* texte, uint16_t longueur)
{
    // A text shorter than 14 characters is left whole: it gets neither the letter nor the removal.
    if (longueur < 14) return;
    // With "20" at 5-6, a '1' at 13 gives "2A" and a '2' gives "2B"; any other character leaves
    // "20".
    if (texte[5] == '2' && texte[6] == '0') {
        if (texte[13] == '1') texte[6] = 'A';
        if (texte[13] == '2') texte[6] = 'B';
    }
    // For a length of 92, characters 14-91 move down to 13-90 and character 91 becomes the
    // terminator, so the text is one character shorter.
    memmove(texte + 13, texte + 14, static_cast<size_t>(longueur - 14));
    texte[longueur - 1] = '\0';
}

void ExtraitVerMap(DonneesCarteOrvane* d, const char* texte)
{
    // The version is character 0, followed by a three-character continuation at 1-3 (four
    // characters in all).
    Copie(d->versionMapping, texte, 1);
    Copie(d->versionMappingSuite, texte + 1, 3);
}

void ExtraitSignOp(DonneesCarteOrvane* d, const char* texte)
{
    // The signature is copied raw, for the whole field size, with no terminator added. The date at
    // 56-61 is AAMMJJ, read field by field into the years 2000 onwards: "240315" gives 15/03/2024.
    memcpy(d->signOp, texte, sizeof d->signOp);
    Copie(d->chiffreSignOp, texte + 55, 1);
    d->dateSignOp.jour = static_cast<uint8_t>(deuxChiffres(texte, 60));
    d->dateSignOp.mois = static_cast<uint8_t>(deuxChiffres(texte, 58));
    d->dateSignOp.annee = static_cast<uint16_t>(2000 + deuxChiffres(texte, 56));
}

void ExtraitAdminCarte(DonneesCarteOrvane* d, const char* texte)
{
    // Layout: an AAAAMMJJ date at 0-7, a code at 8 and a text at 9-32, which makes the 33
    // characters of the zone.
    d->dateAdminCarte = dateAAAAMMJJ(texte);
    Copie(d->codeAdminCarte, texte + 8, 1);
    // A '?' or empty code becomes a blank, and the trim that follows turns that blank into a
    // terminator, so the field ends up empty.
    if (d->codeAdminCarte[0] == '?' || d->codeAdminCarte[0] == '\0') d->codeAdminCarte[0] = ' ';
    supprimerBlancsFin(d->codeAdminCarte, 1);
    Copie(d->texteAdminCarte, texte + 9, 24);
    // Underscores and embedded terminators become blanks first, so the trim only removes what
    // trails the text.
    remplacerOctets(d->texteAdminCarte, 24, '_', '\0', ' ');
    supprimerBlancsFin(d->texteAdminCarte, 24);
}

void ExtraitRufAdminCarte(DonneesCarteOrvane* d, const char* texte)
{
    Copie(d->rufAdminCarte, texte, 10, true, true);
}

void ExtraitFamille(DonneesCarteOrvane* d, const char* t)
{
    // Offsets are those of the text shortened by AjusteFamille: NIR 0-12, regime 13-14, and so on
    // up to the alpha code at 90, 91 characters in all.
    Copie(d->nir, t, 13);
    Copie(d->codeRegime, t + 13, 2);
    d->chiffreFamille = t[15];
    Copie(d->caisseGestionnaire, t + 16, 3);
    Copie(d->centreGestionnaire, t + 19, 4);
    d->dateFamille = dateAAMMJJ(t + 23);
    Copie(d->indicateursFamille, t + 29, 60);
    Copie(d->indicateurFamille61, t + 89, 1);
    Copie(d->codeFamilleAlpha, t + 90, 1);
    // The organisation rule is keyed on the regime code's two characters.
    d->codeFamilleAlpha[0] = AjusteCodeOrganisme(d->codeFamilleAlpha[0], d->codeRegime[0], d->codeRegime[1]);
}

void ExtraitRufFamille(DonneesCarteOrvane* d, const char* texte)
{
    Copie(d->rufFamille, texte, 55);
}

void ExtraitEtm(DonneesCarteOrvane* d, const char* t)
{
    // ETM code from the low bits of character 2; three AAMMJJ dates follow at 5, 11 and 17, ending
    // at 22 (23 characters).
    CodeQuartet(t[2], d->codeEtm);
    d->dateEtm1 = dateAAMMJJ(t + 5);
    d->dateEtm2 = dateAAMMJJ(t + 11);
    d->dateEtm3 = dateAAMMJJ(t + 17);
}

void ExtraitAt(DonneesCarteOrvane* d, const char* t)
{
    // Three items of 20 characters (60 in all): number 0-8, code 9-10, suffix 11-19. The code
    // follows the organisation rule keyed on the number's first two characters.
    for (int i = 0; i < 3; ++i) {
        const char* item = t + 20 * i;
        AccidentTravail& at = d->accidentsTravail[i];
        Copie(at.numero, item, 9);
        Copie(at.code, item + 9, 2);
        at.code[0] = AjusteCodeOrganisme(at.code[0], at.numero[0], at.numero[1]);
        Copie(at.suffixe, item + 11, 9);
    }
}

void ExtraitAmof(DonneesCarteOrvane* d, const char* t)
{
    // Code 0-1, start date 2-9, end date 10-17: 18 characters.
    Copie(d->codeAmof, t, 2);
    d->dateDebutAmof = dateAAAAMMJJ(t + 2);
    d->dateFinAmof = dateAAAAMMJJ(t + 10);
}

void ExtraitNomPatronymique(DonneesCarteOrvane* d, const char* texte, bool couper)
{
    // The name is always blanked, and trimmed only when the caller asks (complete output).
    Copie(d->nomPatronymique, texte, 27, true, couper);
}

// The card keeps five lines, each ended by '[' and the last by '_'. The address is
// kept only when exactly five lines of at most 32 characters were met.
void ExtraitAdresse(DonneesCarteOrvane* d, const char* texte, uint16_t longueur)
{
    // Cleared first, so that every exit leaves either an empty field or the five lines.
    memset(d->adresse, 0, sizeof d->adresse);
    // An empty text, or one starting with the final '_', gives an empty address.
    if (longueur == 0 || texte[0] == '_') return;
    size_t ecrit = 0;
    int separateurs = 0;
    uint16_t ligne = 0;
    bool tropLongue = false;
    // The walk ends at '_', at a terminator or at longueur, whichever comes first. The line count
    // starts again after each '['.
    for (uint16_t i = 0; i < longueur && texte[i] != '_' && texte[i] != '\0'; ++i) {
        if (texte[i] == '[') {
            // A fifth separator stops the walk with separateurs at 5, which then clears the field.
            if (++separateurs > kSeparateursAdresse) break;
            d->adresse[ecrit++] = '\n';
            ligne = 0;
            continue;
        }
        if (++ligne > kLigneAdresseMax) {
            tropLongue = true;
            break;
        }
        d->adresse[ecrit++] = texte[i];
    }
    // "A[B[C[D[E_" gives "A\nB\nC\nD\nE"; "A[B_" has one separator and is cleared, and so is any
    // text cut short by a 33-character line.
    if (separateurs != kSeparateursAdresse || tropLongue) memset(d->adresse, 0, sizeof d->adresse);
}

void ExtraitIdentite(DonneesCarteOrvane* d, int k, const char* t, const DateOrvane& aujourdhui, bool nonProtegee)
{
    // Layout of the 83 characters: indicators 0-5, ETM 6, century 7-8, birth date 9-14, rank 15,
    // quality 16, four dates from 17, first name 41-55, name 57-81.
    DonneesBeneficiaire& b = d->beneficiaires[k];
    Copie(b.indicateur1, t, 1);
    Copie(b.indicateur2, t + 1, 1);
    Copie(b.indicateursIdentite, t + 2, 4);
    // In an unprotected read the beneficiary's ETM code is left as it was.
    if (!nonProtegee) CodeQuartet(t[6], b.codeEtmBeneficiaire);
    // A '?' in the birth date's first character means no date, and the date is zeroed.
    if (t[9] == '?') {
        b.dateNaissance = DateOrvane{};
    } else {
        b.dateNaissance = dateAAMMJJ(t + 9);
        const unsigned aa = deuxChiffres(t, 9);
        if (ChiffresSeulement(t + 7, 2) == 0) {
            // "19" at 7 and "85" at 9 give 1985.
            b.dateNaissance.annee = static_cast<uint16_t>(deuxChiffres(t, 7) * 100 + aa);
        } else {
            // The year keeps today's century: today in 2024 with "30" gives 2030. That date lies
            // after today (CompareDates gives 2), so it becomes 1930.
            b.dateNaissance.annee = static_cast<uint16_t>(aujourdhui.annee / 100 * 100 + aa);
            if (CompareDates(b.dateNaissance, aujourdhui) == 2) b.dateNaissance.annee -= 100;
        }
    }
    Copie(b.rang, t + 15, 1);
    Copie(b.qualite, t + 16, 1);
    b.dateIdentite1 = dateAAMMJJ(t + 17);
    // The three later dates are read only in a protected read, like the ETM code.
    if (!nonProtegee) {
        b.dateIdentite2 = dateAAMMJJ(t + 23);
        b.dateIdentite3 = dateAAMMJJ(t + 29);
        b.dateIdentite4 = dateAAMMJJ(t + 35);
    }
    // Character 56, between first name and name, is not taken.
    Copie(b.prenom, t + 41, 15, true, true);
    Copie(b.nom, t + 57, 25, true, true);
}

void ExtraitMutuelle(DonneesCarteOrvane* d, int k, const char* t)
{
    DonneesBeneficiaire& b = d->beneficiaires[k];
    // Character 0 is not taken: indicators 1-8, rights 9-58, number 59-66, date 67-70.
    Copie(b.indicateursMutuelle, t + 1, 8);
    Copie(b.droitsMutuelle, t + 9, 50);
    Copie(b.numeroMutuelle, t + 59, 8);
    if (t[67] == '?') {
        b.dateMutuelle = DateOrvane{};
    } else {
        // The card holds only AAMM at 67-70, so "00" is appended as the day to make an AAMMJJ
        // text: "2403" gives "240300".
        char aammjj[6] = {t[67], t[68], t[69], t[70], '0', '0'};
        b.dateMutuelle = dateAAMMJJ(aammjj);
    }
}

void ExtraitNirc(DonneesCarteOrvane* d, int k, const char* t)
{
    DonneesBeneficiaire& b = d->beneficiaires[k];
    // NIR 0-12 and AAAAMMJJ date 13-20: 21 characters.
    Copie(b.nirCertifie, t, 13);
    b.dateNirCertifie = dateAAAAMMJJ(t + 13);
}

void ExtraitEtmComplementaire(DonneesCarteOrvane* d, int k, const char* t)
{
    // Two items of 18 characters (36 in all), each holding a code and two AAAAMMJJ dates.
    for (int i = 0; i < 2; ++i) {
        EtmComplementaire& etm = d->beneficiaires[k].etmComplementaire[i];
        const char* item = t + 18 * i;
        Copie(etm.code, item, 2);
        etm.debut = dateAAAAMMJJ(item + 2);
        etm.fin = dateAAAAMMJJ(item + 10);
    }
}

void ExtraitMutuelleComplementaire(DonneesCarteOrvane* d, int k, const char* t)
{
    MutuelleComplementaire& m = d->beneficiaires[k].mutuelleComplementaire;
    Copie(m.code, t, 2);
    m.debut = dateAAAAMMJJ(t + 2);
    m.fin = dateAAAAMMJJ(t + 10);
    Copie(m.indicateur, t + 18, 1);
    // An '_' indicator becomes a blank. The text 19-35 is trimmed, and the suffix at 36 closes the
    // 37 characters.
    if (m.indicateur[0] == '_') m.indicateur[0] = ' ';
    CopieCoupee(m.texte, t + 19, 17);
    Copie(m.suffixe, t + 36, 1);
}

void ExtraitAmob(DonneesCarteOrvane* d, int k, const char* t)
{
    DonneesBeneficiaire& b = d->beneficiaires[k];
    Copie(b.codeAmob, t, 2);
    b.dateDebutAmob = dateAAAAMMJJ(t + 2);
    b.dateFinAmob = dateAAAAMMJJ(t + 10);
}

void ExtraitAmc(DonneesCarteOrvane* d, int k, const char* t)
{
    DonneesAmc& amc = d->beneficiaires[k].amc;
    // Fields run from 0 to 98 (99 characters). The identifier, label, reference, text and
    // complement are trimmed; the codes and letters are kept as read.
    CopieCoupee(amc.identifiant, t, 10);
    CopieCoupee(amc.libelle, t + 10, 19);
    CopieCoupee(amc.reference, t + 29, 8);
    Copie(amc.code, t + 37, 2);
    amc.debut = dateAAAAMMJJ(t + 39);
    amc.fin = dateAAAAMMJJ(t + 47);
    Copie(amc.lettres, t + 55, 2);
    Copie(amc.codeService, t + 57, 3);
    CopieCoupee(amc.texte, t + 60, 20);
    Copie(amc.indicateur, t + 80, 1);
    Copie(amc.indicateurSuite, t + 81, 1);
    // An '_' continuation indicator becomes a blank.
    if (amc.indicateurSuite[0] == '_') amc.indicateurSuite[0] = ' ';
    CopieCoupee(amc.complement, t + 82, 17);
}

void ExtraitRufAmo(DonneesCarteOrvane* d, int k, const char* t)
{
    RufAmo& ruf = d->beneficiaires[k].rufAmo;
    Copie(ruf.indicateur, t, 1);
    // Indicator at 0 and a trimmed text at 1-29: 30 characters.
    CopieCoupee(ruf.texte, t + 1, 29);
}

void ExtraitRufAmc(DonneesCarteOrvane* d, int k, const char* t)
{
    // The whole 115-character zone, trimmed.
    CopieCoupee(d->beneficiaires[k].rufAmc, t, 115);
}
