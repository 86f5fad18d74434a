/*
 * Builds a token document piece by piece in the caller's buffer and keeps it zero-terminated after
 * each piece. Balise and Valeur both go through Ecrire, which alone checks capacity.
 */
#include "cardservice/token/xml_writer.h"

#include <cstring>

RedacteurXml::RedacteurXml(char* sortie, std::size_t capacite) : sortie_(sortie), capacite_(capacite)
{
    if (capacite_ > 0) sortie_[0] = '\0';
}

void RedacteurXml::Ecrire(std::string_view texte)
{
    if (plein_) return;
    // Written so that no subtraction wraps: longueur_ never passes capacite_ - 1, and once the
    // writer is full every later piece is dropped, even one that would fit.
    if (capacite_ == 0 || texte.size() > capacite_ - 1 - longueur_) {
        plein_ = true;
        return;
    }
    std::memcpy(sortie_ + longueur_, texte.data(), texte.size());
    longueur_ += texte.size();
    sortie_[longueur_] = '\0';
}

void RedacteurXml::Balise(std::string_view texte)
{
    Ecrire(texte);
}

void RedacteurXml::Valeur(std::string_view texte)
{
    std::size_t debut = 0;
    for (std::size_t i = 0; i < texte.size(); ++i) {
        const char* entite = nullptr;
        switch (texte[i]) {
        case '&': entite = "&amp;"; break;
        case '<': entite = "&lt;"; break;
        case '>': entite = "&gt;"; break;
        case '\'': entite = "&apos;"; break;
        case '"': entite = "&quot;"; break;
        default: continue;
        }
        // Copies the run since the last special character, then its entity: "a&b" gives "a",
        // "&amp;", "b".
        Ecrire(texte.substr(debut, i - debut));
        Ecrire(entite);
        debut = i + 1;
    }
    Ecrire(texte.substr(debut));
}
