/*
 * Builds G_ModulePCSC, the descriptor through which the library sends each reader operation to its
 * PC/SC function. The small adapters here make PC/SC functions fit the descriptor's signatures by
 * dropping an unused counter or exclusivity type, or by checking the list capacity. The per-reader
 * removal flag that usConvErreurPCSC sets is read and cleared here through DonneesPcscDuLecteur,
 * which may return null, so every use checks it.
 */
#include "cardaccess/pcsc/pcsc_module.h"

#include "cardaccess/core/reader_tables.h"
#include "cardaccess/pcsc/connection.h"
#include "cardaccess/pcsc/pcsc_per_reader.h"
#include "cardaccess/pcsc/reader_list.h"
#include "cardaccess/pcsc/registration.h"
#include "cardaccess/pcsc/sessions.h"

namespace {

CodeRetourBrimsel SortantSansCompteur(uint16_t num_lect, const uint8_t* entete, uint8_t* donnees, uint16_t* longueur,
                                      uint16_t*)
{
    // The counter is ignored; counted reads go through the SortantCompteur member instead.
    return SortantPCSC(num_lect, entete, donnees, longueur);
}

// The PC/SC exclusivity has one type.
CodeRetourBrimsel DebutExcluSansType(uint16_t num_lect, uint16_t numeroSession, uint16_t)
{
    return DebutExcluPCSC(num_lect, numeroSession);
}

CodeRetourBrimsel EcrireContexte(uint16_t num_lect, uint16_t numeroSession, const uint8_t* contexte, uint16_t* longueur)
{
    return EcrireContextePCSC(num_lect, numeroSession, contexte, longueur);
}

// The caller's count is the capacity of its list, as for the manager's list: a reader
// plugged in since the caller counted is refused, never written past it.
CodeRetourBrimsel ListeLecteurs(InfosLecteur* liste, uint16_t* nombre)
{
    const uint16_t capacite = *nombre;
    // A null list asks only for the count, so a capacity of 0 is passed.
    CodeRetourBrimsel resultat = ListeLectPCSC(liste, liste ? capacite : 0, nombre);
    // An OK result becomes BRIM_ERR_PARAMETRE whenever the count written back differs from the
    // capacity given, in either direction. For example, a capacity of 3 against 2 or 4 readers
    // reported is refused.
    if (resultat == BRIM_OK && liste && *nombre != capacite) resultat = BRIM_ERR_PARAMETRE;
    return resultat;
}

// Reconnection (0), warm reset (1), cold reset (2).
bool ResetConnu(uint16_t, uint16_t type)
{
    // Any type above 2 is unknown and is refused.
    return type <= 2;
}

void OublieRetraitPCSC(uint16_t num_lect)
{
    if (DonneesPcscLecteur* donnees = DonneesPcscDuLecteur(num_lect)) donnees->carteRetiree = false;
}

void EffaceDerniereErreurPCSC(uint16_t num_lect)
{
    // Clears both the kept error and the removal mark, so later RecupErreur and CarteRetiree calls
    // see nothing from earlier operations.
    DefinitDerniereErreurPCSC(num_lect, 0);
    OublieRetraitPCSC(num_lect);
}

bool CarteRetireePCSC(uint16_t num_lect)
{
    const DonneesPcscLecteur* donnees = DonneesPcscDuLecteur(num_lect);
    // A reader with no entry reads as not removed.
    return donnees && donnees->carteRetiree;
}

} // namespace

// ReEnregistre is null, so PC/SC offers no re-registration.
const ModuleLecteur G_ModulePCSC = {
    .type = TYPE_LECTEUR_PCSC,
    .nom = "BRIMPCSC",
    .ChercheLecteur = usPCSC_getNumLecteur,
    .typeEnregistre = TYPE_ENREGISTRE_PCSC,
    .Enregistre = EnregistrePCSC,
    .ReEnregistre = nullptr,
    .On = OnPCSC,
    .Off = OffPCSC,
    .Entrant = EntrantPCSC,
    .Sortant = SortantSansCompteur,
    .SortantCompteur = SortantCompteurPCSC,
    .TestPresence = TestPresencePCSC,
    .ResetConnu = ResetConnu,
    .Reset = usPCSC_SCARDRECONNECT_AllMode,
    .nomListe = "ListeLectPCSC",
    .Liste = ListeLecteurs,
    .Decrit = DecritPCSC,
    .GestionImplicite = GestionImplicitePCSC,
    .OuvrirSession = OuvrirSessionPCSC,
    .FermerSession = FermerSessionPCSC,
    .DebutExclu = DebutExcluSansType,
    .FinExclu = FinExcluPCSC,
    .LireContexte = LireContextePCSC,
    .EcrireContexte = EcrireContexte,
    .typeErreur = ERREUR_MODULE_PCSC,
    .RecupErreur = RecupErreurPCSC,
    .EffaceDerniereErreur = EffaceDerniereErreurPCSC,
    .CarteRetiree = CarteRetireePCSC,
    .OublieRetrait = OublieRetraitPCSC,
    .GrowTables = GrowPcscTables,
    .FreeTables = FreePcscTables,
    .Fin = FinPCSC,
};
