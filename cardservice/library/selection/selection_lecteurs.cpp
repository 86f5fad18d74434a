/*
 * Builds the candidate readers for the CPS and the Orvane card from the PC/SC readers and the
 * manager's couplers, checks each candidate, and keeps one reader name per card in the context.
 * SelectRessourcesIfNotSelected is the entry point: it starts the manager, runs SelectCps before
 * SelectOrvane because the Orvane source depends on cpsSurTorvex, then checks the kept names
 * again. VerifierCandidats drops failing candidates and writes their display text, and Choisir
 * takes the only candidate or asks the context's call-back. The context fields ressourceCps,
 * ressourceOrvane and cpsSurTorvex are the state shared between these calls.
 */
#include "cardservice/library/selection/selection_lecteurs.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cardservice/library/candidates/coupleurs_torvex.h"
#include "cardservice/library/selection/controles_cartes.h"

namespace {

// Each text handed to the choice call-back is cut to this many characters.
constexpr std::size_t kLongueurCandidat = 255;

bool SansCps(const LibKarvoContext* contexte)
{
    return (contexte->masque & MASK_SANS_CPS) != 0;
}

// Copies at most the field size minus one and always ends with a NUL, so a longer name is kept
// truncated to its first size-1 bytes.
void Garder(char (&champ)[kTailleTexteContexte], const std::string& nom)
{
    const std::size_t longueur = std::min(nom.size(), sizeof champ - 1);
    std::memcpy(champ, nom.data(), longueur);
    champ[longueur] = '\0';
}

// Keeps the first failure, then lets a later one replace it unless it is KARVO_ERR_INCONNUE or the
// no-card code. Example for the CPS pass: 257 then 513 leaves 513, and a later 257 does not
// replace it.
void RetenirErreur(LibKarvoErrorCode& retenue, LibKarvoErrorCode code, LibKarvoErrorCode aucuneCarte)
{
    if (retenue == KARVO_OK)
        retenue = code;
    else if (code != KARVO_ERR_INCONNUE && code != aucuneCarte)
        retenue = code;
}

using Controle = LibKarvoErrorCode (*)(LibKarvoContext*, const char*, std::string*, std::string*);

// The loop only advances on a kept candidate, because erase already returns the next element.
// Candidates are handled in the list's iteration order, so with duplicates the first one reached
// wins.
LibKarvoErrorCode VerifierCandidats(LibKarvoContext* contexte, ListeCandidats& liste, const char* suffixe,
                                    Controle controle, LibKarvoErrorCode aucuneCarte, bool unParIdentifiant)
{
    // Traces the count before any check, for example "3 ressouces CPS detectee(s)".
    TracerFormat(contexte, kPrioriteDebug, "%d%s", static_cast<int>(liste.size()), suffixe);
    LibKarvoErrorCode retenue = KARVO_OK;
    std::set<std::string> identifiants;
    for (auto it = liste.begin(); it != liste.end();) {
        std::string identifiant;
        std::string nom;
        const LibKarvoErrorCode code = controle(contexte, it->first.c_str(), &identifiant, &nom);
        if (code != KARVO_OK) {
            RetenirErreur(retenue, code, aucuneCarte);
            it = liste.erase(it);
        } else if (unParIdentifiant && !identifiants.insert(identifiant).second) {
            it = liste.erase(it);
        } else {
            // Choisir later puts the reader name in front, so the call-back sees
            // "reader;identifier;name".
            it->second = identifiant + ";" + nom;
            ++it;
        }
    }
    return retenue;
}

// The chosen candidate's name: the only one, or the call-back's choice among several.
// Returns 0 with `choisi` set, `aucuneCarte`/the remembered error for an empty list, or
// `nonChoisie` for an index outside the list.
template <typename Choix>
LibKarvoErrorCode Choisir(const ListeCandidats& liste, LibKarvoErrorCode retenue, LibKarvoErrorCode aucuneCarte,
                          LibKarvoErrorCode nonChoisie, Choix choix, std::string& choisi)
{
    // If every candidate failed its check, the remembered check error is returned (for example
    // 513) rather than the plain no-card code.
    if (liste.empty()) return retenue != KARVO_OK ? retenue : aucuneCarte;
    // A single usable reader is taken without asking the call-back.
    if (liste.size() == 1) {
        choisi = liste.begin()->first;
        return KARVO_OK;
    }
    std::vector<std::string> textes;
    std::vector<const char*> pointeurs;
    for (const auto& [nom, affichage] : liste) {
        std::string texte = nom + ";" + affichage;
        if (texte.size() > kLongueurCandidat) texte.resize(kLongueurCandidat);
        textes.push_back(std::move(texte));
    }
    // The pointers are taken only after all texts are stored, because push_back may move the
    // strings and leave earlier c_str() pointers dangling.
    for (const std::string& texte : textes) pointeurs.push_back(texte.c_str());
    // A null call-back counts as index -1, so several candidates with no call-back give
    // nonChoisie.
    const int index = choix != nullptr ? choix(pointeurs.data(), static_cast<int>(pointeurs.size())) : -1;
    // With 3 candidates, index 3 or -1 gives nonChoisie, and `choisi` stays unchanged.
    if (index < 0 || static_cast<std::size_t>(index) >= liste.size()) return nonChoisie;
    // Walks the same order in which the texts were built, so index i names the i-th text's reader.
    choisi = std::next(liste.begin(), index)->first;
    return KARVO_OK;
}

} // namespace

LibKarvoErrorCode VerifierCandidatsCps(LibKarvoContext* contexte, ListeCandidats& liste)
{
    return VerifierCandidats(contexte, liste, " ressouces CPS detectee(s)", CheckCps, KARVO_ERR_AUCUNE_CPS, false);
}

LibKarvoErrorCode VerifierCandidatsOrvane(LibKarvoContext* contexte, ListeCandidats& liste)
{
    return VerifierCandidats(contexte, liste, " ressouces Orvane detectee(s)", CheckOrvane, KARVO_ERR_AUCUNE_ORVANE,
                             true);
}

LibKarvoErrorCode SelectCps(LibKarvoContext* contexte)
{
    static const char kNom[] = "SelectCps";
    if (contexte == nullptr) return KARVO_ERR_NON_INITIALISE;
    TracerEntree(contexte, kNom);
    LibKarvoErrorCode resultat = KARVO_OK;
    // With MASK_SANS_CPS set, nothing is searched and 0 is returned with ressourceCps untouched.
    if (!SansCps(contexte)) {
        ListeCandidats liste;
        resultat = PcscGetCpsRessources(contexte, liste);
        // Couplers are added to the same list as the PC/SC readers, and only if the PC/SC listing
        // succeeded.
        if (resultat == KARVO_OK) resultat = TorvexGetCpsRessources(contexte, liste);
        if (resultat == KARVO_OK) {
            const LibKarvoErrorCode retenue = VerifierCandidatsCps(contexte, liste);
            std::string choisi;
            resultat = Choisir(liste, retenue, KARVO_ERR_AUCUNE_CPS, KARVO_ERR_CPS_NON_SELECTIONNEE, contexte->choixCps,
                               choisi);
            if (resultat == KARVO_OK) {
                // SelectOrvane reads this flag to decide which source lists the Orvane card
                // readers.
                contexte->cpsSurTorvex = EstCoupleurCps(contexte, choisi.c_str()) ? 1 : 0;
                Garder(contexte->ressourceCps, choisi);
            }
        }
    }
    TracerSortie(contexte, kNom, resultat);
    return resultat;
}

LibKarvoErrorCode SelectOrvane(LibKarvoContext* contexte)
{
    static const char kNom[] = "SelectOrvane";
    if (contexte == nullptr) return KARVO_ERR_NON_INITIALISE;
    TracerEntree(contexte, kNom);
    ListeCandidats liste;
    LibKarvoErrorCode resultat;
    // Without a CPS, both sources are asked, manager first, into one list.
    if (SansCps(contexte)) {
        resultat = TorvexGetOrvaneRessources(contexte, liste);
        if (resultat == KARVO_OK) resultat = PcscGetOrvaneRessources(contexte, liste);
    } else if (contexte->cpsSurTorvex == 1) {
        resultat = TorvexGetOrvaneRessources(contexte, liste);
    } else {
        resultat = PcscGetOrvaneRessources(contexte, liste);
    }
    if (resultat == KARVO_OK) {
        const LibKarvoErrorCode retenue = VerifierCandidatsOrvane(contexte, liste);
        std::string choisi;
        resultat = Choisir(liste, retenue, KARVO_ERR_AUCUNE_ORVANE, KARVO_ERR_ORVANE_NON_SELECTIONNEE,
                           contexte->choixOrvane, choisi);
        if (resultat == KARVO_OK) Garder(contexte->ressourceOrvane, choisi);
    }
    TracerSortie(contexte, kNom, resultat);
    return resultat;
}

LibKarvoErrorCode SelectRessourcesIfNotSelected(LibKarvoContext* contexte, std::uint8_t cpsVoulue,
                                                std::uint8_t orvaneVoulue)
{
    static const char kNom[] = "SelectRessourcesIfNotSelected";
    if (contexte == nullptr) return KARVO_ERR_NON_INITIALISE;
    TracerEntree(contexte, kNom);
    // A CPS is neither selected nor checked when MASK_SANS_CPS is set, whatever the caller wants.
    const bool cpsCherchee = cpsVoulue != 0 && !SansCps(contexte);
    LibKarvoErrorCode resultat = KARVO_OK;
    // When both names are already kept, no selection happens and only the checks below run.
    if (contexte->ressourceCps[0] == '\0' || contexte->ressourceOrvane[0] == '\0') {
        // When this fails, the coupler table is emptied so that the candidate sources see no
        // couplers.
        if (InitResourceTorvex(contexte) != KARVO_OK) {
            // The manager is missing: PC/SC readers only.
            delete[] contexte->coupleurs;
            contexte->coupleurs = nullptr;
            contexte->nbCoupleurs = 0;
        }
        LibKarvoErrorCode codeCps = KARVO_OK;
        LibKarvoErrorCode codeOrvane = KARVO_OK;
        if (contexte->ressourceCps[0] == '\0' && cpsCherchee) {
            codeCps = SelectCps(contexte);
            // This is cleared even when SelectCps failed, because the Orvane source depends on the
            // cpsSurTorvex just set.
            contexte->ressourceOrvane[0] = '\0'; // a new CPS always brings a new Orvane card choice
        }
        if (contexte->ressourceOrvane[0] == '\0' && orvaneVoulue != 0) codeOrvane = SelectOrvane(contexte);
        // The CPS failure takes priority: codeCps 257 with codeOrvane 0 returns 257.
        resultat = codeCps != KARVO_OK ? codeCps : codeOrvane;
    }
    // A name just selected is checked again here. On failure the name stays kept and the error is
    // returned.
    if (resultat == KARVO_OK && contexte->ressourceCps[0] != '\0' && cpsCherchee)
        resultat = CheckCps(contexte, contexte->ressourceCps, nullptr, nullptr);
    if (resultat == KARVO_OK && contexte->ressourceOrvane[0] != '\0' && orvaneVoulue != 0)
        resultat = CheckOrvane(contexte, contexte->ressourceOrvane, nullptr, nullptr);
    TracerSortie(contexte, kNom, resultat);
    return resultat;
}
