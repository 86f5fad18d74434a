/*
 * Copies card-management records into the token builder's input. Each text goes through
 * CopierChamp, which bounds the copy by both the source field and the target's room less one, then
 * ends it with a zero. RemplirCarteJeton also limits the beneficiaries to those the reported read
 * size covers and to the token's maximum.
 */
#include "cardservice/library/requests/donnees_jeton_cartes.h"

#include <algorithm>
#include <cstring>

namespace {

// Copies the text of `source` (at most its field, stopping at its first zero byte) into
// `cible`, always terminated.
template <std::size_t N, std::size_t M>
void CopierChamp(char (&cible)[N], const char (&source)[M])
{
    // Example: a 12-byte source field into a 9-byte target reads at most 8 bytes, so a full source
    // is cut to 8 characters plus the terminator.
    const std::size_t longueur = strnlen(source, std::min(M, N - 1));
    std::memcpy(cible, source, longueur);
    cible[longueur] = '\0';
}

DateJeton Date(const DateOrvane& date)
{
    return {date.jour, date.mois, date.annee};
}

} // namespace

void RemplirPsJeton(const DonneesCPS& cps, DonneesJeton& donnees)
{
    // Only the first character of the type field is kept.
    donnees.typeIdentificationPs = cps.identPS.typeIdNational[0];
    CopierChamp(donnees.identifiantPs, cps.identPS.idNational);
}

bool RemplirCarteJeton(const DonneesCarteOrvane& carte, int taille, DonneesJeton& donnees)
{
    // A negative size is refused first, so the cast to size_t cannot turn it into a huge value.
    if (taille < 0 || static_cast<std::size_t>(taille) < kTaillePartieCarteOrvane) return false;
    CopierChamp(donnees.nir, carte.nir);
    CopierChamp(donnees.codeRegime, carte.codeRegime);
    CopierChamp(donnees.caisseGestionnaire, carte.caisseGestionnaire);
    CopierChamp(donnees.centreGestionnaire, carte.centreGestionnaire);
    CopierChamp(donnees.noSerie, carte.noSerie);
    CopierChamp(donnees.nomPatronymique, carte.nomPatronymique);
    // The internal serial is copied whole as raw bytes, with no terminator added.
    std::memcpy(donnees.noSerieInterne, carte.noSerieInterne, sizeof donnees.noSerieInterne);

    // Counts the whole beneficiary blocks that the reported size covers past the card part; the
    // integer division drops a partial trailing block.
    const std::size_t couverts = (static_cast<std::size_t>(taille) - kTaillePartieCarteOrvane) / kTailleBeneficiaire;
    // Takes the smallest of three limits; e.g. a card claiming 3 beneficiaries with only 2 blocks
    // covered gives 2.
    const std::size_t nombre = std::min<std::size_t>({carte.nbBeneficiaires, couverts, kMaxBeneficiairesJeton});
    donnees.nbBeneficiaires = static_cast<std::uint16_t>(nombre);
    for (std::size_t i = 0; i < nombre; ++i) {
        const DonneesBeneficiaire& source = carte.beneficiaires[i];
        BeneficiaireJeton& cible = donnees.beneficiaires[i];
        cible.dateNaissance = Date(source.dateNaissance);
        cible.rang = source.rang[0];
        cible.qualite = source.qualite[0];
        CopierChamp(cible.prenom, source.prenom);
        CopierChamp(cible.nom, source.nom);
        CopierChamp(cible.nirCertifie, source.nirCertifie);
    }
    return true;
}

void RemplirItemsJeton(const InfosOrvaneJeton& infos, DonneesJeton& donnees)
{
    donnees.typeCarte = infos.typeCarte;
    donnees.natureCarte = static_cast<unsigned char>(infos.nature);
    donnees.numEncarteur = infos.numEncarteur;
    donnees.numApplication = infos.numApplication;
    const CleMere cle = ChoisirCleMere(infos);
    // Same bounded copy as CopierChamp, written out because the key name is a pointer, not an
    // array.
    const std::size_t longueur = strnlen(cle.nom, sizeof donnees.nomCleMere - 1);
    std::memcpy(donnees.nomCleMere, cle.nom, longueur);
    donnees.nomCleMere[longueur] = '\0';
    donnees.cleGeneration2 = cle.generation2;
}
