/*
 * Checks and cleans the fields of an Orvane card data record once a zone has been cut into it. The
 * rejecting checks return 20 or 1 and leave the record as it is, except that an invalid admin-card
 * date is cleared. The cleaning checks always return 0. When digits, letters or dates break the
 * rules, they reset a group to zeros or mark an ETM code as "15" (none).
 */
#include "cardservice/nolt/orvane_data/controles_orvane.h"

#include <string.h>

#include "cardservice/nolt/base/nolt_trace.h"
#include "cardservice/nolt/helpers/textes_carte.h"
#include "cardservice/nolt/orvane_data/operations_dates.h"
#include "trace/category.h"

namespace {

bool Chiffres(const char* texte, uint16_t n)
{
    return ChiffresSeulement(texte, n) == 0;
}

bool CodeAucun(const char code[3])
{
    return code[0] == '1' && code[1] == '5';
}

void Aucun(char code[3])
{
    memcpy(code, "15", 3);
}

// `fin` not earlier than `debut`.
bool PasAvant(const DateOrvane& fin, const DateOrvane& debut)
{
    // Equal dates pass, since only an answer of 1 from CompareDates fails.
    return CompareDates(fin, debut) != 1;
}

// The rule of the AMOF and AMOB groups.
bool PeriodeAmoGardee(const char code[3], const DateOrvane& debut, const DateOrvane& fin)
{
    if (!DateAbsenteOuValide(debut)) return false;
    if (DatePresenteValide(fin)) return PasAvant(fin, debut);
    // An end date that is present but invalid fails. With the end absent, the group stays for code
    // "00" or for a present start: code "12" with both dates absent is cleared, while code "00"
    // with both absent is kept.
    return DateNulle(fin) && ((code[0] == '0' && code[1] == '0') || !DateNulle(debut));
}

// The end date, valid and not earlier than a present start date, or absent while
// the start date is present.
bool FinCoherente(const DateOrvane& debut, const DateOrvane& fin)
{
    if (DatePresenteValide(fin)) return DateNulle(debut) || PasAvant(fin, debut);
    // Both dates absent fail, so a group without dates is cleared by its caller.
    return DateNulle(fin) && !DateNulle(debut);
}

bool Lettres(const char* texte, uint16_t n, bool chiffresAdmis)
{
    for (uint16_t i = 0; i < n; ++i) {
        const char c = texte[i];
        const bool lettre = c >= 'A' && c <= 'Z';
        const bool chiffre = c >= '0' && c <= '9';
        // Only uppercase ASCII letters count as letters; a blank or zero byte rejects, and n equal
        // to 0 accepts.
        if (!lettre && !(chiffresAdmis && chiffre)) return false;
    }
    return true;
}

// The ETM code stays only while its dates hold: the first present and valid, then
// the last present of the two later ones (`derniere` before `avant`) valid.
void ControleDatesEtm(char code[3], const DateOrvane& premiere, const DateOrvane& avant, const DateOrvane& derniere)
{
    if (CodeAucun(code)) return;
    if (!DatePresenteValide(premiere)) {
        Aucun(code);
        return;
    }
    // The last date is used when present, else the one before it; with both absent only the first
    // date is checked.
    const DateOrvane* suivante = !DateNulle(derniere) ? &derniere : !DateNulle(avant) ? &avant : nullptr;
    if (suivante && DateInvalide(*suivante, 0)) Aucun(code);
}

} // namespace

int ControleFamille(const DonneesCarteOrvane* d)
{
    const bool codes = Chiffres(d->codeRegime, 2) && Chiffres(&d->chiffreFamille, 1) &&
                       Chiffres(d->caisseGestionnaire, 3) && Chiffres(d->centreGestionnaire, 4);
    // && binds before ?:, so the card is rejected unless all ten code characters (2 + 1 + 3 + 4)
    // are digits and the family date is absent or valid.
    return codes && DateAbsenteOuValide(d->dateFamille) ? 0 : kControleRejet;
}

int ControleAdminCarte(DonneesCarteOrvane* d, const DateOrvane& aujourdhui)
{
    if (DateNulle(d->dateAdminCarte)) return 0;
    if (DateInvalide(d->dateAdminCarte, 0)) {
        // An invalid date does not reject: it is cleared, and the check accepts.
        d->dateAdminCarte = DateOrvane{};
        return 0;
    }
    // The card is rejected only on an answer of 1 from CompareDates, the same answer PasAvant
    // refuses.
    return CompareDates(d->dateAdminCarte, aujourdhui) == 1 ? kControleRejet : 0;
}

int ControleIdentite(DonneesCarteOrvane* d, int k)
{
    DonneesBeneficiaire& b = d->beneficiaires[k];
    if (DateNulle(b.dateNaissance)) {
        NoltTrace(LOG4C_PRIORITY_DEBUG, "Erreur date sur %d", k);
        NoltTrace(LOG4C_PRIORITY_DEBUG, "Erreur date naissance sur %d", k);
        return kControleRejet;
    }
    if (DateInvalide(b.dateNaissance, 1)) {
        NoltTrace(LOG4C_PRIORITY_DEBUG, "Erreur date naissance sur %d", k);
        return kControleRejet;
    }
    if (b.rang[0] < '1' || b.rang[0] > '9') {
        NoltTrace(LOG4C_PRIORITY_DEBUG, "Erreur Rang g\xE9mellaire sur %d", k);
        return kControleRejet;
    }
    if (b.qualite[0] < '0' || b.qualite[0] > '9') {
        NoltTrace(LOG4C_PRIORITY_DEBUG, "Erreur Qualit\xE9 sur %d (valeur 0x%hx)", k,
                  static_cast<unsigned short>(static_cast<unsigned char>(b.qualite[0])));
        return kControleRejet;
    }
    // A malformed first identity date gives 1 rather than 20 and skips the ETM cleaning below.
    if (!DateNulle(b.dateIdentite1) && DateInvalide(b.dateIdentite1, 1)) return kControleDateIdentite1;
    ControleDatesEtm(b.codeEtmBeneficiaire, b.dateIdentite2, b.dateIdentite3, b.dateIdentite4);
    return 0;
}

int ControleEtm(DonneesCarteOrvane* d)
{
    ControleDatesEtm(d->codeEtm, d->dateEtm1, d->dateEtm2, d->dateEtm3);
    return 0;
}

int ControleAt(DonneesCarteOrvane* d)
{
    for (AccidentTravail& at : d->accidentsTravail)
        if (estMasque(at.numero, 9, kMasqueChiffres) || estMasque(at.suffixe, 9, kMasqueChiffres))
            memset(at.numero, 0, sizeof at.numero);
    return 0;
}

int ControleAmof(DonneesCarteOrvane* d)
{
    if (!PeriodeAmoGardee(d->codeAmof, d->dateDebutAmof, d->dateFinAmof)) {
        memset(d->codeAmof, 0, sizeof d->codeAmof);
        d->dateDebutAmof = DateOrvane{};
        d->dateFinAmof = DateOrvane{};
    }
    return 0;
}

int ControleAmob(DonneesCarteOrvane* d, int k)
{
    DonneesBeneficiaire& b = d->beneficiaires[k];
    if (!PeriodeAmoGardee(b.codeAmob, b.dateDebutAmob, b.dateFinAmob)) {
        memset(b.codeAmob, 0, sizeof b.codeAmob);
        b.dateDebutAmob = DateOrvane{};
        b.dateFinAmob = DateOrvane{};
    }
    return 0;
}

int ControleMutuelle(DonneesCarteOrvane* d, int k, const char* aamm)
{
    DonneesBeneficiaire& b = d->beneficiaires[k];
    // The month is characters 2 and 3 of aamm, read only when all four are digits; otherwise it is
    // 0, which fails the range. Example: "2413" gives 13 and clears the group.
    const unsigned mois = Chiffres(aamm, 4) ? deuxChiffres(aamm, 2) : 0;
    if (!Chiffres(b.numeroMutuelle, 8) || mois < 1 || mois > 12) {
        // The group runs from the indicators to the date.
        char* debut = b.indicateursMutuelle;
        // The span relies on the member order of DonneesBeneficiaire: indicateursMutuelle,
        // droitsMutuelle, numeroMutuelle and dateMutuelle are cleared together.
        char* fin = reinterpret_cast<char*>(&b.dateMutuelle) + sizeof b.dateMutuelle;
        memset(debut, 0, static_cast<size_t>(fin - debut));
    }
    return 0;
}

int ControleEtmComplementaire(DonneesCarteOrvane* d, int k)
{
    DonneesBeneficiaire& b = d->beneficiaires[k];
    bool rejet = false;
    for (int i = 0; i < 2 && !rejet; ++i) {
        EtmComplementaire& etm = b.etmComplementaire[i];
        if (etm.code[0] == '?' && etm.code[1] == '?') {
            Aucun(etm.code);
        } else if (!Chiffres(etm.code, 2)) {
            rejet = true;
            break;
        }
        if (!CodeAucun(etm.code)) {
            const bool finCorrecte = DateNulle(etm.fin) || (!DateInvalide(etm.fin, 0) && PasAvant(etm.fin, etm.debut));
            rejet = !DatePresenteValide(etm.debut) || !finCorrecte;
        } else if (i == 1) {
            break;
        }
    }
    // A rejection marks both complementary codes and the beneficiary's own ETM code as none,
    // leaving the dates in place.
    if (rejet) {
        Aucun(b.etmComplementaire[0].code);
        Aucun(b.etmComplementaire[1].code);
        Aucun(b.codeEtmBeneficiaire);
    }
    return 0;
}

int ControleNirc(DonneesCarteOrvane* d, int k)
{
    DonneesBeneficiaire& b = d->beneficiaires[k];
    // A non-zero answer from ChiffresHexa over the 13 characters clears the number and its date;
    // otherwise only an invalid present date is cleared.
    if (ChiffresHexa(b.nirCertifie, 13)) {
        memset(b.nirCertifie, 0, sizeof b.nirCertifie);
        b.dateNirCertifie = DateOrvane{};
    } else if (!DateNulle(b.dateNirCertifie) && DateInvalide(b.dateNirCertifie, 0)) {
        b.dateNirCertifie = DateOrvane{};
    }
    return 0;
}

int ControleMutuelleComplementaire(DonneesCarteOrvane* d, int k)
{
    MutuelleComplementaire& m = d->beneficiaires[k].mutuelleComplementaire;
    if (!Chiffres(m.code, 2) || !DateAbsenteOuValide(m.debut) || !FinCoherente(m.debut, m.fin))
        m = MutuelleComplementaire{};
    return 0;
}

int ControleAmc(DonneesCarteOrvane* d, int k)
{
    DonneesAmc& amc = d->beneficiaires[k].amc;
    // Any failing test resets the whole block, names and texts included. The letters must be
    // uppercase, and the service code may also contain digits.
    const bool gardee = !estMasque(amc.identifiant, 10, 0) && Chiffres(amc.code, 2) && DateAbsenteOuValide(amc.debut) &&
                        FinCoherente(amc.debut, amc.fin) && Lettres(amc.lettres, 2, false) &&
                        Lettres(amc.codeService, 3, true);
    if (!gardee) amc = DonneesAmc{};
    return 0;
}
